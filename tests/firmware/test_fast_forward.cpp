// Fast-forward of waiting loops against plain execution: each loop shape runs on a board that
// interprets every instruction and on boards with fast-forward, the translator of hot code or
// both, and everything the board shows must come out the same (console, device events,
// registers, flags, every byte of SDRAM, cycle and instruction counts, board time, what
// hooks, watches and observers saw). The shapes are
// every waiting loop of the board-support library (through the bring-up and display test
// images), further loop forms (the wait_loops test image), and loops that must run
// instruction by instruction, where fast-forward must find nothing to skip.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "board/board.h"
#include "harness/harness.h"

namespace {

using emu::harness::Firmware;
using emu::harness::FirmwareOptions;

constexpr std::uint32_t kScratch = 0x0C600000;  // SDRAM no test image uses
constexpr std::uint32_t kUcon0 = 0x01D00004;
constexpr std::uint32_t kZdma0 = 0x01E80000;

enum class Image { Bringup, Display, WaitLoops };
// Says what a run with fast-forward on must report: Some needs at least one skipped iteration,
// None needs exactly zero, and Any leaves the count unchecked. The comparison with plain execution
// is the same for all three.
enum class Skips { Some, None, Any };

// One test case. The run function is executed four times, each on a fresh board, so it must do the
// same thing each time: inputs are scheduled relative to fw.seconds(), and nothing may be carried
// over from one run to the next.
struct Shape {
    const char* name;
    Image image;
    Skips skips;
    // Inputs and calls, the same on both boards; returns what it observed on the way.
    std::function<std::string(Firmware&)> run;
};

// Lets GoogleTest print a failing parameter by its name instead of dumping the bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const Shape& shape) {
    return out << shape.name;
}

// Builds a new board for the image and brings it to the point from which functions can be called.
// The two switches go into the options before the board exists, so they also apply to its
// start-up.
std::unique_ptr<Firmware> start(Image image, bool fastForward, bool jit) {
    FirmwareOptions options;
    options.fastForward = fastForward;
    options.jit = jit;
    switch (image) {
        case Image::Bringup:
            options.elf = S3CEV40_FIRMWARE_DIR "/firmware-tests/bringup/bringup/bringup.elf";
            break;
        case Image::Display:
            options.elf = S3CEV40_FIRMWARE_DIR "/firmware-tests/display/display/display.elf";
            break;
        case Image::WaitLoops:
            options.elf = Firmware::testImage("wait_loops");
            break;
    }
    auto fw = std::make_unique<Firmware>(options);
    if (image == Image::WaitLoops) {
        fw->boot();
    } else {
        // The bring-up and display images have their own start-up: wait for their ready message
        // first, then for the idle loop, so that the calls begin from the same place on each
        // board. A timeout here is a non-fatal failure, and the shape still runs.
        EXPECT_TRUE(fw->runUntilConsole("LISTO\n", 10.0)) << fw->console();
        EXPECT_TRUE(fw->runUntilSymbol("idle_here", 1.0));
    }
    return fw;
}

struct Outcome {
    std::string observed;
    std::string console;
    std::string events;
    std::vector<std::uint32_t> registers;  // r0-r15, CPSR
    std::uint64_t cycles = 0;
    std::uint64_t instructions = 0;
    double seconds = 0;
    std::uint64_t sdramDigest = 0;
    std::uint64_t skipped = 0;  // iterations fast-forward applied during the run
};

// Runs the shape on its own board and collects the state afterwards. Cycles, instructions, events
// and console text count from the start of the board, so a difference that arose during start-up
// shows as well.
Outcome runShape(const Shape& shape, bool fastForward, bool jit) {
    std::unique_ptr<Firmware> fw = start(shape.image, fastForward, jit);
    // Taken after start() so that waiting loops skipped during start-up do not count; otherwise a
    // Skips::Some shape could pass without its own loop ever being skipped.
    const std::uint64_t skippedBefore = fw->cpu().skippedIterations();
    Outcome outcome;
    outcome.observed = shape.run(*fw);
    outcome.console = fw->console();
    // One line of text per event, in order, so that a changed time, a missing event or two swapped
    // events all make the strings differ, and the failure message shows which.
    for (const auto& e : fw->events()) {
        outcome.events += std::to_string(e.time) + " " + e.device + " " + e.state + "\n";
    }
    for (unsigned r = 0; r < 16; ++r) outcome.registers.push_back(fw->reg(r));
    outcome.registers.push_back(fw->cpsr());
    outcome.cycles = fw->cycles();
    outcome.instructions = fw->instructions();
    outcome.seconds = fw->seconds();
    // Keeps 64 bits instead of a copy of the memory. The product wraps modulo 2^64, as the hash
    // intends. A differing digest tells that some byte differs, but not which one.
    std::uint64_t digest = 14695981039346656037ull;  // FNV-1a over all of SDRAM
    for (const std::uint8_t byte : fw->board().sdram()) digest = (digest ^ byte) * 1099511628211ull;
    outcome.sdramDigest = digest;
    outcome.skipped = fw->cpu().skippedIterations() - skippedBefore;
    return outcome;
}

// The trailing space keeps numbers apart when a shape returns two of them: 5 and 12 become "5 12
// ", which cannot be confused with 51 and 2.
std::string value(std::uint32_t v) {
    return std::to_string(v) + " ";
}

std::uint32_t writeText(Firmware& fw, const std::string& text) {
    fw.writeBytes(kScratch, std::vector<std::uint8_t>(text.begin(), text.end() + 1));
    return kScratch;
}

const std::vector<Shape> kShapes = {
    // The board-support library's own waiting loops.
    {"sw_delay_ms", Image::Bringup, Skips::Some,
     [](Firmware& fw) { return value(fw.call("sw_delay_ms", {25})); }},
    {"sw_delay_s", Image::Bringup, Skips::Some,
     [](Firmware& fw) { return value(fw.call("sw_delay_s", {1})); }},
    // Its timer ticks every two cycles: no poll outlasts an iteration.
    {"timer3_delay_ms", Image::Bringup, Skips::Any,
     [](Firmware& fw) { return value(fw.call("timer3_delay_ms", {3})); }},
    {"timer3_delay_s", Image::Bringup, Skips::Some,
     [](Firmware& fw) { return value(fw.call("timer3_delay_s", {1})); }},
    {"timer3_stopwatch", Image::Bringup, Skips::Some,
     [](Firmware& fw) {
         // The software delay runs while the timer counts, so the value read at the end depends on
         // the timer advancing by the right amount across the skipped iterations.
         fw.call("timer3_start");
         fw.call("sw_delay_ms", {7});
         return value(fw.call("timer3_stop"));
     }},
    {"uart0_puts", Image::Bringup, Skips::Some,
     [](Firmware& fw) {
         return value(fw.call("uart0_puts", {writeText(fw, std::string(200, 'w') + "\n")}));
     }},
    {"uart0_getchar", Image::Bringup, Skips::Some,
     [](Firmware& fw) {
         // The character arrives 10 ms after the call is made, so the firmware has to wait for it.
         // A skip that ran past the arrival would change the cycle count at which the call
         // returns.
         fw.consoleInput("x", fw.seconds() + 0.01);
         return value(fw.call("uart0_getchar"));
     }},
    {"sw_delay_ms_under_timer0_interrupts", Image::Bringup, Skips::Some,
     [](Firmware& fw) {
         // Interrupts arrive in the middle of the delay loop. The returned count comes from the
         // handler's variable in memory, so an interrupt lost or added by skipping shows in the
         // observed text as well as in the cycles.
         fw.call("timer0_open_tick", {fw.symbol("isr_count_timer0"), 1000});
         fw.call("sw_delay_ms", {20});
         fw.call("timer0_close");
         return value(fw.read32(fw.symbol("timer0_interrupts")));
     }},
    {"keypad_getchar", Image::Display, Skips::Some,
     [](Firmware& fw) {
         fw.pressKey(7, fw.seconds() + 0.05, 0.1);
         return value(fw.call("keypad_getchar"));
     }},
    {"keypad_timeout_getchar", Image::Display, Skips::Some,
     [](Firmware& fw) { return value(fw.call("keypad_timeout_getchar", {30})); }},
    {"pb_getchar", Image::Display, Skips::Some,
     [](Firmware& fw) {
         fw.pressButton(emu::harness::Button::Left, fw.seconds() + 0.05, 0.08);
         return value(fw.call("pb_getchar"));
     }},

    // Further shapes.
    {"countdown_register", Image::WaitLoops, Skips::Some,
     [](Firmware& fw) { return value(fw.call("countdown_register", {100000})); }},
    {"countdown_memory", Image::WaitLoops, Skips::Some,
     [](Firmware& fw) {
         return value(fw.call("countdown_memory", {50000, kScratch}));
     }},
    {"count_up_signed_by_three", Image::WaitLoops, Skips::Some,
     [](Firmware& fw) { return value(fw.call("count_up_signed", {1000001})); }},
    {"count_through_wrap", Image::WaitLoops, Skips::Some,
     [](Firmware& fw) { return value(fw.call("count_through_wrap", {0xFFF00000})); }},
    {"countdown_with_call_and_conditions", Image::WaitLoops, Skips::Some,
     [](Firmware& fw) { return value(fw.call("countdown_with_call", {20000})); }},
    {"poll_byte_an_event_clears", Image::WaitLoops, Skips::Some,
     [](Firmware& fw) {
         // The byte must be nonzero before the call, or the poll would have nothing to wait for.
         // It is cleared by a board event and not by the loop, so skipping has to stop at that
         // event.
         fw.write8(kScratch, 1);
         fw.board().at(fw.seconds() + 0.01, [&fw] { fw.write8(kScratch, 0); });
         return value(fw.call("poll_byte", {kScratch}));
     }},
    // A transfer overwrites the counter while the loop counts it down: the loop sees the
    // new value when the transfer's data lands, at its event, with or without skipping.
    {"countdown_memory_dma_overwrites", Image::WaitLoops, Skips::Any,
     [](Firmware& fw) {
         const std::uint32_t source = kScratch + 0x10000, destination = kScratch + 0x20000;
         // The counter is the last word of the destination block: 0x0C620000 + 4096 - 4 =
         // 0x0C620FFC. The loop and the transfer therefore write to the same address.
         const std::uint32_t bytes = 4096, counter = destination + bytes - 4;
         fw.writeBytes(source, std::vector<std::uint8_t>(bytes, 0));
         // The block is zero except for its last word, so the transfer replaces whatever the
         // counter has reached with 5.
         fw.write32(source + bytes - 4, 5);
         fw.write32(kZdma0 + 0x04, (1u << 28) | source);  // bytes, upwards
         fw.write32(kZdma0 + 0x08, 0x80000000u | (1u << 28) | destination);
         fw.write32(kZdma0 + 0x0C, 0x24000000u | bytes);
         // The addresses and the length are in place before the channel is enabled, and the start
         // comes last. Reading the register back keeps the length and mode bits written just
         // above.
         fw.write32(kZdma0 + 0x0C, fw.read32(kZdma0 + 0x0C) | 0x00100000u);  // enable
         fw.write32(kZdma0 + 0x00, 1);                                       // start
         const std::uint32_t result = fw.call("countdown_memory", {200000, counter});
         // Both the function's result and the word left in memory are compared, since the order of
         // the loop's last writes and the transfer's data could show in either.
         return value(result) + value(fw.read32(counter));
     }},

    // Loops that must run instruction by instruction.
    {"writes_a_device_register_each_iteration", Image::WaitLoops, Skips::None,
     [](Firmware& fw) { return value(fw.call("countdown_to_segments", {300})); }},
    {"reads_the_uart_receive_register", Image::WaitLoops, Skips::None,
     [](Firmware& fw) {
         fw.write32(kUcon0, 0x5);  // receiver and transmitter on, polled
         fw.consoleInput("Q", fw.seconds() + 0.005);
         return value(fw.call("poll_receive_register"));
     }},
    {"breakpoint_inside", Image::WaitLoops, Skips::None,
     [](Firmware& fw) {
         // The hook holds its own copy of the shared pointer, so the counter stays valid for as
         // long as the hook exists. The count is part of the result: an iteration skipped past
         // this address would lower it.
         auto hits = std::make_shared<std::uint32_t>(0);
         const int hook = fw.onAddress(fw.symbol("countdown_register"), [hits] { ++*hits; });
         fw.call("countdown_register", {5000});
         fw.removeHook(hook);
         return value(*hits);
     }},
    {"watched_counter", Image::WaitLoops, Skips::None,
     [](Firmware& fw) {
         auto reads = std::make_shared<std::uint32_t>(0);
         // The watch covers the four bytes of the counter the loop works on. Each read has to
         // reach the callback, which is why no iteration may be skipped here.
         const int watch = fw.watchReads(
             kScratch, kScratch + 4,
             [reads](std::uint32_t, unsigned, std::uint32_t, std::uint32_t) { ++*reads; });
         fw.call("countdown_memory", {3000, kScratch});
         fw.removeWatch(watch);
         return value(*reads);
     }},
    {"instruction_observer", Image::WaitLoops, Skips::None,
     [](Firmware& fw) {
         auto seen = std::make_shared<std::uint32_t>(0);
         fw.cpu().onInstruction([seen](std::uint32_t, std::uint32_t, bool) { ++*seen; });
         fw.call("countdown_register", {5000});
         // Removes the observer once the call is over, so the count covers the call alone.
         fw.cpu().onInstruction(nullptr);
         return value(*seen);
     }},
};

class FastForwardShape : public testing::TestWithParam<Shape> {};

TEST_P(FastForwardShape, EndsExactlyAsPlainExecution) {
    // With the variable set to exactly "off", boards that ask for fast-forward do not get it, so
    // the Skips::Some shapes could not meet their expectation.
    const char* setting = std::getenv("S3CEV40_FAST_FORWARD");
    if (setting != nullptr && std::string(setting) == "off") {
        GTEST_SKIP() << "fast-forward is off for this run (S3CEV40_FAST_FORWARD=off)";
    }
    // The reference run, made once and compared with the three variants below. The check on its
    // skip count makes sure that the reference itself was interpreted in full.
    const Outcome plain = runShape(GetParam(), false, false);
    EXPECT_EQ(plain.skipped, 0u);
    struct Variant {
        bool fastForward;
        bool jit;
        const char* name;
    };
    for (const Variant v :
         {Variant{true, false, "fast-forward"}, Variant{false, true, "translator"},
          Variant{true, true, "fast-forward and translator"}}) {
        const Outcome fast = runShape(GetParam(), v.fastForward, v.jit);
        EXPECT_EQ(fast.observed, plain.observed) << v.name;
        EXPECT_EQ(fast.console, plain.console) << v.name;
        EXPECT_EQ(fast.events, plain.events) << v.name;
        EXPECT_EQ(fast.registers, plain.registers) << v.name;
        EXPECT_EQ(fast.cycles, plain.cycles) << v.name;
        EXPECT_EQ(fast.instructions, plain.instructions) << v.name;
        // An exact comparison of doubles, without a tolerance: board time must be identical, not
        // merely close.
        EXPECT_EQ(fast.seconds, plain.seconds) << v.name;
        EXPECT_EQ(fast.sdramDigest, plain.sdramDigest) << v.name << ": SDRAM differs";
        // The translator alone must run all the iterations. A nonzero count here would mean that
        // fast-forward was active without being asked for.
        if (!v.fastForward) {
            EXPECT_EQ(fast.skipped, 0u) << v.name;
            continue;
        }
        switch (GetParam().skips) {
            case Skips::Some:
                EXPECT_GT(fast.skipped, 0u) << v.name << ": fast-forward found nothing to skip";
                break;
            case Skips::None:
                EXPECT_EQ(fast.skipped, 0u)
                    << v.name << ": fast-forward skipped a loop it must execute";
                break;
            case Skips::Any:
                break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, FastForwardShape, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<Shape>& param) {
                             // Names the tests after their shapes instead of numbering them.
                             // GoogleTest requires these names to be unique and made of letters,
                             // digits and underscores, so a new shape's name must be too.
                             return std::string(param.param.name);
                         });

}  // namespace
