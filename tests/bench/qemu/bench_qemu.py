#!/usr/bin/env python3
"""The CPU workloads of tests/bench/cpu_bench.cpp on QEMU's system emulator, for comparison.

Each workload becomes a bare-metal image for qemu-system-arm -M versatilepb (an ARM926, whose
ARM and Thumb instruction sets hold these loops): the loop's instruction words as in
cpu_bench.cpp, run a fixed number of times, then a check of the loop's result and a
semihosting SYS_EXIT that ends QEMU with status 0 when the result is right and 1 otherwise.
Every image is run with N and with 10 N iterations; the difference of the two wall times is
the time of 9 N iterations alone, QEMU's start-up and translation cancelling out. The median
of several repetitions gives QEMU's millions of instructions per second, printed beside the
rows of cpu_bench --benchmark_format=json for the same workload and the ratio QEMU/ours.

Where the loop of cpu_bench.cpp runs forever on an unconditional branch (ArmMemoryLoop,
ThumbMemoryLoop), a count in r6 (SUBS and BNE) takes the place of that branch, so that those
loops execute one instruction more per iteration here; the figures count it.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

HERE = Path(__file__).resolve().parent
CPU_BENCH_SOURCE = HERE.parent / "cpu_bench.cpp"
QEMU = "qemu-system-arm"
CC = "arm-none-eabi-gcc"
# Where the image is linked: clear of the data word at 0x10000 that the loops load and store,
# so that their stores never touch a page of translated code.
LOAD_ADDRESS = 0x100000
RUN_TIMEOUT = 300  # seconds for one run of QEMU
INSTALL_HINT = "apt-get install qemu-system-arm, or scripts/install-deps.sh bench"

# From Thumb state to ARM state at the label done, and from ARM state into the Thumb code that
# follows.
TO_THUMB = """\
    ldr   r7, =thumb_code
    bx    r7
    .thumb
    .thumb_func
thumb_code:"""
TO_ARM = """\
    ldr   r7, =done
    bx    r7
    .ltorg
    .arm
    .align 2"""


@dataclass(frozen=True)
class Workload:
    name: str
    per_iteration: int  # instructions executed by one iteration of the loop
    code: str  # set-up and loop; {n} is the iteration count; .inst words are cpu_bench.cpp's
    result: str  # after the loop, in ARM state: the value to check into r0
    expected: str  # that value: "n" (the iteration count) or "0"


WORKLOADS = [
    Workload("ArmCountdownMemory", 6, """\
    .inst 0xE3A05801    @ mov  r5, #0x10000
    ldr   r0, ={n}      @ the count, in place of the restart value 0xFFFFFFFF
    str   r0, [r5]
loop:
    .inst 0xE5953000    @ ldr  r3, [r5]
    .inst 0xE2433001    @ sub  r3, r3, #1
    .inst 0xE5853000    @ str  r3, [r5]
    .inst 0xE5953000    @ ldr  r3, [r5]
    .inst 0xE3530000    @ cmp  r3, #0
    .inst 0x1AFFFFF9    @ bne  loop""", "ldr r0, [r5]", "0"),
    Workload("ArmCountdownRegister", 2, """\
    ldr   r2, ={n}      @ the count, in place of the restart value 0xFFFFFFFF
loop:
    .inst 0xE2522001    @ subs r2, r2, #1
    .inst 0x1AFFFFFD    @ bne  loop""", "mov r0, r2", "0"),
    Workload("ArmAluLoop", 6, """\
    ldr   r2, ={n}      @ the count, in place of r2 wrapping from 0
    mov   r0, #0
loop:
    .inst 0xE2800001    @ add  r0, r0, #1
    .inst 0xE0211000    @ eor  r1, r1, r0
    .inst 0xE0833001    @ add  r3, r3, r1
    .inst 0xE1A04163    @ mov  r4, r3, ror #2
    .inst 0xE2522001    @ subs r2, r2, #1
    .inst 0x1AFFFFF9    @ bne  loop""", "", "n"),
    Workload("ArmMemoryLoop", 7, """\
    .inst 0xE3A05B40    @ mov  r5, #0x10000
    ldr   r6, ={n}
loop:
    .inst 0xE5950000    @ ldr  r0, [r5]
    .inst 0xE2800001    @ add  r0, r0, #1
    .inst 0xE5850000    @ str  r0, [r5]
    .inst 0xE8950006    @ ldmia r5, {{r1, r2}}
    .inst 0xE0811002    @ add  r1, r1, r2
    subs  r6, r6, #1    @ the count, in place of b loop
    bne   loop""", "ldr r0, [r5]", "n"),
    Workload("ThumbAluLoop", 5, f"""\
    ldr   r2, ={{n}}    @ the count, in place of r2 wrapping from 0
    mov   r0, #0
{TO_THUMB}
loop:
    .inst.n 0x3001      @ adds r0, #1
    .inst.n 0x4041      @ eors r1, r0
    .inst.n 0x184B      @ adds r3, r1, r1
    .inst.n 0x1E52      @ subs r2, r2, #1
    .inst.n 0xD1FA      @ bne  loop
{TO_ARM}""", "", "n"),
    Workload("ThumbMemoryLoop", 8, f"""\
    ldr   r6, ={{n}}
{TO_THUMB}
    .inst.n 0x2501      @ movs  r5, #1
    .inst.n 0x042D      @ lsls  r5, r5, #16
loop:
    .inst.n 0x6828      @ ldr   r0, [r5]
    .inst.n 0x3001      @ adds  r0, #1
    .inst.n 0x6028      @ str   r0, [r5]
    .inst.n 0xCD06      @ ldmia r5!, {{{{r1, r2}}}}
    .inst.n 0x3D08      @ subs  r5, #8
    .inst.n 0x1889      @ adds  r1, r1, r2
    subs  r6, #1        @ the count, in place of b loop
    bne   loop
{TO_ARM}""", "ldr r0, [r5]", "n"),
]
BY_NAME = {workload.name: workload for workload in WORKLOADS}

# The rows of cpu_bench that each workload is compared with: the benchmark of that name,
# with whatever arguments it carries (/fast_forward:0/jit:1, ...).
OUR_BENCHMARKS = {
    "ArmCountdownMemory": "ArmCountdownMemory",
    "ArmCountdownRegister": "ArmCountdownRegister",
    "ArmAluLoop": "ArmAluLoop",
    "ArmMemoryLoop": "ArmMemoryLoop",
    "ThumbAluLoop": "ThumbAluLoop",
    "ThumbMemoryLoop": "ThumbMemoryLoop",
}

IMAGE = """\
    .syntax unified
    .arm
    .global _start
_start:
    mov   r8, #0x10000      @ the loops' data words, zeroed
    mov   r0, #0
    str   r0, [r8]
    str   r0, [r8, #4]
{code}
done:
    {result}
    ldr   r1, ={expected}
    cmp   r0, r1
    ldreq r1, =0x20026      @ ADP_Stopped_ApplicationExit: QEMU exits with status 0
    ldrne r1, =0x20023      @ ADP_Stopped_RunTimeErrorUnknown: QEMU exits with status 1
    mov   r0, #0x18         @ SYS_EXIT
    svc   0x123456          @ the semihosting call in ARM state
1:  b     1b
    .ltorg
"""


class Error(Exception):
    """A failure to report in one line, with exit status 1."""


def image_source(workload, iterations, expected=None):
    """The assembly of workload's image running its loop `iterations` times; `expected`
    replaces the value the image checks (a wrong one makes the image fail)."""
    if expected is None:
        expected = iterations if workload.expected == "n" else 0
    return IMAGE.format(code=workload.code.format(n=iterations), result=workload.result,
                        expected=expected)


def build_image(workload, iterations, directory, expected=None):
    """Assembles and links the image; returns the path of its ELF file."""
    source = Path(directory) / f"{workload.name}-{iterations}.S"
    elf = source.with_suffix(".elf")
    source.write_text(image_source(workload, iterations, expected))
    result = subprocess.run([CC, "-mcpu=arm926ej-s", "-nostdlib", "-Wl,--fatal-warnings",
                             f"-Wl,-Ttext={LOAD_ADDRESS:#x}", str(source), "-o", str(elf)],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise Error(f"{CC} failed on {source}:\n{result.stderr}")
    return elf


def qemu_command(qemu, elf):
    # No display, serial line, monitor or sound: the image's only way out is semihosting.
    return [qemu, "-M", "versatilepb", "-display", "none", "-serial", "none", "-monitor",
            "none", "-audiodev", "none,id=silent", "-global", "pl041.audiodev=silent",
            "-semihosting", "-kernel", str(elf)]


def run_image(qemu, elf, prefix=()):
    """Runs the image under QEMU; returns (exit status, wall seconds, stderr)."""
    start = time.perf_counter()
    try:
        result = subprocess.run([*prefix, *qemu_command(qemu, elf)], capture_output=True,
                                text=True, stdin=subprocess.DEVNULL, timeout=RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Error(f"QEMU did not exit within {RUN_TIMEOUT} s running {elf}") from None
    return result.returncode, time.perf_counter() - start, result.stderr


def benchmark_words(source_text, name):
    """The hexadecimal literals of benchmark function `name` in cpu_bench.cpp's text."""
    text = re.sub(r"//[^\n]*", "", source_text)
    match = re.search(rf"\bvoid {name}\(.*?\n}}", text, re.S)
    if not match:
        return None
    return [int(word, 16) for word in re.findall(r"\b0x([0-9A-Fa-f]+)\b", match.group(0))]


def copied_runs(workload):
    """The runs of consecutive .inst words of the workload's code."""
    runs, run = [], []
    for line in workload.code.splitlines():
        match = re.match(r"\s*\.inst(?:\.n)?\s+0x([0-9A-Fa-f]+)", line)
        if match:
            run.append(int(match.group(1), 16))
        elif run:
            runs.append(run)
            run = []
    return runs + [run] if run else runs


def drift(source_text, workloads=WORKLOADS):
    """Workloads whose copied words are not, run by run, among the words of their benchmark
    in cpu_bench.cpp, each with why."""
    problems = []
    for workload in workloads:
        words = benchmark_words(source_text, OUR_BENCHMARKS[workload.name])
        if words is None:
            problems.append(f"{workload.name}: no function {OUR_BENCHMARKS[workload.name]}")
            continue
        for run in copied_runs(workload):
            if not any(words[i:i + len(run)] == run for i in range(len(words))):
                listed = " ".join(f"{word:#x}" for word in run)
                problems.append(f"{workload.name}: the words {listed} are not in its function")
    return problems


def measure(workload, iterations, repetitions, qemu, directory, prefix):
    """QEMU's instructions per second on the workload: the median over repetitions of
    (instructions of 9 N iterations) / (wall time of 10 N run - wall time of N run)."""
    images = [build_image(workload, count, directory) for count in (iterations,
                                                                     10 * iterations)]
    rates = []
    for _ in range(repetitions):
        times = []
        for elf in images:
            status, seconds, stderr = run_image(qemu, elf, prefix)
            if status != 0:
                raise Error(f"QEMU exited with status {status} running {elf}: the loop's result "
                            f"was wrong or QEMU failed\n{stderr}")
            times.append(seconds)
        difference = times[1] - times[0]
        if difference <= 0:
            raise Error(f"{workload.name}: the 10 N run was no slower than the N run; "
                        f"raise --instructions")
        rates.append(workload.per_iteration * 9 * iterations / difference)
    return statistics.median(rates), min(rates), max(rates)


def our_rows(report):
    """{benchmark row name: instructions/s} from cpu_bench's JSON report (the median of a
    row's repetitions; aggregate rows are left out)."""
    rates = {}
    for row in report.get("benchmarks", []):
        if row.get("run_type", "iteration") == "iteration" and "instructions/s" in row:
            rates.setdefault(row["name"], []).append(row["instructions/s"])
    return {name: statistics.median(values) for name, values in rates.items()}


def rows_of(rates, benchmark):
    return sorted(name for name in rates if name == benchmark or name.startswith(benchmark + "/"))


def run_cpu_bench(cpu_bench, workload, prefix):
    """cpu_bench's JSON report of the rows of the workload."""
    if not os.access(cpu_bench, os.X_OK):
        raise Error(f"{cpu_bench} is not built (make build builds it), or pass --ours FILE")
    result = subprocess.run([*prefix, cpu_bench, "--benchmark_format=json",
                             f"--benchmark_filter=^{OUR_BENCHMARKS[workload.name]}(/|$)"],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise Error(f"{cpu_bench} failed with status {result.returncode}\n{result.stderr}")
    return json.loads(result.stdout)


def table(measured, rates):
    """The printed table: one line per row of ours, the workload's QEMU figure on its first."""
    lines = [f"{'workload':<21} {'QEMU M instr/s':>14} {'spread':>7}  {'our row':<42} "
             f"{'ours M instr/s':>14} {'QEMU/ours':>9}"]
    for workload, (median, low, high) in measured:
        qemu = f"{workload.name:<21} {median / 1e6:>14.1f} {(high - low) / median:>7.0%}"
        names = rows_of(rates, OUR_BENCHMARKS[workload.name])
        if not names:
            lines.append(f"{qemu}  {'(no row in cpu_bench)':<42}")
        for index, name in enumerate(names):
            start = qemu if index == 0 else " " * len(qemu)
            lines.append(f"{start}  {name:<42} {rates[name] / 1e6:>14.1f} "
                         f"{median / rates[name]:>9.3g}")
    return "\n".join(lines)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        description="Runs the CPU workloads of cpu_bench.cpp on qemu-system-arm -M versatilepb "
        "and prints QEMU's millions of instructions per second beside ours (cpu_bench) and the "
        "ratio QEMU/ours.",
        epilog="QEMU's figure is the median over the repetitions of the instructions of 9 N "
        "iterations divided by the wall time of a 10 N iteration run less that of an N "
        "iteration run; spread is (largest - smallest) / median.")
    parser.add_argument("--cpu-bench", default="build/tests/bench/cpu_bench",
                        help="our benchmark program, run with --benchmark_format=json "
                        "(default: %(default)s)")
    parser.add_argument("--ours", metavar="FILE",
                        help="cpu_bench's JSON report, read instead of running cpu_bench")
    parser.add_argument("--workloads", metavar="A,B", help="only these workloads (default: all: "
                        + ", ".join(BY_NAME) + ")")
    parser.add_argument("--instructions", type=float, default=200, metavar="MILLIONS",
                        help="instructions of the short run, in millions; the long one runs ten "
                        "times as many (default: %(default)g)")
    parser.add_argument("--repetitions", type=int, default=5, help="default: %(default)s")
    parser.add_argument("--cpus", metavar="LIST",
                        help="run QEMU and cpu_bench pinned to these CPUs (taskset -c LIST)")
    parser.add_argument("--qemu", default=QEMU, help="default: %(default)s")
    arguments = parser.parse_args(argv)
    if arguments.instructions <= 0 or arguments.repetitions < 1:
        parser.error("--instructions and --repetitions must be positive")
    names = arguments.workloads.split(",") if arguments.workloads else list(BY_NAME)
    unknown = [name for name in names if name not in BY_NAME]
    if unknown:
        parser.error(f"unknown workload {', '.join(unknown)}; known: {', '.join(BY_NAME)}")
    arguments.workloads = [BY_NAME[name] for name in names]
    return arguments


def main(argv):
    arguments = parse_arguments(argv)
    if shutil.which(arguments.qemu) is None:
        raise Error(f"{arguments.qemu} is not installed; install it with: {INSTALL_HINT}")
    if shutil.which(CC) is None:
        raise Error(f"{CC} is not installed; scripts/install-deps.sh installs it")
    problems = drift(CPU_BENCH_SOURCE.read_text(), arguments.workloads)
    if problems:
        raise Error(f"the workloads here no longer match {CPU_BENCH_SOURCE}:\n  "
                    + "\n  ".join(problems))
    prefix = ["taskset", "-c", arguments.cpus] if arguments.cpus else []

    rates = our_rows(json.loads(Path(arguments.ours).read_text())) if arguments.ours else {}
    version = subprocess.run([arguments.qemu, "--version"], capture_output=True,
                             text=True).stdout.splitlines()[0]
    measured = []
    with tempfile.TemporaryDirectory() as directory:
        for workload in arguments.workloads:
            # Ours just before QEMU on the same workload, so that both see much the same load
            # of a shared machine.
            if not arguments.ours:
                rates.update(our_rows(run_cpu_bench(arguments.cpu_bench, workload, prefix)))
            iterations = max(1, round(arguments.instructions * 1e6 / workload.per_iteration))
            measured.append((workload, measure(workload, iterations, arguments.repetitions,
                                               arguments.qemu, directory, prefix)))
    print(f"{version}, -M versatilepb; median of {arguments.repetitions} repetitions of "
          f"(10 N - N iterations)" + (f", pinned to CPUs {arguments.cpus}"
                                       if arguments.cpus else ""))
    print(table(measured, rates))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except Error as error:
        print(f"error: {error}", file=sys.stderr)
        sys.exit(1)
