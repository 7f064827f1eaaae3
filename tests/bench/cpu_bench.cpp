// Emulated instructions per second of the ARM7TDMI core on tight loops in fast RAM, each with
// the translator of hot code off (jit:0, the interpreter's speed) and on (jit:1, on hosts
// that have one). The countdown workloads also run with fast-forward of waiting loops off
// (fast_forward:0) and on (fast_forward:1: what a user gets); the others never wait.
#include <benchmark/benchmark.h>

#include <vector>

#include "cpu/arm7tdmi.h"
#include "test_bus.h"

namespace {

using emu::cpu::Arm7tdmi;
using emu::cpu::test::TestBus;

void runLoop(benchmark::State& state, const std::vector<std::uint32_t>& armCode,
             const std::vector<std::uint16_t>& thumbCode, bool jit, bool fastForward = false) {
    TestBus bus(0x20000);
    bus.fast = true;
    Arm7tdmi cpu(bus);
    cpu.setFastForward(fastForward);
    cpu.setJit(jit);
    cpu.reset();
    if (thumbCode.empty()) {
        bus.program(0x1000, armCode);
    } else {
        bus.programThumb(0x1000, thumbCode);
        cpu.setCpsr(cpu.cpsr() | emu::cpu::kThumbBit);
    }
    cpu.setReg(15, 0x1000);
    const std::uint64_t startInstructions = cpu.instructions();
    for (auto _ : state) {
        cpu.run(cpu.cycles() + 1'000'000);
    }
    const auto executed = static_cast<double>(cpu.instructions() - startInstructions);
    state.counters["instructions/s"] = benchmark::Counter(executed, benchmark::Counter::kIsRate);
    state.counters["blocks"] = static_cast<double>(cpu.translatedBlocks());
}

// Rows for a workload that waits: fast-forward off and on, each with the translator off and on.
void waitingRows(benchmark::internal::Benchmark* b) {
    b->ArgNames({"fast_forward", "jit"})->ArgsProduct({{0, 1}, {0, 1}});
}
void rows(benchmark::internal::Benchmark* b) {
    b->ArgName("jit")->Arg(0)->Arg(1);
}

// The slideshow's delay loop: a counter kept in memory, read, decremented, written back and
// tested (six instructions), restarted from 0xFFFFFFFF whenever it reaches 0.
void ArmCountdownMemory(benchmark::State& state) {
    runLoop(state,
            {
                0xE3A05801,  // mov  r5, #0x10000
                0xE3E00000,  // mvn  r0, #0             <- restart
                0xE5850000,  // str  r0, [r5]
                0xE5953000,  // ldr  r3, [r5]           <- loop
                0xE2433001,  // sub  r3, r3, #1
                0xE5853000,  // str  r3, [r5]
                0xE5953000,  // ldr  r3, [r5]
                0xE3530000,  // cmp  r3, #0
                0x1AFFFFF9,  // bne  loop
                0xEAFFFFF6,  // b    restart
            },
            {}, state.range(1) != 0, state.range(0) != 0);
}
BENCHMARK(ArmCountdownMemory)->Apply(waitingRows);

// A countdown on a register: SUBS and a taken BNE.
void ArmCountdownRegister(benchmark::State& state) {
    runLoop(state,
            {
                0xE3E02000,  // mvn  r2, #0             <- restart
                0xE2522001,  // subs r2, r2, #1         <- loop
                0x1AFFFFFD,  // bne  loop
                0xEAFFFFFB,  // b    restart
            },
            {}, state.range(1) != 0, state.range(0) != 0);
}
BENCHMARK(ArmCountdownRegister)->Apply(waitingRows);

// ADD, EOR, SUBS and a taken BNE: the loop never ends (r2 starts at 0 and wraps).
void ArmAluLoop(benchmark::State& state) {
    runLoop(state,
            {
                0xE2800001,  // add  r0, r0, #1
                0xE0211000,  // eor  r1, r1, r0
                0xE0833001,  // add  r3, r3, r1
                0xE1A04163,  // mov  r4, r3, ror #2
                0xE2522001,  // subs r2, r2, #1
                0x1AFFFFF9,  // bne  loop
                0xEAFFFFF8,  // b    loop
            },
            {}, state.range(0) != 0);
}
BENCHMARK(ArmAluLoop)->Apply(rows);

// Loads and stores in RAM mixed with ALU work.
void ArmMemoryLoop(benchmark::State& state) {
    runLoop(state,
            {
                0xE3A05B40,  // mov  r5, #0x10000
                0xE5950000,  // ldr  r0, [r5]            <- loop
                0xE2800001,  // add  r0, r0, #1
                0xE5850000,  // str  r0, [r5]
                0xE8950006,  // ldmia r5, {r1, r2}
                0xE0811002,  // add  r1, r1, r2
                0xEAFFFFF9,  // b    loop
            },
            {}, state.range(0) != 0);
}
BENCHMARK(ArmMemoryLoop)->Apply(rows);

void ThumbAluLoop(benchmark::State& state) {
    runLoop(state, {},
            {
                0x3001,  // adds r0, #1
                0x4041,  // eors r1, r0
                0x184B,  // adds r3, r1, r1
                0x1E52,  // subs r2, r2, #1
                0xD1FA,  // bne  loop
                0xE7F9,  // b    loop
            },
            state.range(0) != 0);
}
BENCHMARK(ThumbAluLoop)->Apply(rows);

// The Thumb counterpart of ArmMemoryLoop: word load and store, LDMIA with write-back.
void ThumbMemoryLoop(benchmark::State& state) {
    runLoop(state, {},
            {
                0x2501,  // movs  r5, #1
                0x042D,  // lsls  r5, r5, #16
                0x6828,  // ldr   r0, [r5]           <- loop
                0x3001,  // adds  r0, #1
                0x6028,  // str   r0, [r5]
                0xCD06,  // ldmia r5!, {r1, r2}
                0x3D08,  // subs  r5, #8
                0x1889,  // adds  r1, r1, r2
                0xE7F8,  // b     loop
            },
            state.range(0) != 0);
}
BENCHMARK(ThumbMemoryLoop)->Apply(rows);

}  // namespace

BENCHMARK_MAIN();
