// The emulated S3CEV40 board: an S3C44B0X (ARM7TDMI core and the chip's peripherals) with
// 2 MB of flash holding our boot firmware, 8 MB of SDRAM, the seven-segment latch, the
// keypad, the push-buttons, the LEDs and the LCD panel, all on one board clock.
//
// Board time is the CPU's cycle count at MCLK; every device schedules its future on the
// clock's event queue and the CPU runs until the next event. Nothing here reads the host's
// clock: the same image and the same inputs give the same console, frames and cycle counts.
// A Board holds no global state; several can live in one process.
//
// Memory map (wait states per access, non-sequential/sequential):
//   0x00000000-0x001FFFFF  flash, boot firmware, read-only      4/4
//   0x01C00000-0x01FFFFFF  chip registers (blocks as decoded)   1/1
//   0x02140000             seven-segment latch, write-only byte 3/3
//   0x06000000-0x0600001F  keypad rows, read-only bytes         3/3
//   0x0C000000-0x0C7FFFFF  SDRAM                                3/1
// Everything else is not answered: the CPU takes an abort and the board records an "abort"
// event with the address and the accessing instruction.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/boot_info.h"
#include "board/device_event.h"
#include "board/elf_file.h"
#include "board/entry_mode.h"
#include "board/keypad.h"
#include "board/leds.h"
#include "board/loader.h"
#include "board/panel.h"
#include "board/push_buttons.h"
#include "board/seven_segment.h"
#include "bus/clock.h"
#include "bus/memory_map.h"
#include "cpu/arm7tdmi.h"

namespace emu::soc {
class Device;
class InterruptController;
class ClockPower;
class Watchdog;
class Gpio;
class PwmTimers;
class Uart;
class Zdma;
class Rtc;
class Iic;
class Sio;
class Bdma;
class Iis;
class Adc;
class LcdController;
class RegisterFile;
}  // namespace emu::soc

namespace emu::board {

// Contact bounce of the keys and buttons: after each press and each release the contact
// breaks and makes again at random instants within `milliseconds`, then stays. The instants
// come from a generator seeded with `seed`, so the same inputs bounce the same way every run.
struct ContactBounce {
    // A typical tactile switch settles within 5 ms (the figure its makers give).
    static constexpr double kTypicalMilliseconds = 5.0;
    double milliseconds = kTypicalMilliseconds;
    std::uint64_t seed = 1;
};

struct BoardOptions {
    EntryMode entryMode = EntryMode::Svc;
    std::optional<ContactBounce> contactBounce;  // none: contacts close and open cleanly
    // For tests of loading tools only: a bad SDRAM cell at this address, whose bit 0 reads
    // back inverted (for the CPU, DMA and the debugger alike).
    std::optional<std::uint32_t> badSdramCell;
    // Waiting loops advance in one step to their end or the next event, with every result
    // the same as executing them (cpu/wait_loops.h).
    bool fastForward = true;
};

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

class Board {
public:
    static constexpr std::uint32_t kFlashBase = 0x00000000;
    static constexpr std::uint32_t kFlashSize = 2u << 20;
    static constexpr std::uint32_t kSdramBase = 0x0C000000;
    static constexpr std::uint32_t kSdramSize = 8u << 20;
    static constexpr std::uint32_t kCrystalHz = 8'000'000;
    static constexpr std::uint32_t kMemoryControllerBase = 0x01C80000;  // BWSCON .. MRSRB7

    // Why a run operation returned.
    enum class Stop {
        Time,         // the time limit was reached
        Reached,      // the address or condition it waited for
        BootHandler,  // a boot-firmware default handler reported (see lastBootHandler())
        Requested,    // requestStop() was called
        Reset,        // the watchdog reset the board (run operations that forbid it)
    };

    explicit Board(BoardOptions options = {});
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // --- parts ---
    cpu::Arm7tdmi& cpu() { return *cpu_; }
    const cpu::Arm7tdmi& cpu() const { return *cpu_; }
    bus::Clock& clock() { return clock_; }
    const bus::Clock& clock() const { return clock_; }
    bus::MemoryMap& memory() { return memory_; }
    soc::InterruptController& interrupts() { return *interrupts_; }
    soc::ClockPower& clockPower() { return *clockPower_; }
    soc::Gpio& gpio() { return *gpio_; }
    soc::Uart& uart0() { return *uart0_; }
    soc::Uart& uart1() { return *uart1_; }
    soc::Rtc& rtc() { return *rtc_; }
    soc::Iic& iic() { return *iic_; }  // attach IIC devices here
    soc::Sio& sio() { return *sio_; }  // set the SIO line's peer here
    soc::Iis& iis() { return *iis_; }  // the audio codec's sink and source
    soc::Adc& adc() { return *adc_; }
    soc::LcdController& lcd() { return *lcd_; }
    SevenSegment& segs() { return segs_; }
    Keypad& keypad() { return keypad_; }
    PushButtons& buttons() { return buttons_; }
    const Leds& leds() const { return leds_; }
    std::vector<std::uint8_t>& sdram() { return sdram_; }
    // Every chip device model with the address its registers start at, in address order
    // (what debuggers and the register reference reach the devices through).
    struct MappedDevice {
        std::uint32_t base;
        soc::Device* device;
    };
    const std::vector<MappedDevice>& devices() const { return mappedDevices_; }

    // --- loading (before or after reset; SDRAM keeps its contents over resets) ---
    // The image's symbols stay available through image().
    const ElfFile& loadElf(const std::string& path);
    void loadRaw(const std::string& path, std::uint32_t address);
    // Returns the loader's warning about empty slots, if any.
    std::optional<std::string> loadAlbum(const std::string& directory);
    const ElfFile* image() const { return image_.get(); }
    void setEntryMode(EntryMode mode);
    void setEntryAddress(std::uint32_t address);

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
    std::vector<std::uint32_t> memoryControllerValues() const;
    // The board switched off and on again: SDRAM cleared, everything loaded so far (image,
    // raw files, album) read from its file and loaded again (a rebuilt image is picked up),
    // then reset(). Board time, hooks and breakpoints go on. Throws LoadError when a file
    // can no longer be loaded.
    void powerCycle();

    // --- addresses the boot firmware publishes ---
    std::uint32_t entryAddress() const;
    std::uint32_t callReturnTrap() const { return callReturnTrap_; }
    std::uint32_t bootHandlerStop() const { return bootHandlerStop_; }

    // --- running ---
    // Every run operation runs the event queue and the CPU until its limit; each returns
    // early when a boot handler reports or requestStop() is called.
    Stop runUntilCycle(bus::Cycles limit);
    Stop runUntilTime(double seconds);
    Stop runFor(double seconds) { return runUntilTime(clock_.seconds() + seconds); }
    // Until the next instruction to execute is at `address` (not the one where it starts).
    Stop runToAddress(std::uint32_t address, double timeLimitSeconds);
    // Until `condition` holds, checked at least every `granularitySeconds` of board time and
    // after every hook.
    Stop runUntil(const std::function<bool()>& condition, double timeLimitSeconds,
                  double granularitySeconds);
    // One instruction (events due are run first).
    void step();
    // One instruction that takes no interrupt: pending ones wait for the next run (a
    // debugger's single step).
    void stepHoldingInterrupts();
    // Ends the current run operation after the current instruction (from any callback).
    void requestStop();
    // Runs stop with Stop::Reset when the watchdog resets the board (the reset is done).
    void setStopOnReset(bool stop) { stopOnReset_ = stop; }

    // Calls `callback` whenever execution reaches `address`, before that instruction runs.
    int addHook(std::uint32_t address, std::function<void()> callback);
    void removeHook(int id);

    // Runs `action` at board time `seconds` (now if that has passed), as an event named
    // `name` on the board's clock.
    void at(double seconds, std::function<void()> action, std::string_view name = "action");

    // --- inputs ---
    void pressKey(unsigned key, double at, double hold);
    void pressButton(Button button, double at, double hold);
    // A contact closes or opens now (bouncing as scripted presses do under contactBounce).
    void setKeyDown(unsigned key, bool down);
    void setButtonDown(Button button, bool down);
    // A/D converter input `channel` (0-7) at `level` (0-1023) from board time `at` on.
    void setAdcInput(unsigned channel, std::uint32_t level, double at);
    // UART0 receives `bytes` from board time `at` on, one character time after another. A
    // character is held back while the receiver is off or full (flow control), never lost.
    void consoleInput(std::string_view bytes, double at);

    // --- outputs ---
    const std::string& console() const { return console_; }
    void clearConsole() { console_.clear(); }
    // Called with every character UART0 sends; returns an id for removeConsoleListener.
    int onConsole(std::function<void(char)> listener) {
        consoleListeners_.emplace(nextListenerId_, std::move(listener));
        return nextListenerId_++;
    }
    void removeConsoleListener(int id) { consoleListeners_.erase(id); }
    // What UART1 sends (the board's second serial port), and a listener for each character.
    const std::string& console1() const { return console1_; }
    void onConsole1(std::function<void(char)> listener) { console1Listener_ = std::move(listener); }
    const std::vector<DeviceEvent>& events() const { return events_; }
    void onEvent(std::function<void(const DeviceEvent&)> listener) {
        eventListeners_.push_back(std::move(listener));
    }
    void onBootHandler(std::function<void(const BootHandlerReport&)> listener) {
        bootListeners_.push_back(std::move(listener));
    }
    const std::optional<BootHandlerReport>& lastBootHandler() const { return lastBootHandler_; }
    unsigned watchdogResets() const { return watchdogResets_; }
    // Called on every exception the CPU takes, with its kind and the address of the
    // instruction concerned, before the entry (the CPU's state is still the interrupted
    // code's). Returns an id for removeExceptionListener.
    int onException(std::function<void(cpu::Exception, std::uint32_t address)> listener);
    void removeExceptionListener(int id) { exceptionListeners_.erase(id); }

    // Nothing the board does can change what the CPU does any more: it sits in a branch to
    // itself with IRQ and FIQ masked, and no watchdog is armed to reset it. Only a debugger
    // (or a reset) can move it on.
    bool stoppedForGood();

    std::uint8_t segsLatch() const { return segs_.latch(); }
    std::array<bool, 2> ledsLit() const { return leds_.lit(); }
    bool displayOn() const;
    PanelFrame panel();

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
    void setDiagnostics(DiagnosticSink sink) { diagnostics_ = std::move(sink); }
    void diagnose(std::string_view line) const;

    double seconds() const { return clock_.seconds(); }
    std::uint64_t cycles() const { return cpu_->cycles(); }
    std::uint64_t instructions() const { return cpu_->instructions(); }

private:
    class MasterPort;
    class ObservedBlock;
    struct Hook {
        int id;
        std::uint32_t address;
        std::function<void()> callback;
    };
    struct TimedAction {
        std::unique_ptr<bus::Event> event;
        std::function<void()> action;
    };

    void wire();
    void mapDevices();
    void record(std::string device, std::string state);
    std::string timeStamp() const;  // "0.073538 s: "
    void afterChipReset();
    void checkDisplay();
    void applyPendingReset();

    // Run loop: until `limitSeconds` (infinity = none), or `targetAddress`, or `condition`.
    Stop run(double limitSeconds, std::optional<std::uint32_t> targetAddress,
             const std::function<bool()>* condition, double granularitySeconds);
    // Handles hooks and the boot-handler stop at the current PC; true when the run must stop.
    bool handleBreakpoints(Stop& reason);
    void addBreakpointReference(std::uint32_t address);
    void removeBreakpointReference(std::uint32_t address);

    void runTimedAction(std::uint64_t id);
    void dropFinishedActions();
    void deliverConsoleInput();
    double nextBounceFraction();
    // The "key" and "button" events: a person's press or release (bounces are not listed).
    void recordKey(unsigned key, bool down);
    void recordButton(Button button, bool down);
    // A scripted change of a key's or button's contact: plain data, so that a snapshot can
    // keep the ones still to come.
    static constexpr unsigned kLeftButton = 16;  // `key` values beyond the keypad's 0..15
    static constexpr unsigned kRightButton = 17;
    struct Contact {
        unsigned key;
        bool closed;
        bool bounces;  // a press or release that bounces (when bouncing is on), not a bounce
        double when;   // the press or release the bounce belongs to
    };
    struct ScheduledContact {
        Contact contact;
        std::unique_ptr<bus::Event> event;
    };
    void scheduleContact(Contact contact, double when);
    void applyContact(std::uint64_t id);
    void applyContact(const Contact& contact);

    BoardOptions options_;
    std::uint64_t bounceGenerator_ = 0;  // state of the contact-bounce generator
    std::vector<std::uint8_t> flash_;
    std::vector<std::uint8_t> sdram_;
    bus::Clock clock_;
    bus::MemoryMap memory_;
    std::unique_ptr<cpu::Arm7tdmi> cpu_;
    std::unique_ptr<MasterPort> masterPort_;
    std::unique_ptr<soc::InterruptController> interrupts_;
    std::unique_ptr<soc::ClockPower> clockPower_;
    std::unique_ptr<soc::Watchdog> watchdog_;
    std::unique_ptr<soc::Gpio> gpio_;
    std::unique_ptr<soc::PwmTimers> timers_;
    std::unique_ptr<soc::Uart> uart0_;
    std::unique_ptr<soc::Uart> uart1_;
    std::unique_ptr<soc::Rtc> rtc_;
    std::unique_ptr<soc::Iic> iic_;
    std::unique_ptr<soc::Sio> sio_;
    std::unique_ptr<soc::Bdma> bdma0_;
    std::unique_ptr<soc::Bdma> bdma1_;
    std::unique_ptr<soc::Iis> iis_;
    std::unique_ptr<soc::Adc> adc_;
    std::unique_ptr<soc::Zdma> zdma0_;
    std::unique_ptr<soc::Zdma> zdma1_;
    std::unique_ptr<soc::LcdController> lcd_;
    std::unique_ptr<ObservedBlock> lcdObserved_;
    std::vector<std::unique_ptr<soc::RegisterFile>> registerFiles_;
    std::vector<bus::RegisterBlock*> chipBlocks_;  // everything a chip reset resets
    std::vector<soc::Device*> devices_;            // every chip device model
    std::vector<MappedDevice> mappedDevices_;
    SevenSegment segs_;
    Keypad keypad_;
    PushButtons buttons_;
    Leds leds_;

    Loader loader_;
    // What was loaded, in order, for powerCycle().
    struct LoadStep {
        enum class Kind { Elf, Raw, Album } kind;
        std::string path;
        std::uint32_t address;
    };
    std::vector<LoadStep> loads_;
    std::unique_ptr<ElfFile> image_;
    std::uint32_t callReturnTrap_ = 0;
    std::uint32_t bootHandlerStop_ = 0;
    std::uint32_t memconValues_ = 0;  // address of the boot firmware's table
    std::unique_ptr<bus::RegisterBlock> badCell_;

    DiagnosticSink diagnostics_;
    unsigned reportedAborts_ = 0;

    std::string console_;
    std::string console1_;
    std::function<void(char)> console1Listener_;
    std::map<int, std::function<void(char)>> consoleListeners_;
    int nextListenerId_ = 1;
    std::vector<DeviceEvent> events_;
    std::vector<std::function<void(const DeviceEvent&)>> eventListeners_;
    std::vector<std::function<void(const BootHandlerReport&)>> bootListeners_;
    std::optional<BootHandlerReport> lastBootHandler_;
    std::map<int, std::function<void(cpu::Exception, std::uint32_t)>> exceptionListeners_;
    bool displayWasOn_ = false;
    bool segsSeen_ = false;
    std::uint8_t lastSegs_ = 0;
    unsigned watchdogResets_ = 0;

    // Run state.
    bool running_ = false;
    bus::Cycles runLimit_ = 0;
    bool stopRequested_ = false;
    bool resetPending_ = false;
    bool stopOnReset_ = false;
    bool resetHappened_ = false;
    std::map<std::uint32_t, int> breakpointReferences_;
    // By id (the order in which hooks at one address run), and the ids at each address, so
    // that adding, removing and finding hooks stays cheap with tens of thousands of them.
    std::map<int, Hook> hooks_;
    std::multimap<std::uint32_t, int> hookIdsAt_;
    int nextHookId_ = 1;
    std::uint32_t handledPc_ = 0xFFFFFFFF;
    std::uint64_t handledInstructions_ = ~std::uint64_t{0};

    std::map<std::uint64_t, TimedAction> timedActions_;  // one-shot events, by id
    std::vector<std::uint64_t> finishedActions_;         // run, to be dropped
    std::uint64_t nextActionId_ = 1;

    // Console input still to deliver: runs of bytes, each with the board time before which
    // none of it may arrive (a byte of input costs a byte here).
    struct PendingInput {
        double earliest;
        std::string bytes;
    };
    std::map<std::uint64_t, ScheduledContact> contacts_;  // by id
    std::vector<std::uint64_t> finishedContacts_;
    std::uint64_t nextInputId_ = 1;

    std::deque<PendingInput> consoleQueue_;
    std::size_t consoleNext_ = 0;  // into consoleQueue_.front().bytes
    bool consoleDelivering_ = false;
    bus::Event consoleEvent_;  // the next character's delivery
};

}  // namespace emu::board
