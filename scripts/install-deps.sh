#!/bin/sh
# Installs the Debian packages the build needs, when any is missing: with apt-get as root,
# through sudo otherwise; without either it prints the exact command and stops.
#   scripts/install-deps.sh        what the build and the tests need
#   scripts/install-deps.sh web    and what the web page needs (make web; its test in make test)
#   scripts/install-deps.sh fuzz   and what the fuzz targets need (make fuzz: clang, libFuzzer)
#   scripts/install-deps.sh bench  and QEMU's system emulator (make bench-qemu compares with it)
#   scripts/install-deps.sh web bench  several groups at once
set -eu

PACKAGES="cmake ninja-build make g++ pkg-config gcc-arm-none-eabi binutils-arm-none-eabi \
libgtest-dev libgmock-dev libbenchmark-dev libunicorn-dev libcapstone-dev libstb-dev libxbyak-dev \
libjpeg62-turbo-dev libgif-dev libexif-dev libcli11-dev libsdl2-dev libimgui-dev \
fonts-dejavu-core libdw-dev gdb-multiarch openocd python3 xvfb xdotool x11-apps clang-format"
# The web page: Emscripten to build it, Chromium and Node.js (with npm, for playwright-core)
# to test it in a real headless browser, Python's http.server to serve it.
# npm is asked for only where no npm is on the PATH: a Node.js from elsewhere brings its own.
WEB_PACKAGES="emscripten chromium nodejs python3"
# The fuzz targets: clang with its libFuzzer and sanitizer runtimes.
FUZZ_PACKAGES="clang libclang-rt-14-dev"
# The CPU workloads on QEMU's system emulator, for comparison.
BENCH_PACKAGES="qemu-system-arm"
for group in "$@"; do
    case "$group" in
        fuzz) PACKAGES="$PACKAGES $FUZZ_PACKAGES" ;;
        bench) PACKAGES="$PACKAGES $BENCH_PACKAGES" ;;
        web)
            PACKAGES="$PACKAGES $WEB_PACKAGES"
            command -v npm >/dev/null 2>&1 || PACKAGES="$PACKAGES npm"
            ;;
        *)
            echo "error: no package group '$group' (groups: web, fuzz, bench)" >&2
            exit 2
            ;;
    esac
done

missing=""
for package in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

echo "Installing missing packages:$missing"
command="apt-get install -y --no-install-recommends$missing"
if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $command
elif command -v sudo >/dev/null 2>&1; then
    sudo apt-get update -qq
    sudo DEBIAN_FRONTEND=noninteractive $command
else
    echo "error: these Debian packages are missing:$missing" >&2
    echo "install them as root with:" >&2
    echo "    apt-get update && $command" >&2
    exit 1
fi
