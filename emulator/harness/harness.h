// The test harness: a fresh emulated board with a firmware image loaded, driven from a
// test. It can call any firmware function by name, read and write memory and device
// registers, hook a function's entry or an address, watch bus accesses, advance board time,
// drive the keypad, the buttons and the console at chosen board times, and read what a
// user or a device would see: console text, the latch/LED/display history, the panel.
//
// Every Firmware owns its own board: several can live in one process.
//
// Board time only passes inside the run operations (boot, call, runFor, runUntil...), and
// the same image with the same inputs gives the same console, events, panel and cycle
// counts every time. The watchdog runs from power-on until the image stops it (the
// slideshow's first act); a test that calls functions without running sys_init for more
// than about 8 board seconds should write WTCON (0x01D30000) := 0 first, or the board
// resets (call() then throws).
//
// A boot-firmware default handler (an exception or interrupt whose slot still holds the
// boot firmware's handler) prints "*** boot firmware: unhandled NAME at 0xADDRESS" on the
// console and stops the processor in a loop; call() throws then, the other run operations
// let board time go on.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "board/device_event.h"
#include "board/entry_mode.h"
#include "board/push_buttons.h"

namespace emu::board {
class Board;
}
namespace emu::cpu {
class Arm7tdmi;
}

namespace emu::harness {

// Processor mode in which the boot firmware enters `main`.
using board::EntryMode;

// A run did not reach what it waited for within its board-time limit, or a call faulted.
class HarnessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One line of the device history, as the runner's --events prints it:
// time in board seconds, device ("segs", "leds", "lcd", "abort", ...), state ("0xc0", "1 0", "on").
using board::DeviceEvent;

using board::Button;

// A board state that tests start from: the whole board (what a snapshot file holds, kept in
// memory) and the diagnostic lines the harness had collected by then.
struct StartPoint {
    std::string board;
    std::string diagnostics;
};

struct FirmwareOptions {
    std::string elf{};       // empty: the slideshow image of this build
    bool loadAlbum = false;  // load an album directory (manifest album.txt)
    std::string albumDir{};  // empty with loadAlbum: the project's default album
    std::vector<std::pair<std::string, std::uint32_t>> rawFiles{};  // extra files at addresses
    EntryMode entryMode = EntryMode::Svc;
    bool keyBounce = false;           // contact bounce on keys and buttons:
    double bounceMilliseconds = 5.0;  //   within this time of each press and release
    std::uint64_t bounceSeed = 1;     //   in the pattern this seed gives
    // Waiting loops fast-forwarded (the same results, sooner). The environment variable
    // S3CEV40_FAST_FORWARD=off turns it off for every board (to time the suite without it).
    bool fastForward = true;
    // Hot code translated into host code (the same results, sooner). The environment
    // variable S3CEV40_JIT=off turns it off for every board (to run the suite interpreted).
    bool jit = true;
};

class Firmware;

// Brings `firmware` to the point that `bringUp` takes a board to from power-on. Where the
// environment variable S3CEV40_START_POINTS names a directory (the test command sets it and
// empties it before each run), the start-up runs once per `name` and options: the first
// test runs `bringUp` and leaves the board's state there, and later ones (in any process)
// start from that state instead. Without the variable every call runs `bringUp`. `bringUp`
// reports a failed start-up by throwing (nothing is kept then). Tests of the start-up itself
// run it from power-on and do not use this.
void startAfter(std::string_view name, Firmware& firmware,
                const std::function<void(Firmware&)>& bringUp);

class Firmware {
public:
    explicit Firmware(FirmwareOptions options = {});
    ~Firmware();
    Firmware(const Firmware&) = delete;
    Firmware& operator=(const Firmware&) = delete;

    // Paths of this build's images (from the build system).
    static std::string slideshowImage();                  // firmware/proyecto/proyecto.elf
    static std::string testImage(std::string_view name);  // a small test image by name
    static std::string defaultAlbum();                    // assets/album

    // --- symbols ---------------------------------------------------------------------
    // Address of a symbol: a plain name ("main", "lcd_buffer"), a mangled C++ name, or a
    // demangled function name without its parameters ("lcd_putpixel"). Throws HarnessError.
    std::uint32_t symbol(std::string_view name) const;
    std::optional<std::uint32_t> findSymbol(std::string_view name) const;
    std::uint32_t symbolSize(std::string_view name) const;

    // --- running ---------------------------------------------------------------------
    // From power-on: the boot firmware runs and enters `main`; stops at main's first
    // instruction (PC = main, the entry mode's stack pointer at its top, IRQ and FIQ
    // disabled). Done lazily by every other run operation if not done yet. Calling it again
    // resets the chip (memory keeps its contents) and boots again.
    void boot();
    // Calls a firmware function with up to four word arguments (r0-r3; the unused ones are
    // zeroed) in the processor's current mode (supervisor after boot), on the current stack,
    // and returns r0 when it returns. LR is set to a return trap in the boot firmware; the
    // PC is left at that trap afterwards and nothing else is restored. Interrupts may be
    // taken meanwhile (as the CPSR allows). Throws HarnessError when it has not returned
    // after `timeoutSeconds` of board time, when a boot-firmware default exception handler
    // is entered, or when the watchdog resets the board. Not callable from a hook.
    std::uint32_t call(std::string_view function, std::initializer_list<std::uint32_t> args = {},
                       double timeoutSeconds = 30.0);
    std::uint32_t callAddress(std::uint32_t address, std::initializer_list<std::uint32_t> args = {},
                              double timeoutSeconds = 30.0);
    // Runs for this much board time.
    void runFor(double seconds);
    // Runs until board time `seconds` (absolute).
    void runUntilTime(double seconds);
    // Runs until the PC reaches the address or symbol (the instruction where the run starts
    // does not count, so that a loop can step from one hit to the next); false on time-out.
    bool runUntil(std::uint32_t address, double timeoutSeconds);
    bool runUntilSymbol(std::string_view name, double timeoutSeconds);
    // Runs until the console output contains `text` (searching all output so far).
    bool runUntilConsole(std::string_view text, double timeoutSeconds);
    // Runs until `predicate` holds, checked after every executed chunk (at least every
    // `granularitySeconds` of board time).
    bool runUntilCondition(const std::function<bool()>& predicate, double timeoutSeconds,
                           double granularitySeconds = 0.001);

    // Calls `callback` every time execution reaches the address or a function's entry
    // (before the instruction executes). Returns an id for removeHook. The callback may read
    // and write memory and registers and add or remove hooks, but not run the board.
    int onAddress(std::uint32_t address, std::function<void()> callback);
    int onEntry(std::string_view function, std::function<void()> callback);
    void removeHook(int id);

    // Bus watches (slower: fast RAM paths are off inside watched ranges). `pc` is the
    // address of the instruction that made the access (or of the DMA master: 0xFFFFFFFF).
    using AccessCallback = std::function<void(std::uint32_t address, unsigned size,
                                              std::uint32_t value, std::uint32_t pc)>;
    int watchWrites(std::uint32_t begin, std::uint32_t end, AccessCallback callback);
    int watchReads(std::uint32_t begin, std::uint32_t end, AccessCallback callback);
    void removeWatch(int id);

    // --- start points ----------------------------------------------------------------
    const FirmwareOptions& options() const;
    // The board as it is now, to start other Firmwares from (between run operations).
    StartPoint startPoint();
    // This Firmware's board put back to `point`, taken from a Firmware built with the same
    // options: board time, CPU, devices, memory, scheduled events and inputs, console and
    // device history as they were there. Hooks and watches set on this Firmware stay.
    // Throws HarnessError when the point does not fit this board.
    void startFrom(const StartPoint& point);

    // --- time ------------------------------------------------------------------------
    double seconds() const;        // board time
    std::uint64_t cycles() const;  // CPU cycles since power-on
    std::uint64_t instructions() const;
    std::uint32_t mclk() const;  // current MCLK in Hz

    // --- memory and registers ----------------------------------------------------------
    // Reads and writes through the system bus (device registers included) without
    // advancing time. Throws HarnessError where nothing answers.
    std::uint32_t read32(std::uint32_t address);
    std::uint16_t read16(std::uint32_t address);
    std::uint8_t read8(std::uint32_t address);
    void write32(std::uint32_t address, std::uint32_t value);
    void write16(std::uint32_t address, std::uint16_t value);
    void write8(std::uint32_t address, std::uint8_t value);
    std::vector<std::uint8_t> readBytes(std::uint32_t address, std::size_t count);
    void writeBytes(std::uint32_t address, std::span<const std::uint8_t> bytes);
    std::string readString(std::uint32_t address, std::size_t maxLength = 4096);

    std::uint32_t reg(unsigned n) const;  // r0-r15 of the current mode
    void setReg(unsigned n, std::uint32_t value);
    std::uint32_t cpsr() const;
    void setCpsr(std::uint32_t value);  // switches banks as MSR would
    // Banked registers: mode is the mode field value (0x10 usr, 0x11 fiq, 0x12 irq, ...).
    std::uint32_t bankedReg(std::uint32_t mode, unsigned n) const;
    std::uint32_t spsr(std::uint32_t mode) const;

    // --- inputs (at board time `at` seconds, absolute; `at` <= now means now) -------------
    void pressKey(unsigned key, double at, double hold = 0.1);  // key 0..15 (0-9, A-F)
    void pressButton(Button button, double at, double hold = 0.1);
    void setKeyDown(unsigned key, bool down);  // immediately, no release scheduled
    void setButtonDown(Button button, bool down);
    // A/D converter input `channel` (0-7) at `level` (0-1023) from board time `at` on.
    void setAdcInput(unsigned channel, std::uint32_t level, double at);
    // UART0 receives `bytes` from board time `at` on, one character time apart; a character
    // is held back while the receiver is off or full (flow control), never lost.
    void consoleInput(std::string_view bytes, double at = 0.0);

    // --- outputs -------------------------------------------------------------------------
    const std::string& console() const;   // everything UART0 sent
    const std::string& console1() const;  // everything UART1 sent
    void clearConsole();
    // Latch ("segs 0xNN", on change), LEDs ("leds A B", 1 = lit), display ("lcd on|off"),
    // accesses nothing answers ("abort KIND 0xADDRESS 0xPC"), ignored flash writes ("flash
    // write 0xADDRESS 0xPC"), watchdog resets ("reset watchdog"), boot-firmware default
    // handlers ("boot NAME 0xADDRESS").
    const std::vector<DeviceEvent>& events() const;
    // The board's diagnostic lines so far (what a device model does not model, accesses
    // nothing answers, boot-firmware default handlers), each ending in '\n'; the runner
    // prints the same lines on standard error.
    const std::string& diagnostics() const;
    std::uint8_t segsLatch() const;    // the last byte written at SEGS
    std::array<bool, 2> leds() const;  // PB9, PB10 lit
    bool displayOn() const;            // the LCD controller is producing frames
    // The panel as the LCD controller shows it now: 320x240 grey levels 0 (white)..15 (black),
    // row-major; all white while the display is off.
    std::vector<std::uint8_t> panel();
    void savePanelPng(const std::string& path);  // the runner's screenshot format

    emu::board::Board& board();
    emu::cpu::Arm7tdmi& cpu();

private:
    friend void startAfter(std::string_view, Firmware&, const std::function<void(Firmware&)>&);
    void restore(std::string_view board, std::string_view diagnostics);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace emu::harness
