#!/bin/bash
# Runs every command of README.md and emulator/README.md as written there, and fails when a
# command of those READMEs is missing here, so that the examples cannot drift from what the
# programs do. Usage: readme_commands.sh SOURCE_DIR BUILD_DIR
#
# The commands run in a scratch directory whose build/ is this build (examples/, docs/ and
# board/ are the source tree's), with the emulator's programs on PATH, as emulator/README.md names
# them. Commands that run until they are stopped get SIGINT after a few seconds, as a person
# would press Ctrl-C. The examples' fixed gdb port 1234 is replaced by another one.
set -u
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$build_dir" "$work/build"
ln -s "$source_dir/examples" "$work/examples"
ln -s "$source_dir/docs" "$work/docs"
ln -s "$source_dir/board" "$work/board"
cp "$build_dir/firmware/images/hello/hello.elf" "$work/my.elf"
export PATH="$build_dir/emulator/runner:$build_dir/emulator/gui:$PATH"
export SDL_VIDEODRIVER=dummy
cd "$work" || exit 1

failures=0
commands=()
port=$((20000 + $$ % 20000))  # for the examples' fixed port 1234
have_gui=0
[ -x "$build_dir/emulator/gui/s3cev40-gui" ] && have_gui=1

# check NAME STATUS_SEEN STATUS_WANTED [FILE TEXT]: reports a mismatch.
check() {
    local name=$1 seen=$2 wanted=$3
    if [ "$seen" != "$wanted" ]; then
        echo "FAILED: $name: exit status $seen, expected $wanted"
        sed 's/^/    stderr: /' err | tail -5
        failures=$((failures + 1))
        return 1
    fi
    if [ $# -ge 5 ] && ! grep -q -- "$5" "$4" 2>/dev/null; then
        echo "FAILED: $name: $4 does not contain '$5'"
        failures=$((failures + 1))
        return 1
    fi
    echo "ok: $name"
}

# run STATUS COMMAND [FILE TEXT]: runs the command line as written and checks its status
# (and that FILE contains TEXT).
run() {
    local wanted=$1 command=$2
    commands+=("$command")
    timeout -k 5 300 bash -c "$command" >out 2>err </dev/null
    check "$command" $? "$wanted" "${@:3}"
}

# until_stopped COMMAND: a command that runs until Ctrl-C; SIGINT after 3 s, then status 0.
until_stopped() {
    local command=$1
    commands+=("$command")
    # In the foreground: a command started in the background here would ignore SIGINT.
    timeout --preserve-status -k 5 -s INT 3 bash -c "exec ${command//1234/$port}" >out 2>err \
        </dev/null
    check "$command (Ctrl-C after 3 s)" $? 0
}

# gui COMMAND...: as run or until_stopped, where the window front end is built.
gui() {
    if [ $have_gui = 0 ]; then
        commands+=("${@: -1}")
        echo "skipped (no s3cev40-gui in this build): ${@: -1}"
        return
    fi
    "$@"
}

# --- README.md ----------------------------------------------------------------------------
# The album example's holiday photos: the default album's source pictures, in a home here.
export HOME="$work"
mkdir -p "$HOME/Pictures/holiday"
cp "$source_dir"/assets/album/sources/*.jpg "$HOME/Pictures/holiday/"
run 0 'build/emulator/runner/s3cev40-emu --help' out 'Exit status'
run 0 'build/emulator/runner/s3cev40-emu --key 1@3 --time 20 --screenshot 15=shot.png build/firmware/proyecto/proyecto.elf' shot.png PNG
gui until_stopped 'build/emulator/gui/s3cev40-gui build/firmware/proyecto/proyecto.elf'
run 0 'build/tools/s3cev40-photo --size slide docs/slideshow-frame.png photo.bmp' photo.bmp BM
run 0 'build/tools/s3cev40-photo album ~/Pictures/holiday/*.jpg -o "my album"' 'my album/album.txt' 0x0C
run 0 'build/tools/s3cev40-photo sheet "my album" -o sheet.png' sheet.png PNG
run 0 'build/emulator/runner/s3cev40-emu --album "my album" --key 0@3 --time 60 --record holiday.gif build/firmware/proyecto/proyecto.elf' holiday.gif GIF89a

# --- emulator/README.md -------------------------------------------------------------------
run 0 's3cev40-emu build/firmware/proyecto/proyecto.elf --until "UART0 (por pooling)\n" --time 10' out 'por pooling'
run 0 's3cev40-emu build/firmware/proyecto/proyecto.elf --time 3 --screenshot 3=splash.png' splash.png PNG
run 0 's3cev40-emu build/firmware/proyecto/proyecto.elf --key 1@3 --key 1@6 --button left@8+0.2 --time 20 --record show.gif --fps 5 --events events.txt' events.txt 'button left down'
run 0 'echo 42 | s3cev40-emu my.elf --console-in - --console out.txt --time 2' out.txt 'rx 4'
until_stopped 's3cev40-emu my.elf --console-in -'
run 0 's3cev40-emu --script examples/slideshow.script build/firmware/proyecto/proyecto.elf' resumed.png PNG
run 0 's3cev40-emu build/firmware/proyecto/proyecto.elf --key 1@2.5 --button left@3.5+0.2 --time 3.6 --save-at 3.6=show.snap' show.snap .
run 0 's3cev40-emu build/firmware/proyecto/proyecto.elf --restore show.snap --time 20 --record rest.gif' rest.gif GIF89a

# The gdb example: the emulator in the background, then gdb, which detaches when its
# commands are done and its input ends; the emulator, which then runs on, gets Ctrl-C.
server='s3cev40-emu --gdb 1234 --gdb-wait build/firmware/proyecto/proyecto.elf &'
client="gdb-multiarch -x board/s3cev40-gdb.py -ex 'target remote :1234' -ex 'break main' -ex continue build/firmware/proyecto/proyecto.elf"
commands+=("$server" "$client")
if command -v gdb-multiarch >/dev/null; then
    timeout -k 5 120 bash -c "${server//1234/$port}
sleep 1
${client//1234/$port}
status=\$?
kill -INT %1
wait
exit \$status" >out 2>err </dev/null
    check "the gdb example" $? 0 out 'Breakpoint 1, main ()'
else
    echo "skipped (no gdb-multiarch): the gdb example"
fi

gui until_stopped 's3cev40-gui build/firmware/proyecto/proyecto.elf --scale 3'
gui until_stopped 's3cev40-gui build/firmware/proyecto/proyecto.elf --key 5@3 --key 3@4 --button right@8 --record show.gif --gdb 1234'
gui run 0 'SDL_VIDEODRIVER=dummy s3cev40-gui build/firmware/proyecto/proyecto.elf --speed max --time 5'

# --- every command of the READMEs is above ------------------------------------------------
# Lines of fenced blocks that start a command (continued lines joined). Not here: the make
# targets (make test is this very suite) and what needs the real board (openocd,
# scripts/board-load).
readme_commands() {
    awk '
        /^```/ { inside = !inside; next }
        !inside { next }
        {
            line = $0
            sub(/^[ \t]+/, "", line)
            if (joined != "") { sub(/[ \t]*\\$/, "", joined); line = joined " " line; joined = "" }
            if (line ~ /\\$/) { joined = line; next }
            if (line ~ /^(build\/|s3cev40-emu |s3cev40-gui |gdb-multiarch |echo |SDL_VIDEODRIVER=)/ &&
                line !~ /\[options\]/)
                print line
        }' "$@"
}
while IFS= read -r documented; do
    found=0
    for command in "${commands[@]}"; do
        [ "$command" = "$documented" ] && found=1
    done
    if [ $found = 0 ]; then
        echo "FAILED: a README command that this script does not run: $documented"
        failures=$((failures + 1))
    fi
done < <(readme_commands "$source_dir/README.md" "$source_dir/emulator/README.md")

echo "$failures failure(s)"
[ $failures = 0 ]
