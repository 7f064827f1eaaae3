// The emulated S3CEV40 board: an S3C44B0X (ARM7TDMI core and the chip's peripherals) with
// 2 MB of flash holding our boot firmware, 8 MB of SDRAM, the seven-segment latch, the
// keypad, the push-buttons, the LEDs and the LCD panel, all on one board clock.
//
// Board time is the CPU's cycle count at MCLK; every device schedules its future on the
// clock's event queue and the CPU runs until the next event. Nothing here reads the host's
// clock: the same image and the same inputs give the same console, frames and cycle counts.
// A Board holds no global state; several can live in one process.
//
// A Board is a facade over four parts, each with one job:
//   Assembly  the chip, the board's devices and the memory map, wired (board/assembly.h)
//   Inputs    keys, buttons, console input, ADC levels and actions at board times (inputs.h)
//   Outputs   console text, device history, panel, diagnostics and their signals (outputs.h)
//   RunLoop   the run operations, hooks, stop requests and watchdog resets (run_loop.h)
// and it keeps what joins them: loading the software, resets and snapshots.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/assembly.h"
#include "board/boot_info.h"
#include "board/device_event.h"
#include "board/elf_file.h"
#include "board/entry_mode.h"
#include "board/inputs.h"
#include "board/keypad.h"
#include "board/leds.h"
#include "board/loader.h"
#include "board/outputs.h"
#include "board/panel.h"
#include "board/push_buttons.h"
#include "board/run_loop.h"
#include "board/seven_segment.h"
#include "board/signal.h"
#include "bus/clock.h"
#include "bus/memory_map.h"
#include "cpu/arm7tdmi.h"

namespace emu::board {

struct BoardOptions {
    EntryMode entryMode = EntryMode::Svc;
    std::optional<ContactBounce> contactBounce;  // none: contacts close and open cleanly
    // For tests of loading tools only: a bad SDRAM cell at this address, whose bit 0 reads
    // back inverted (for the CPU, DMA and the debugger alike).
    std::optional<std::uint32_t> badSdramCell;
    // Waiting loops advance in one step to their end or the next event, with every result
    // the same as executing them (cpu/wait_loops.h).
    bool fastForward = true;
    // Hot code runs translated into host code where the host has a translator, with every
    // result the same as interpreting it (cpu/arm7tdmi.h, setJit).
    bool jit = true;
};

class Board {
public:
    static constexpr std::uint32_t kFlashBase = Assembly::kFlashBase;
    static constexpr std::uint32_t kFlashSize = Assembly::kFlashSize;
    static constexpr std::uint32_t kSdramBase = Assembly::kSdramBase;
    static constexpr std::uint32_t kSdramSize = Assembly::kSdramSize;
    static constexpr std::uint32_t kCrystalHz = Assembly::kCrystalHz;
    static constexpr std::uint32_t kMemoryControllerBase = Assembly::kMemoryControllerBase;

    using Stop = board::Stop;

    explicit Board(BoardOptions options = {});
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // --- parts ---
    Assembly& hardware() { return hardware_; }
    Inputs& inputs() { return inputs_; }
    Outputs& outputs() { return outputs_; }
    RunLoop& runLoop() { return runLoop_; }

    cpu::Arm7tdmi& cpu() { return hardware_.cpu(); }
    const cpu::Arm7tdmi& cpu() const { return hardware_.cpu(); }
    bus::Clock& clock() { return hardware_.clock(); }
    const bus::Clock& clock() const { return hardware_.clock(); }
    bus::MemoryMap& memory() { return hardware_.memory(); }
    soc::InterruptController& interrupts() { return hardware_.interrupts(); }
    soc::ClockPower& clockPower() { return hardware_.clockPower(); }
    soc::Gpio& gpio() { return hardware_.gpio(); }
    soc::Uart& uart0() { return hardware_.uart0(); }
    soc::Uart& uart1() { return hardware_.uart1(); }
    soc::Rtc& rtc() { return hardware_.rtc(); }
    soc::Iic& iic() { return hardware_.iic(); }  // attach IIC devices here
    soc::Sio& sio() { return hardware_.sio(); }  // set the SIO line's peer here
    soc::Iis& iis() { return hardware_.iis(); }  // the audio codec's sink and source
    soc::Adc& adc() { return hardware_.adc(); }
    soc::LcdController& lcd() { return hardware_.lcd(); }
    SevenSegment& segs() { return hardware_.segs(); }
    Keypad& keypad() { return hardware_.keypad(); }
    PushButtons& buttons() { return hardware_.buttons(); }
    const Leds& leds() const { return hardware_.leds(); }
    std::vector<std::uint8_t>& sdram() { return hardware_.sdram(); }
    // Every chip device model with the address its registers start at, in address order
    // (what debuggers and the register reference reach the devices through).
    using MappedDevice = Assembly::MappedDevice;
    const std::vector<MappedDevice>& devices() const { return hardware_.mappedDevices(); }

    // --- loading (before or after reset; SDRAM keeps its contents over resets) ---
    // The image's symbols stay available through image().
    const ElfFile& loadElf(const std::string& path);
    void loadRaw(const std::string& path, std::uint32_t address);
    // Returns the loader's warning about empty slots, if any.
    std::optional<std::string> loadAlbum(const std::string& directory);
    const ElfFile* image() const { return image_.get(); }
    void setEntryMode(EntryMode mode) { hardware_.setEntryMode(mode); }
    void setEntryAddress(std::uint32_t address) { hardware_.setEntryAddress(address); }

    // Power-on reset of the chip (CPU at the reset vector, registers at their reset values).
    // Board time goes on; memory and the board's latch keep their contents.
    void reset();
    // What a JTAG debugger's reset-init does on this board (as board/s3cev40.cfg does for
    // OpenOCD): a chip reset, then the watchdog stopped and the memory controller programmed
    // with the boot firmware's values. The boot firmware itself does not run, so the stack
    // pointers, UART0 and the handler table are not set up; the CPU waits at the reset vector
    // in supervisor mode with IRQ and FIQ disabled.
    void resetInit();
    // The boot firmware's memory-controller values, in register order from
    // kMemoryControllerBase (BWSCON, BANKCON0-7, REFRESH, BANKSIZE, MRSRB6, MRSRB7).
    std::vector<std::uint32_t> memoryControllerValues() const {
        return hardware_.memoryControllerValues();
    }
    // The board switched off and on again: SDRAM cleared, everything loaded so far (image,
    // raw files, album) read from its file and loaded again (a rebuilt image is picked up),
    // then reset(). Board time, hooks and breakpoints go on. Throws LoadError when a file
    // can no longer be loaded.
    void powerCycle();

    // --- addresses the boot firmware publishes ---
    std::uint32_t entryAddress() const { return hardware_.entryAddress(); }
    std::uint32_t callReturnTrap() const { return hardware_.callReturnTrap(); }
    std::uint32_t bootHandlerStop() const { return hardware_.bootHandlerStop(); }

    // --- running (run_loop.h) ---
    Stop runUntilCycle(bus::Cycles limit) { return runUntilTime(clock().secondsAt(limit)); }
    Stop runUntilTime(double seconds) { return runLoop_.runUntilTime(seconds); }
    Stop runFor(double seconds) { return runUntilTime(clock().seconds() + seconds); }
    Stop runToAddress(std::uint32_t address, double timeLimitSeconds) {
        return runLoop_.runToAddress(address, timeLimitSeconds);
    }
    Stop runUntil(const std::function<bool()>& condition, double timeLimitSeconds,
                  double granularitySeconds) {
        return runLoop_.runUntil(condition, timeLimitSeconds, granularitySeconds);
    }
    void step() { runLoop_.step(); }
    void stepHoldingInterrupts() { runLoop_.stepHoldingInterrupts(); }
    void requestStop() { runLoop_.requestStop(); }
    void setStopOnReset(bool stop) { runLoop_.setStopOnReset(stop); }
    int addHook(std::uint32_t address, std::function<void()> callback) {
        return runLoop_.addHook(address, std::move(callback));
    }
    void removeHook(int id) { runLoop_.removeHook(id); }
    bool stoppedForGood() { return runLoop_.stoppedForGood(); }

    // --- inputs (inputs.h) ---
    void at(double seconds, std::function<void()> action, std::string_view name = "action") {
        inputs_.at(seconds, std::move(action), name);
    }
    void pressKey(unsigned key, double at, double hold) { inputs_.pressKey(key, at, hold); }
    void pressButton(Button button, double at, double hold) {
        inputs_.pressButton(button, at, hold);
    }
    void setKeyDown(unsigned key, bool down) { inputs_.setKeyDown(key, down); }
    void setButtonDown(Button button, bool down) { inputs_.setButtonDown(button, down); }
    void setAdcInput(unsigned channel, std::uint32_t level, double at) {
        inputs_.setAdcInput(channel, level, at);
    }
    void consoleInput(std::string_view bytes, double at) { inputs_.consoleInput(bytes, at); }

    // --- outputs (outputs.h); each listener listens while its Subscription lives ---
    const std::string& console() const { return outputs_.consoleText(); }
    void clearConsole() { outputs_.clearConsole(); }
    [[nodiscard]] Subscription onConsole(std::function<void(char)> listener) {
        return outputs_.console.connect(std::move(listener));
    }
    // What UART1 sends (the board's second serial port), and a listener for each character.
    const std::string& console1() const { return outputs_.console1Text(); }
    [[nodiscard]] Subscription onConsole1(std::function<void(char)> listener) {
        return outputs_.console1.connect(std::move(listener));
    }
    const std::vector<DeviceEvent>& events() const { return outputs_.events(); }
    [[nodiscard]] Subscription onEvent(std::function<void(const DeviceEvent&)> listener) {
        return outputs_.event.connect(std::move(listener));
    }
    [[nodiscard]] Subscription onBootHandler(
        std::function<void(const BootHandlerReport&)> listener) {
        return outputs_.bootHandler.connect(std::move(listener));
    }
    const std::optional<BootHandlerReport>& lastBootHandler() const {
        return outputs_.lastBootHandler();
    }
    unsigned watchdogResets() const { return outputs_.watchdogResets(); }
    [[nodiscard]] Subscription onException(
        std::function<void(cpu::Exception, std::uint32_t address)> listener) {
        return outputs_.exception.connect(std::move(listener));
    }

    std::uint8_t segsLatch() const { return hardware_.segs().latch(); }
    std::array<bool, 2> ledsLit() const { return hardware_.leds().lit(); }
    bool displayOn() const { return outputs_.displayOn(); }
    PanelFrame panel() { return outputs_.panel(); }

    // --- snapshots ---
    // Saves or restores the whole board: the CPU, every device, memory, board time and the
    // scheduled events, the scripted inputs still to come, the console and device history.
    // Not part of it: hooks, watches, listeners and the actions given to at() (they belong
    // to whoever set them). Restoring needs a board built with the same options; the image
    // may be loaded first for its symbols (memory is overwritten). Between run operations.
    void state(StateArchive& archive);

    // --- diagnostics ---
    // Where the board's diagnostic lines go (default: standard error). Device models report
    // what they do not model; the board reports the first ten accesses nothing answers and
    // every boot-firmware default handler, each line starting with the board time.
    void setDiagnostics(DiagnosticSink sink) { outputs_.setDiagnostics(std::move(sink)); }
    void diagnose(std::string_view line) const { outputs_.diagnose(line); }

    double seconds() const { return clock().seconds(); }
    std::uint64_t cycles() const { return cpu().cycles(); }
    std::uint64_t instructions() const { return cpu().instructions(); }

private:
    Assembly hardware_;
    Outputs outputs_;
    Inputs inputs_;
    RunLoop runLoop_;

    Loader loader_;
    // What was loaded, in order, for powerCycle().
    struct LoadStep {
        enum class Kind { Elf, Raw, Album } kind;
        std::string path;
        std::uint32_t address;
    };
    std::vector<LoadStep> loads_;
    std::unique_ptr<ElfFile> image_;
};

}  // namespace emu::board
