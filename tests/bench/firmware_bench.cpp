// The real firmware on the emulated board, as a user runs it, each with fast-forward of
// waiting loops off (fast_forward:0) and on (fast_forward:1) and with the translator of hot
// code off (jit:0) and on (jit:1): one pass of the default album (board seconds per wall
// second), the software delay sw_delay_s(3), one transition of each of the fifteen effects,
// and a test fixture's start-up run or started from its start point. Wall time per run is
// Google Benchmark's "Time".
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "board/board.h"
#include "cpu/arm7tdmi.h"
#include "harness/harness.h"
#include "slideshow_effects.h"

namespace {

using emu::harness::Firmware;
using emu::harness::FirmwareOptions;

constexpr double kAlbumPassSeconds = 62.0;    // start-up, splash, 14 transitions and holds
constexpr std::uint32_t kPhoto = 0x0C600000;  // a picture for the transitions
constexpr std::uint32_t kPhotoBytes = 38400;

// Fast-forward and the translator as the benchmark's arguments `first` and `first + 1` say.
FirmwareOptions optionsOf(const benchmark::State& state, int first) {
    FirmwareOptions options;
    options.fastForward = state.range(first) != 0;
    options.jit = state.range(first + 1) != 0;
    return options;
}

void report(benchmark::State& state, std::uint64_t instructions, double boardSeconds) {
    state.counters["board_s/s"] = benchmark::Counter(boardSeconds, benchmark::Counter::kIsRate);
    state.counters["instructions/s"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

// One whole pass of the default album, as `make run` shows it (a key leaves the splash).
void AlbumPass(benchmark::State& state) {
    std::uint64_t instructions = 0;
    double boardSeconds = 0;
    for (auto _ : state) {
        FirmwareOptions options = optionsOf(state, 0);
        options.loadAlbum = true;
        Firmware fw(options);
        fw.pressKey(5, 3.0);
        fw.runUntilTime(kAlbumPassSeconds);
        instructions += fw.instructions();
        boardSeconds += fw.seconds();
    }
    report(state, instructions, boardSeconds);
}
BENCHMARK(AlbumPass)
    ->ArgNames({"fast_forward", "jit"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// sw_delay_s(3) of the board-support library, after its calibration.
void SwDelay3s(benchmark::State& state) {
    FirmwareOptions options = optionsOf(state, 0);
    options.elf = S3CEV40_FIRMWARE_DIR "/firmware-tests/bringup/bringup/bringup.elf";
    Firmware fw(options);
    if (!fw.runUntilConsole("LISTO\n", 10.0)) state.SkipWithError("the image never got ready");
    const std::uint64_t startInstructions = fw.instructions();
    const double startSeconds = fw.seconds();
    for (auto _ : state) fw.call("sw_delay_s", {3});
    report(state, fw.instructions() - startInstructions, fw.seconds() - startSeconds);
}
BENCHMARK(SwDelay3s)
    ->ArgNames({"fast_forward", "jit"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// One transition of effect range(0) onto a striped picture, on a slideshow that has shown its
// first slide (so the display, the timers and the effect's step delay are set up).
void Transition(benchmark::State& state) {
    FirmwareOptions options = optionsOf(state, 1);
    options.loadAlbum = true;
    Firmware fw(options);
    fw.pressKey(5, 3.0);
    fw.runUntilTime(6.0);
    std::vector<std::uint8_t> photo(kPhotoBytes);
    for (std::uint32_t i = 0; i < kPhotoBytes; ++i) photo[i] = (i / 160) % 2 != 0 ? 0xFF : 0x11;
    fw.writeBytes(kPhoto, photo);
    const char* effect = slideshow::kEffects[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(effect);
    const std::uint64_t startInstructions = fw.instructions();
    const double startSeconds = fw.seconds();
    std::uint32_t sense = 0;
    for (auto _ : state) {
        sense = (sense + 1) % 4;
        fw.call(effect, {kPhoto, sense}, 60.0);
    }
    report(state, fw.instructions() - startInstructions, fw.seconds() - startSeconds);
}
BENCHMARK(Transition)
    ->ArgNames({"effect", "fast_forward", "jit"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, 14, 1), {0, 1}, {0, 1}})
    ->MinTime(0.2)
    ->Unit(benchmark::kMillisecond);

// A fresh board of the display test image brought to its idle loop, as the display tests'
// fixture does: by running the start-up from power-on (from_start_point:0) or by starting
// from a start point of it in memory (from_start_point:1), each with fast-forward and the
// translator off and on.
void DisplayStartUp(benchmark::State& state) {
    FirmwareOptions options = optionsOf(state, 1);
    options.elf = S3CEV40_FIRMWARE_DIR "/firmware-tests/display/display/display.elf";
    const auto bringUp = [](Firmware& fw) {
        return fw.runUntilConsole("LISTO\n", 10.0) && fw.runUntilSymbol("idle_here", 1.0);
    };
    Firmware first(options);
    if (!bringUp(first)) state.SkipWithError("the image never got ready");
    const emu::harness::StartPoint point = first.startPoint();
    for (auto _ : state) {
        Firmware fw(options);
        if (state.range(0) != 0)
            fw.startFrom(point);
        else
            bringUp(fw);
        benchmark::DoNotOptimize(fw.cycles());
    }
}
BENCHMARK(DisplayStartUp)
    ->ArgNames({"from_start_point", "fast_forward", "jit"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
