/*
 * Alternates between running the clock's due events and running the CPU up to the next event or
 * limit. Each pass of run() first settles events, resets, stop requests and breakpoints, and only
 * then starts the CPU. Callbacks that fire while the CPU executes just set flags or shorten its
 * run, and the next pass acts on them. Breakpoints are counted per address, because hooks, a run's
 * target and the boot handler stop may share one.
 */
#include "board/run_loop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "board/assembly.h"
#include "board/boot_info.h"
#include "board/inputs.h"
#include "board/outputs.h"
#include "soc/interrupt_controller.h"
#include "soc/watchdog.h"

namespace emu::board {

RunLoop::RunLoop(Assembly& hardware, Inputs& inputs, Outputs& outputs,
                 std::function<void()> resetBoard)
    : hardware_(hardware),
      cpu_(hardware.cpu()),
      clock_(hardware.clock()),
      inputs_(inputs),
      outputs_(outputs),
      resetBoard_(std::move(resetBoard)) {
    clock_.onEarliestEventChange([this](bus::Cycles when) {
        // With a limit of cycle 1000, a new event at 600 shortens the run to 600, while one at
        // 1500 changes nothing because the next pass picks it up.
        if (running_ && when < runLimit_) {
            runLimit_ = when;
            cpu_.setRunLimit(when);
        }
    });
    clock_.onFrequencyChange([this](std::uint32_t) {
        // Times given in seconds map to other cycles now (the clock has moved their events).
        if (running_) cpu_.endRun();
    });
    hardware.watchdog().onReset([this] {
        // Only noted here, because the CPU may be in the middle of an instruction;
        // applyPendingReset() does the work between runs.
        resetPending_ = true;
        cpu_.endRun();
    });
    // This reference is held throughout, so dropping a hook or target at the same address leaves
    // the breakpoint set.
    addBreakpointReference(hardware.bootHandlerStop());
}

void RunLoop::forgetHandledBreakpoint() {
    // Instructions sit at even addresses, so this odd value matches no hit.
    handledPc_ = 0xFFFFFFFF;
    handledInstructions_ = ~std::uint64_t{0};
}

void RunLoop::state(StateArchive& archive) {
    archive.field("handledPc", handledPc_);
    archive.field("handledInstructions", handledInstructions_);
}

bool RunLoop::stoppedForGood() {
    constexpr std::uint32_t kInterruptsMasked = cpu::kIrqDisable | cpu::kFiqDisable;
    if ((cpu_.cpsr() & kInterruptsMasked) != kInterruptsMasked) return false;
    if (hardware_.watchdog().resetArmed()) return false;
    const std::uint32_t pc = cpu_.reg(15);
    const bool thumb = cpu_.thumb();
    const std::uint8_t* code = hardware_.memory().hostPointer(pc, thumb ? 2 : 4);
    // Code that cannot be reached through a host pointer counts as still running.
    if (code == nullptr) return false;
    if (thumb) {
        std::uint16_t halfword = 0;
        std::memcpy(&halfword, code, 2);
        // The low 11 bits, 0x7FE, are -2 halfwords, or -4 bytes, counted from the instruction's
        // address plus 4, which leads back to itself.
        return halfword == 0xE7FE;  // b .
    }
    std::uint32_t word = 0;
    std::memcpy(&word, code, 4);
    // The low 24 bits are -2 words, or -8 bytes, counted from the address plus 8.
    return word == 0xEAFFFFFE;  // b . (always)
}

void RunLoop::applyPendingReset() {
    if (!resetPending_) return;
    // Cleared before the reset, so that a request raised during it stays pending.
    resetPending_ = false;
    outputs_.watchdogReset();
    resetBoard_();
    resetHappened_ = true;
}

// --- breakpoints and hooks ---------------------------------------------------------------

void RunLoop::addBreakpointReference(std::uint32_t address) {
    // A new address starts at zero, and only the first reference reaches the CPU.
    if (breakpointReferences_[address]++ == 0) cpu_.addBreakpoint(address);
}

void RunLoop::removeBreakpointReference(std::uint32_t address) {
    auto it = breakpointReferences_.find(address);
    if (it == breakpointReferences_.end()) return;
    if (--it->second == 0) {
        cpu_.removeBreakpoint(address);
        breakpointReferences_.erase(it);
    }
}

int RunLoop::addHook(std::uint32_t address, std::function<void()> callback) {
    const int id = nextHookId_++;
    hooks_.emplace(id, Hook{id, address, std::move(callback)});
    hookIdsAt_.emplace(address, id);
    addBreakpointReference(address);
    return id;
}

void RunLoop::removeHook(int id) {
    auto it = hooks_.find(id);
    if (it == hooks_.end()) return;
    // Copied out because the hook is erased before the address is last used.
    const std::uint32_t address = it->second.address;
    auto [first, last] = hookIdsAt_.equal_range(address);
    for (auto at = first; at != last; ++at) {
        // Hooks may share an address, so only the entry with this id goes. The erase invalidates
        // the iterator, hence the break.
        if (at->second == id) {
            hookIdsAt_.erase(at);
            break;
        }
    }
    hooks_.erase(it);
    removeBreakpointReference(address);
}

bool RunLoop::handleBreakpoints(Stop& reason) {
    const std::uint32_t pc = cpu_.reg(15);
    if (!breakpointReferences_.contains(pc)) return false;
    // The PC and the instruction count together identify a hit. run() can come back here before
    // the instruction has executed, and without this test its hooks would run again. A loop that
    // returns to the address has a higher count and is a new hit.
    if (pc == handledPc_ && cpu_.instructions() == handledInstructions_) return false;
    handledPc_ = pc;
    handledInstructions_ = cpu_.instructions();

    // Hooks first (in the order they were added, a snapshot: callbacks may add or remove hooks).
    std::vector<int> ids;
    auto [first, last] = hookIdsAt_.equal_range(pc);
    for (auto at = first; at != last; ++at) ids.push_back(at->second);
    for (int id : ids) {
        auto it = hooks_.find(id);
        // An earlier callback may have removed this hook.
        if (it == hooks_.end()) continue;
        // The copy keeps the callback alive if it removes its own hook.
        std::function<void()> callback = it->second.callback;
        callback();
    }
    if (pc == hardware_.bootHandlerStop()) {
        BootHandlerReport report;
        // The handler leaves the kind, the address and the link register in r0 to r2.
        report.kind = cpu_.reg(0);
        report.name = boot_info::kindName(report.kind);
        report.address = cpu_.reg(1);
        report.linkRegister = cpu_.reg(2);
        report.time = clock_.seconds();
        outputs_.bootHandlerEntered(report);
        reason = Stop::BootHandler;
        return true;
    }
    // Lets a hook's stop request end the run before the instruction at its address executes. A
    // boot handler report takes precedence.
    if (stopRequested_) {
        reason = Stop::Requested;
        return true;
    }
    return false;
}

// --- run loop ----------------------------------------------------------------------------

void RunLoop::requestStop() {
    stopRequested_ = true;
    if (running_) cpu_.endRun();
}

Stop RunLoop::run(double limitSeconds, std::optional<std::uint32_t> targetAddress,
                  const std::function<bool()>* condition, double granularitySeconds) {
    if (running_)
        throw std::logic_error("a board run operation was started from inside another one");
    stopRequested_ = false;
    resetHappened_ = false;
    if (targetAddress) addBreakpointReference(*targetAddress);
    // Together these tell the starting point from a later arrival, so a run that starts on its
    // target must execute something before it can count as reached.
    const std::uint32_t startPc = cpu_.reg(15);
    const std::uint64_t startInstructions = cpu_.instructions();
    const bool unlimited = std::isinf(limitSeconds);
    Stop reason = Stop::Time;

    // Every normal return goes through here, which keeps the target's breakpoint reference
    // balanced.
    auto finish = [&](Stop result) {
        running_ = false;
        if (targetAddress) removeBreakpointReference(*targetAddress);
        stopRequested_ = false;
        return result;
    };

    for (;;) {
        clock_.runDueEvents();
        inputs_.dropFinished();
        applyPendingReset();
        if (resetHappened_ && stopOnReset_) return finish(Stop::Reset);
        if (stopRequested_) return finish(Stop::Requested);
        if (handleBreakpoints(reason)) return finish(reason);
        if (targetAddress && cpu_.reg(15) == *targetAddress &&
            !(cpu_.reg(15) == startPc && cpu_.instructions() == startInstructions)) {
            return finish(Stop::Reached);
        }
        if (condition != nullptr && (*condition)()) return finish(Stop::Reached);

        const bus::Cycles now = cpu_.cycles();
        // Worked out on each pass, because a frequency change alters the cycle that a time in
        // seconds falls on.
        bus::Cycles limit =
            unlimited ? std::numeric_limits<bus::Cycles>::max() : clock_.cyclesAt(limitSeconds);
        if (now >= limit) return finish(Stop::Time);
        if (condition != nullptr)
            limit = std::min(limit,
                             now + std::max<bus::Cycles>(1, clock_.cyclesFor(granularitySeconds)));
        limit = std::min(limit, clock_.nextEventTime());
        if (limit <= now) continue;  // an event is due now

        // Set before the CPU starts, because the event callback compares against it during the
        // run.
        runLimit_ = limit;
        running_ = true;
        cpu_.run(limit);
        running_ = false;
    }
}

Stop RunLoop::runUntilTime(double seconds) {
    return run(seconds, std::nullopt, nullptr, 0.0);
}

Stop RunLoop::runToAddress(std::uint32_t address, double timeLimitSeconds) {
    // The time limit is relative here, while run() takes an absolute board time.
    return run(clock_.seconds() + timeLimitSeconds, address, nullptr, 0.0);
}

Stop RunLoop::runUntil(const std::function<bool()>& condition, double timeLimitSeconds,
                       double granularitySeconds) {
    return run(clock_.seconds() + timeLimitSeconds, std::nullopt, &condition, granularitySeconds);
}

void RunLoop::step() {
    inputs_.dropFinished();
    clock_.runDueEvents();
    applyPendingReset();
    running_ = true;
    // With no limit of its own, any event scheduled by the instruction counts as earlier. Hooks
    // are not called when stepping.
    runLimit_ = std::numeric_limits<bus::Cycles>::max();
    cpu_.step();
    running_ = false;
    // Settles what the instruction caused, so that the caller sees the board after any event or
    // reset now due.
    clock_.runDueEvents();
    applyPendingReset();
}

void RunLoop::stepHoldingInterrupts() {
    // Events due now first, so that none of them changes the interrupt lines between the
    // masking and the instruction; then the lines as the controller drives them.
    clock_.runDueEvents();
    cpu_.setIrq(false);
    cpu_.setFiq(false);
    step();
    // Read from the controller rather than from saved values, because the instruction may have
    // changed the lines.
    cpu_.setIrq(hardware_.interrupts().irqLine());
    cpu_.setFiq(hardware_.interrupts().fiqLine());
}

}  // namespace emu::board
