// How the board runs: the clock's due events and the CPU in turns, each CPU run ending at
// the next event or the operation's limit, with hooks at addresses, the boot firmware's
// handler stop, stop requests from callbacks and the watchdog's reset between them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "bus/clock.h"
#include "common/state_archive.h"
#include "cpu/arm7tdmi.h"

namespace emu::board {

class Assembly;
class Inputs;
class Outputs;

// Why a run operation returned.
enum class Stop {
    Time,         // the time limit was reached
    Reached,      // the address or condition it waited for
    BootHandler,  // a boot-firmware default handler reported (see Outputs::lastBootHandler())
    Requested,    // requestStop() was called
    Reset,        // the watchdog reset the board (run operations that forbid it)
};

class RunLoop {
public:
    // `resetBoard` resets the whole board (chip and parts) when the watchdog fires.
    RunLoop(Assembly& hardware, Inputs& inputs, Outputs& outputs, std::function<void()> resetBoard);
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Every run operation runs the event queue and the CPU until its limit; each returns
    // early when a boot handler reports or requestStop() is called.
    Stop runUntilTime(double seconds);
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
    bool running() const { return running_; }

    // Calls `callback` whenever execution reaches `address`, before that instruction runs.
    int addHook(std::uint32_t address, std::function<void()> callback);
    void removeHook(int id);

    // Nothing the board does can change what the CPU does any more: it sits in a branch to
    // itself with IRQ and FIQ masked, and no watchdog is armed to reset it.
    bool stoppedForGood();

    // After a reset, a breakpoint at the same place after the same number of instructions
    // is a new hit.
    void forgetHandledBreakpoint();
    // Which breakpoint hit has been handled (a piece of a snapshot).
    void state(StateArchive& archive);

private:
    struct Hook {
        int id;
        std::uint32_t address;
        std::function<void()> callback;
    };

    // Until `limitSeconds` (infinity = none), or `targetAddress`, or `condition`.
    Stop run(double limitSeconds, std::optional<std::uint32_t> targetAddress,
             const std::function<bool()>* condition, double granularitySeconds);
    // Handles hooks and the boot-handler stop at the current PC; true when the run must stop.
    bool handleBreakpoints(Stop& reason);
    void addBreakpointReference(std::uint32_t address);
    void removeBreakpointReference(std::uint32_t address);
    void applyPendingReset();

    Assembly& hardware_;
    cpu::Arm7tdmi& cpu_;
    bus::Clock& clock_;
    Inputs& inputs_;
    Outputs& outputs_;
    std::function<void()> resetBoard_;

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
};

}  // namespace emu::board
