#!/usr/bin/env python3
"""make bench-qemu's script: its images run under QEMU and end it with success only when the
loop's result is right, its words are cpu_bench.cpp's, it reads our rows into its table, and
it says how to install QEMU where it is missing. The cases that run QEMU are skipped where
qemu-system-arm is not installed."""

import json
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import bench_qemu  # noqa: E402

SCRIPT = Path(bench_qemu.__file__)
HAVE_QEMU = shutil.which(bench_qemu.QEMU) is not None
NO_QEMU = f"{bench_qemu.QEMU} is not installed; install it with: {bench_qemu.INSTALL_HINT}"


def script(*arguments):
    return subprocess.run([sys.executable, str(SCRIPT), *arguments], capture_output=True,
                          text=True, timeout=120)


@unittest.skipUnless(HAVE_QEMU, NO_QEMU)
class Images(unittest.TestCase):
    def setUp(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.work = directory.name

    def run_image(self, workload, iterations, expected=None):
        elf = bench_qemu.build_image(workload, iterations, self.work, expected)
        status, _, stderr = bench_qemu.run_image(bench_qemu.QEMU, elf)
        return status, stderr

    def test_every_image_ends_qemu_with_success(self):
        for workload in bench_qemu.WORKLOADS:
            with self.subTest(workload.name):
                status, stderr = self.run_image(workload, 1000)
                self.assertEqual(status, 0, stderr)
                self.assertEqual(stderr, "")

    def test_a_wrong_result_ends_qemu_with_failure(self):
        # The expected values one off: the status comes from the image's check of its loop.
        for name, expected in [("ArmMemoryLoop", 1001), ("ThumbAluLoop", 999),
                               ("ArmCountdownRegister", 1)]:
            with self.subTest(name):
                status, _ = self.run_image(bench_qemu.BY_NAME[name], 1000, expected)
                self.assertEqual(status, 1)


class Words(unittest.TestCase):
    def test_the_copied_words_are_those_of_cpu_bench(self):
        source = bench_qemu.CPU_BENCH_SOURCE.read_text()
        self.assertEqual(bench_qemu.drift(source), [])
        # A changed loop there is caught, naming the workload.
        changed = source.replace("0xE0211000", "0xE0311000")
        self.assertEqual(len(bench_qemu.drift(changed)), 1)
        self.assertIn("ArmAluLoop", bench_qemu.drift(changed)[0])


class Script(unittest.TestCase):
    def test_missing_qemu_says_how_to_install_it(self):
        result = script("--qemu", "/nonexistent/qemu-system-arm", "--ours", "/dev/null")
        self.assertEqual(result.returncode, 1)
        self.assertIn("apt-get install qemu-system-arm", result.stderr)

    def test_bad_arguments_fail(self):
        for arguments in [["--workloads", "ArmAluLoop,NoSuchLoop"], ["--repetitions", "0"]]:
            with self.subTest(arguments):
                result = script(*arguments)
                self.assertEqual(result.returncode, 2)
                self.assertIn("error:", result.stderr)

    @unittest.skipUnless(HAVE_QEMU, NO_QEMU)
    def test_table_lists_every_row_of_the_workload_with_its_ratio(self):
        # Our side from a fixed report: rows with arguments, one repeated, an aggregate and
        # another workload's row that must not be listed.
        report = {"benchmarks": [
            {"name": "ArmCountdownRegister/0", "run_type": "iteration", "instructions/s": 1e8},
            {"name": "ArmCountdownRegister/0", "run_type": "iteration", "instructions/s": 3e8},
            {"name": "ArmCountdownRegister/1", "run_type": "iteration", "instructions/s": 4e10},
            {"name": "ArmCountdownRegister/0_mean", "run_type": "aggregate",
             "instructions/s": 1.0},
            {"name": "ArmCountdownRegisterX", "run_type": "iteration", "instructions/s": 1.0},
            {"name": "ArmAluLoop", "run_type": "iteration", "instructions/s": 1e8},
        ]}
        with tempfile.NamedTemporaryFile("w", suffix=".json") as ours:
            json.dump(report, ours)
            ours.flush()
            result = script("--ours", ours.name, "--workloads", "ArmCountdownRegister",
                            "--instructions", "100", "--repetitions", "1")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertIn("-M versatilepb", lines[0])
        self.assertIn("QEMU/ours", lines[1])
        rows = [line.split() for line in lines[2:]]
        self.assertEqual(len(rows), 2, result.stdout)
        self.assertEqual(rows[0][0], "ArmCountdownRegister")
        qemu = float(rows[0][1])
        # The repeated row is the median of its two runs: 200 M instructions per second.
        self.assertEqual(rows[0][3:5], ["ArmCountdownRegister/0", "200.0"])
        self.assertAlmostEqual(float(rows[0][5]), qemu / 200, delta=0.01)
        self.assertEqual(rows[1][:2], ["ArmCountdownRegister/1", "40000.0"])
        self.assertAlmostEqual(float(rows[1][2]), qemu / 40000, delta=0.01)


if __name__ == "__main__":
    unittest.main()
