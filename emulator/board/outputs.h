// What the board shows to whoever watches it: the text the two UARTs send, the device
// history (latch, LEDs, display, aborts, ignored flash writes, resets, keys, boot-firmware
// default handlers), the panel, the diagnostic lines, and the signals that announce each of
// them as it happens (board/signal.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/device_event.h"
#include "board/panel.h"
#include "board/signal.h"
#include "common/state_archive.h"
#include "cpu/arm7tdmi.h"

namespace emu::board {

class Assembly;

// Receives one line of diagnostic text (no trailing newline): what a device model does not
// model, accesses nothing answers, boot-firmware default handlers.
using DiagnosticSink = std::function<void(std::string_view line)>;

// What a boot-firmware default handler reported before it stopped.
struct BootHandlerReport {
    unsigned kind;  // slot number 0..33 (8 + source bit for sources), 34 return from entry, 35 bad
                    // vector
    std::string name;       // "data abort", "interrupt TIMER0", ...
    std::uint32_t address;  // the instruction concerned
    std::uint32_t linkRegister;
    double time;
};

class Outputs {
public:
    // Connects to the hardware's outputs: the UARTs, the memory map's unanswered accesses
    // and ignored writes, the pins of the LEDs, the latch, the display switch, the CPU's
    // exceptions and every device model's diagnostics.
    explicit Outputs(Assembly& hardware);
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;

    // Every character UART0 sends; UART1's likewise.
    Signal<char> console;
    Signal<char> console1;
    // Every entry of the device history as it is recorded.
    Signal<const DeviceEvent&> event;
    Signal<const BootHandlerReport&> bootHandler;
    // Every exception the CPU takes, with its kind and the address of the instruction
    // concerned, before the entry (the CPU's state is still the interrupted code's).
    Signal<cpu::Exception, std::uint32_t> exception;

    const std::string& consoleText() const { return console_; }
    void clearConsole() { console_.clear(); }
    const std::string& console1Text() const { return console1_; }
    const std::vector<DeviceEvent>& events() const { return events_; }
    const std::optional<BootHandlerReport>& lastBootHandler() const { return lastBootHandler_; }
    unsigned watchdogResets() const { return watchdogResets_; }

    bool displayOn() const;
    PanelFrame panel();

    void setDiagnostics(DiagnosticSink sink) { diagnostics_ = std::move(sink); }
    void diagnose(std::string_view line) const;
    std::string timeStamp() const;  // "0.073538 s: "

    // Appends to the device history and announces it.
    void record(std::string device, std::string state);
    // After a chip reset: the LEDs and the display as the reset left them.
    void afterChipReset();
    void watchdogReset();
    // A boot-firmware default handler stopped: recorded, diagnosed and announced.
    void bootHandlerEntered(const BootHandlerReport& report);

    // The board's text outputs; the device history and what the recording remembers (two
    // pieces of a snapshot, which interleaves them with the other parts' fields).
    void consoleState(StateArchive& archive);
    void historyState(StateArchive& archive);

private:
    void checkDisplay();
    void recordLeds();

    Assembly& hardware_;
    DiagnosticSink diagnostics_;
    unsigned reportedAborts_ = 0;
    std::string console_;
    std::string console1_;
    std::vector<DeviceEvent> events_;
    std::optional<BootHandlerReport> lastBootHandler_;
    bool displayWasOn_ = false;
    bool segsSeen_ = false;
    std::uint8_t lastSegs_ = 0;
    unsigned watchdogResets_ = 0;
};

}  // namespace emu::board
