#!/usr/bin/env python3
"""The path to the real board, tested against the emulator standing in for it.

- scripts/board-load through gdb-multiarch against s3cev40-emu --bare-board starts the
  slideshow exactly as a normal run of the same image and album does: the same console and
  the same panel, screenshot for screenshot (board time stands still while gdb holds the CPU,
  so the firmware starts at the same board time in both runs);
- a bad SDRAM cell inside the album makes the verify step fail, naming the piece and the
  address; --break-main leaves gdb stopped at main;
- make board's files: HEX, S-records and the combined image are the same bytes, each piece
  where the manifest says, with its checksum;
- board/s3cev40.cfg is accepted by openocd and its reset-init writes what the emulator's boot
  firmware writes to the memory controller.

Paths come from the environment (set by CTest): S3CEV40_RUNNER, S3CEV40_SOURCE_DIR,
FIRMWARE_ELF, BOOTROM_BIN, GDB_MULTIARCH, OPENOCD, OBJCOPY.
"""

import hashlib
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

RUNNER = os.environ.get("S3CEV40_RUNNER", "")
SOURCE = os.environ.get("S3CEV40_SOURCE_DIR", "")
ELF = os.environ.get("FIRMWARE_ELF", "")
BOOTROM = os.environ.get("BOOTROM_BIN", "")
GDB = os.environ.get("GDB_MULTIARCH", "gdb-multiarch")
OPENOCD = os.environ.get("OPENOCD", "")
OBJCOPY = os.environ.get("OBJCOPY", "arm-none-eabi-objcopy")
ALBUM = os.path.join(SOURCE, "assets", "album")
DEADLINE = 120  # seconds of wall time for any child

# Board times of the screenshots: splash screen, key pressed at 3 s, slides after it.
RUN_OPTIONS = ["--key", "5@3", "--time", "9"]
SHOT_TIMES = ["0.5", "2.5", "4", "6.5", "8.9"]


def have(program):
    return bool(program) and "NOTFOUND" not in program and shutil.which(program) is not None


def make_board(out):
    subprocess.run([os.path.join(SOURCE, "scripts", "board-image"), "--elf", ELF, "--album",
                    ALBUM, "--out", out, "--emulator", RUNNER], check=True,
                   stdout=subprocess.DEVNULL, timeout=DEADLINE)


class BareBoard:
    """s3cev40-emu --bare-board on a free port, its console and screenshots in `work`."""

    def __init__(self, work, extra=()):
        self.work = work
        command = [RUNNER, "--bare-board", "--gdb", "0", "--console",
                   os.path.join(work, "bare-console.txt")] + RUN_OPTIONS + list(extra)
        for at in SHOT_TIMES:
            command += ["--screenshot", "%s=%s" % (at, os.path.join(work, "bare-%s.png" % at))]
        self.stderr_path = os.path.join(work, "bare-stderr.txt")
        self.stderr = open(self.stderr_path, "w+")
        self.process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=self.stderr)
        self.port = None
        limit = time.monotonic() + 30
        while self.port is None and time.monotonic() < limit:
            found = re.search(r"waiting for gdb on 127\.0\.0\.1:(\d+)", self.log())
            if found:
                self.port = int(found.group(1))
            elif self.process.poll() is not None:
                break
            else:
                time.sleep(0.02)
        if self.port is None:
            self.close()
            raise AssertionError("the bare board never waited for gdb: " + self.log())

    def log(self):
        with open(self.stderr_path) as log:
            return log.read()

    def wait(self):
        status = self.process.wait(timeout=DEADLINE)
        return status

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.stderr.close()


def board_load(board_dir, port, *options, stdin=None):
    return subprocess.run(
        [os.path.join(SOURCE, "scripts", "board-load"), "--board-dir", board_dir, "--port",
         str(port), "--gdb", GDB] + list(options),
        input=stdin, capture_output=True, text=True, timeout=DEADLINE)


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


@unittest.skipUnless(have(GDB), "gdb-multiarch is not installed (scripts/install-deps.sh)")
class LoadThroughGdb(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="jtag-test-")
        cls.board_dir = os.path.join(cls.temp.name, "board")
        make_board(cls.board_dir)

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def setUp(self):
        self.work = tempfile.mkdtemp(dir=self.temp.name)

    def load_and_compare(self, album, load_options=()):
        """Loads through board-load into a bare board, runs a normal run of the same image
        and album, and checks both show the same; returns the screenshots."""
        bare = BareBoard(self.work)
        try:
            loaded = board_load(self.board_dir, bare.port, *load_options)
            self.assertEqual(bare.wait(), 0, bare.log())
        finally:
            bare.close()
        self.assertEqual(loaded.returncode, 0, loaded.stdout + loaded.stderr)
        steps = re.findall(r"^\[(\d)/8\]", loaded.stdout, re.M)
        self.assertEqual(steps, [str(n) for n in range(1, 9)], loaded.stdout)
        # The emulator's reset init (the boot firmware's values) left what the OpenOCD
        # configuration's reset-init writes.
        self.assertIn("all 13 registers hold the boot firmware's values", loaded.stdout)
        self.assertEqual(loaded.stdout.count(": matched."), 17, loaded.stdout)
        self.assertIn("done: the firmware was loaded, verified and started", loaded.stdout)

        normal = [RUNNER, "--album", album, "--console",
                  os.path.join(self.work, "normal-console.txt")] + RUN_OPTIONS
        for at in SHOT_TIMES:
            normal += ["--screenshot", "%s=%s" % (at, os.path.join(self.work, "normal-%s.png" % at))]
        subprocess.run(normal + [ELF], check=True, stdout=subprocess.DEVNULL, timeout=DEADLINE)

        console = read(os.path.join(self.work, "bare-console.txt")).decode("latin-1")
        self.assertIn("S3C44B0X (ARM7TDMI)", console)  # the banner
        self.assertEqual(console,
                         read(os.path.join(self.work, "normal-console.txt")).decode("latin-1"))
        shots = [read(os.path.join(self.work, "bare-%s.png" % at)) for at in SHOT_TIMES]
        for at, shot in zip(SHOT_TIMES, shots):
            self.assertEqual(shot, read(os.path.join(self.work, "normal-%s.png" % at)),
                             "screenshot at %s s differs" % at)
        self.assertEqual(len(set(shots)), len(shots), "the panel should change between shots")
        return shots

    def test_loaded_board_runs_exactly_as_a_normal_run(self):
        self.load_and_compare(ALBUM)

    def test_own_album_is_loaded_with_the_built_image(self):
        # The default album with another picture in the first slide's place.
        album = os.path.join(self.work, "album")
        shutil.copytree(ALBUM, album)
        with open(os.path.join(album, "album.txt")) as manifest:
            lines = manifest.read().replace("0x0C210000 s00-coffee.bmp", "0x0C210000 s05-coins.bmp")
        self.assertIn("0x0C210000 s05-coins.bmp", lines)
        with open(os.path.join(album, "album.txt"), "w") as manifest:
            manifest.write(lines)
        own = self.load_and_compare(album, ["--album", album])
        self.work = tempfile.mkdtemp(dir=self.temp.name)
        default = self.load_and_compare(ALBUM)
        # Only the first slide (on the panel at 4 s) is another picture.
        differ = [at for at, a, b in zip(SHOT_TIMES, own, default) if a != b]
        self.assertEqual(differ, ["4"], "screenshots that differ between the albums")

    def test_bad_cell_fails_verify_naming_piece_and_address(self):
        bare = BareBoard(self.work, ["--bad-sdram-cell", "0x0C2300A5"])
        try:
            loaded = board_load(self.board_dir, bare.port)
            # As on a JTAG probe, the CPU gdb left stopped stays stopped: the bad load never
            # runs. Ctrl-C ends the emulator, which waits for a debugger to resume it.
            bare.process.send_signal(signal.SIGINT)
            self.assertEqual(bare.wait(), 0, bare.log())
        finally:
            bare.close()
        self.assertIn("the CPU stays halted until a debugger resumes it", bare.log())
        self.assertEqual(read(os.path.join(self.work, "bare-console.txt")), b"")
        self.assertEqual(loaded.returncode, 1, loaded.stdout + loaded.stderr)
        out = loaded.stdout + loaded.stderr
        self.assertIn("Section .album.s01-cat, range 0xc230000 -- 0xc239676: MIS-MATCHED!", out)
        self.assertIn("verify FAILED: album/0x0C230000-s01-cat.bmp (album bitmap, slide 1) at "
                      "0x0c2300a5: wrote 0x", out)
        self.assertIn("(1 bad byte in this piece", out)
        self.assertIn("FAILED at [7/8] verifying", loaded.stderr)
        self.assertNotIn("[8/8]", out)

    def test_break_main_stays_in_gdb_at_main(self):
        bare = BareBoard(self.work)
        try:
            loaded = board_load(self.board_dir, bare.port, "--break-main",
                                stdin="monitor reg cpsr\nquit\n")
        finally:
            bare.close()
        self.assertEqual(loaded.returncode, 0, loaded.stdout + loaded.stderr)
        self.assertRegex(loaded.stdout, r"#0  main \(\) at .*proyecto\.cpp:\d+")
        self.assertIn("stopped at main", loaded.stdout)
        # monitor answers come on gdb's standard error: supervisor mode, IRQ and FIQ off.
        self.assertRegex(loaded.stderr, r"cpsr \(/32\): 0x[0-9a-f]{6}d3")
        self.assertNotIn("gdb detached", loaded.stdout)

    def test_no_server_fails_at_attach(self):
        with ClosedPort() as port:
            loaded = board_load(self.board_dir, port)
        self.assertEqual(loaded.returncode, 1)
        self.assertIn("FAILED at [1/8] attaching", loaded.stderr)


class ClosedPort:
    """A loopback port with nobody listening (bound, not listening, while in use)."""

    def __enter__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        return self.socket.getsockname()[1]

    def __exit__(self, *exc):
        self.socket.close()


class BoardFiles(unittest.TestCase):
    def test_images_round_trip_and_match_the_manifest(self):
        with tempfile.TemporaryDirectory(prefix="jtag-files-") as out:
            make_board(out)
            manifest = [line.split("#")[0].split() for line in open(os.path.join(out, "manifest.txt"))
                        if line.startswith("0x")]
            combined_line = manifest[-1]
            base = int(combined_line[0], 16)
            self.assertEqual(combined_line[4], "sdram-0x%08X.bin" % base)
            self.assertEqual(base, 0x0C100000)
            combined = read(os.path.join(out, combined_line[4]))
            self.assertEqual(hashlib.sha256(combined).hexdigest(), combined_line[3])
            # HEX and S-records back to binary: the same bytes as the combined image.
            for source, kind in (("sdram.hex", "ihex"), ("sdram.srec", "srec")):
                back = os.path.join(out, "back.bin")
                subprocess.run([OBJCOPY, "-I", kind, "-O", "binary",
                                os.path.join(out, source), back], check=True)
                self.assertEqual(read(back), combined, source)
            # Each piece: its checksum, and its bytes where the combined image has them.
            for address, end, size, digest, name in manifest[:-1]:
                data = read(os.path.join(out, name))
                self.assertEqual(len(data), int(size), name)
                self.assertEqual(int(end, 16) - int(address, 16), len(data), name)
                self.assertEqual(hashlib.sha256(data).hexdigest(), digest, name)
                offset = int(address, 16) - base
                self.assertEqual(combined[offset:offset + len(data)], data, name)
            # The album bitmaps are the album's files; the firmware is the ELF as objcopy
            # lays it out with its zero-initialised data.
            for line in open(os.path.join(ALBUM, "album.txt")):
                fields = line.split("#")[0].split()
                if fields:
                    stem = os.path.splitext(fields[1])[0]
                    placed = os.path.join(out, "album", "0x%08X-%s.bmp" % (int(fields[0], 0), stem))
                    self.assertEqual(read(placed), read(os.path.join(ALBUM, fields[1])))
            reference = os.path.join(out, "reference.bin")
            subprocess.run([OBJCOPY, "-O", "binary", "--set-section-flags",
                            ".bss=alloc,load,contents", ELF, reference], check=True)
            self.assertEqual(read(os.path.join(out, "slideshow.bin")), read(reference))

    def test_refuses_what_the_emulator_refuses(self):
        # The emulator's loader checks the album against the album contract first.
        cases = [("0x0C7FFF00 a.bmp\n", "splash-left.bmp", "lies outside SDRAM"),
                 ("0x0C210000 a.bmp\n", "album.txt", "not a bitmap")]
        for manifest_text, source, message in cases:
            with tempfile.TemporaryDirectory(prefix="jtag-album-") as album:
                shutil.copyfile(os.path.join(ALBUM, source), os.path.join(album, "a.bmp"))
                with open(os.path.join(album, "album.txt"), "w") as manifest:
                    manifest.write(manifest_text)
                made = subprocess.run(
                    [os.path.join(SOURCE, "scripts", "board-image"), "--elf", ELF, "--album",
                     album, "--out", os.path.join(album, "out"), "--emulator", RUNNER],
                    capture_output=True, text=True)
                self.assertEqual(made.returncode, 2, made.stderr)
                self.assertIn(message, made.stderr)
                self.assertIn("does not fit the slideshow", made.stderr)
                self.assertFalse(os.path.exists(os.path.join(album, "out")))


@unittest.skipUnless(have(OPENOCD), "openocd is not installed (scripts/install-deps.sh)")
class OpenOcdConfiguration(unittest.TestCase):
    def test_openocd_accepts_it_and_reset_init_programs_what_the_boot_firmware_does(self):
        # No adapter here: the dummy driver lets openocd read the whole file and initialise;
        # mww is then replaced to show what reset-init would write.
        command = [OPENOCD, "-c", "gdb_port disabled; tcl_port disabled; telnet_port disabled",
                   "-f", "interface/dummy.cfg", "-f", os.path.join(SOURCE, "board", "s3cev40.cfg"),
                   "-c", "init",
                   "-c", 'rename mww board_mww; proc mww {address value} {echo "write $address $value"}',
                   "-c", "s3c44b0x.cpu invoke-event reset-init", "-c", "shutdown"]
        result = subprocess.run(command, capture_output=True, text=True, timeout=DEADLINE)
        out = result.stdout + result.stderr
        self.assertEqual(result.returncode, 0, out)
        writes = [(int(a, 16), int(v, 16)) for a, v in re.findall(r"write (0x\w+) (0x\w+)", out)]

        rom = read(BOOTROM)
        table = int.from_bytes(rom[0x11C:0x120], "little")
        values = [int.from_bytes(rom[table + 4 * i:table + 4 * i + 4], "little") for i in range(13)]
        expected = [(0x01D30000, 0)] + [(0x01C80000 + 4 * i, v) for i, v in enumerate(values)]
        self.assertEqual(writes, expected)


if __name__ == "__main__":
    unittest.main()
