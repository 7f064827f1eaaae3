/*
 * Turns what the hardware models do into things a watcher can read: console text, a timed event
 * history, diagnostic lines and a picture of the panel. The constructor hangs callbacks on the
 * assembly's devices, and most of them end in record(), which stores an entry and then announces
 * it. The latch and display paths remember the last state, so that a repeat adds no entry. The
 * callbacks capture this object's address, so it must stay alive for as long as the hardware can
 * call them.
 */
#include "board/outputs.h"

#include <algorithm>
#include <cstdio>

#include "board/assembly.h"
#include "common/hex.h"
#include "soc/device.h"
#include "soc/gpio.h"
#include "soc/lcd_controller.h"
#include "soc/uart.h"

namespace emu::board {

namespace {

// Accesses nothing answers reported as diagnostics (all are recorded as events).
constexpr unsigned kReportedAborts = 10;

}  // namespace

Outputs::Outputs(Assembly& hardware) : hardware_(hardware) {
    // Every device model's diagnostics go where the board's go.
    for (soc::Device* device : hardware.devices()) {
        device->setLogger(
            [this](std::string_view line) { diagnose(timeStamp() + std::string(line)); });
    }
    hardware.cpu().onException(
        [this](cpu::Exception kind, std::uint32_t address) { exception(kind, address); });
    bus::MemoryMap& memory = hardware.memory();
    memory.onUnanswered([this](const bus::MemoryMap::Unanswered& access) {
        const std::string state = std::string(bus::accessTypeName(access.type)) + " " +
                                  hex(access.address) + " " + hex(access.pc);
        record("abort", state);
        // The test uses the count before the increment: 0 to 9 print a line, and the eleventh
        // abort, seeing 10, is silent. The count is part of historyState(), so a restored run goes
        // on from the saved number.
        if (reportedAborts_++ < kReportedAborts)
            diagnose(timeStamp() + "nothing answers the " + state +
                     " (access, address, instruction)");
    });
    memory.onIgnoredWrite([this](std::uint32_t address, std::uint32_t pc) {
        record("flash", "write " + hex(address) + " " + hex(pc));
    });
    hardware.uart1().onTransmit([this](std::uint8_t byte) {
        const char c = static_cast<char>(byte);
        // The character is stored before the signal fires, so a listener that reads the text
        // already finds it there.
        console1_.push_back(c);
        console1(c);
    });
    hardware.uart0().onTransmit([this](std::uint8_t byte) {
        const char c = static_cast<char>(byte);
        console_.push_back(c);
        console(c);
    });
    hardware.gpio().onOutputChange([this](char port) {
        // Other ports stop at the first test, so update() is not called for them.
        if (port == 'B' && hardware_.leds().update()) recordLeds();
    });
    hardware.segs().onWrite([this](std::uint8_t latch) {
        // Without segsSeen_ a first write of 0 would be lost, because lastSegs_ starts at 0.
        // Writes of 0x00, 0x00 and 0x7F give two entries.
        if (segsSeen_ && latch == lastSegs_) return;
        segsSeen_ = true;
        lastSegs_ = latch;
        record("segs", hex(latch, 2));
    });
    hardware.onLcdWrite([this] { checkDisplay(); });
}

void Outputs::diagnose(std::string_view line) const {
    if (diagnostics_) {
        diagnostics_(line);
    } else {
        // A string view need not end in a null character, so the precision bounds what is printed.
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
}

std::string Outputs::timeStamp() const {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f s: ", hardware_.clock().seconds());
    return text;
}

void Outputs::record(std::string device, std::string state) {
    // Listeners get a reference into the vector, which the next append may move; one that keeps
    // the entry must copy it.
    events_.push_back({hardware_.clock().seconds(), std::move(device), std::move(state)});
    event(events_.back());
}

void Outputs::recordLeds() {
    const auto lit = hardware_.leds().lit();
    // The first LED lit and the second dark gives "1 0".
    record("leds", std::string(lit[0] ? "1" : "0") + " " + (lit[1] ? "1" : "0"));
}

void Outputs::afterChipReset() {
    if (hardware_.leds().update()) recordLeds();
    checkDisplay();
}

void Outputs::checkDisplay() {
    const bool on = hardware_.lcd().displayOn();
    // The remembered state starts as off, so a display that is off from the start adds nothing.
    if (on == displayWasOn_) return;
    displayWasOn_ = on;
    record("lcd", on ? "on" : "off");
}

void Outputs::watchdogReset() {
    // Counted before the event goes out, so that a listener asking for watchdogResets() sees this
    // reset included.
    ++watchdogResets_;
    record("reset", "watchdog");
}

void Outputs::bootHandlerEntered(const BootHandlerReport& report) {
    // Kept first, so that listeners of both the event and the boot handler signal can already read
    // lastBootHandler().
    lastBootHandler_ = report;
    record("boot", report.name + " " + hex(report.address));
    diagnose(timeStamp() + "boot firmware default handler entered: " + report.name + " at " +
             hex(report.address));
    bootHandler(report);
}

bool Outputs::displayOn() const {
    return hardware_.lcd().displayOn();
}

PanelFrame Outputs::panel() {
    // The panel is 320x240 whatever the controller is programmed for: a smaller picture
    // leaves the rest white, a larger one is cut off.
    PanelFrame panel;
    // Starts all white, which is also the answer when the display is off.
    panel.grey.assign(std::size_t{panel.width} * panel.height, 0);
    soc::LcdController& lcd = hardware_.lcd();
    if (!lcd.displayOn()) return panel;
    const soc::LcdController::Frame frame = lcd.frame();
    const unsigned width = std::min(frame.width, panel.width);
    const unsigned height = std::min(frame.height, panel.height);
    // A frame with fewer pixels than its dimensions claim leaves the panel white, since the row
    // copy would read past its end.
    if (frame.grey.size() < std::size_t{frame.width} * frame.height) return panel;
    for (unsigned y = 0; y < height; ++y) {
        // Source rows are a frame width apart and target rows a panel width. For a 640x480 frame,
        // row 1 is read from offset 640 and written at 320, which keeps the top left quarter.
        std::copy_n(frame.grey.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * frame.width),
                    width,
                    panel.grey.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * panel.width));
    }
    return panel;
}

void Outputs::consoleState(StateArchive& archive) {
    archive.text("console", console_);
    archive.text("console1", console1_);
}

void Outputs::historyState(StateArchive& archive) {
    std::uint64_t count = events_.size();
    archive.field("deviceEvents", count);
    // When saving, the count is unchanged and this does nothing; when restoring, it makes room for
    // the entries that the loop then fills in.
    events_.resize(static_cast<std::size_t>(count));
    for (DeviceEvent& entry : events_) {
        archive.field("time", entry.time);
        archive.text("device", entry.device);
        archive.text("state", entry.state);
    }
    // The remembered states travel with the history, so that a restored board does not record an
    // unchanged latch or display as new.
    archive.field("displayWasOn", displayWasOn_);
    archive.field("segsSeen", segsSeen_);
    archive.field("lastSegs", lastSegs_);
    archive.field("watchdogResets", watchdogResets_);
    archive.field("reportedAborts", reportedAborts_);
}

}  // namespace emu::board
