/*
 * Collects faults from three kinds of board callback into one shared State, and stops the run a
 * grace period after the first. Callbacks hold weak pointers to that State, so one that fires
 * after the FaultWatch is gone does nothing. A fault goes through State::fault(), which counts it,
 * remembers the first and calls scheduleEnd(); setEndsRun() calls that too, for a fault seen while
 * ending was off.
 */
#include "frontend/outcome.h"

#include <cstdio>

#include "common/hex.h"

namespace emu::frontend {

// Keep this text in step with the ExitStatus values.
std::string exitStatusHelp() {
    return "Exit status:\n"
           "  0  stopped as asked (--time, --until, a signal, the debugger)\n"
           "  1  the --until text was not seen, or a --script step failed\n"
           "  2  bad arguments or unreadable input\n"
           "  3  the firmware faulted: an abort or undefined instruction, a report of a boot\n"
           "     firmware default handler, or a watchdog reset (unless --allow-faults)\n";
}

struct FaultWatch::State {
    board::Board* board;
    bool endsRun;
    bool expecting = false;
    unsigned expected = 0;
    std::optional<Fault> first;
    unsigned count = 0;
    bool scheduled = false;
    bool over = false;

    // The end is timed from the first fault, not from this call: a fault at 2.0 s stops the run at
    // 2.1 s. `self` is passed in so that the timer can hold a weak pointer.
    void scheduleEnd(const std::shared_ptr<State>& self) {
        // Allows one pending timer at a time, however many faults follow.
        if (!endsRun || scheduled || !first) return;
        scheduled = true;
        std::weak_ptr<State> weak = self;
        board->at(first->time + kGraceSeconds, [weak] {
            auto live = weak.lock();
            if (!live) return;
            // Cleared before the check below, so that if ending was turned off during the grace
            // period, a later setEndsRun(true) can schedule again.
            live->scheduled = false;
            if (!live->endsRun) return;
            live->over = true;
            live->board->requestStop();
        });
    }
    void fault(const std::shared_ptr<State>& self, std::string what) {
        // Expected faults leave `first` and `count` untouched and schedule nothing.
        if (expecting) {
            ++expected;
            return;
        }
        ++count;
        if (!first) first = Fault{board->seconds(), std::move(what)};
        scheduleEnd(self);
    }
};

namespace {

std::string at(const char* what, std::uint32_t address) {
    return std::string(what) + " at " + hex(address);
}

}  // namespace

FaultWatch::FaultWatch(board::Board& board, bool endsRun) : state_(std::make_shared<State>()) {
    state_->board = &board;
    state_->endsRun = endsRun;
    std::weak_ptr<State> weak = state_;
    exceptionListener_ = board.onException([weak](cpu::Exception kind, std::uint32_t address) {
        auto live = weak.lock();
        if (!live) return;
        // Exceptions other than these three are not faults and are passed over.
        if (kind == cpu::Exception::Undefined)
            live->fault(live, at("undefined instruction", address));
        else if (kind == cpu::Exception::PrefetchAbort)
            live->fault(live, at("prefetch abort", address));
        else if (kind == cpu::Exception::DataAbort)
            live->fault(live, at("data abort", address));
    });
    bootHandlerListener_ = board.onBootHandler([weak](const board::BootHandlerReport& report) {
        if (auto live = weak.lock())
            live->fault(live, at(("boot firmware default handler: " + report.name).c_str(),
                                 report.address));
    });
    eventListener_ = board.onEvent([weak](const board::DeviceEvent& event) {
        // The event's state supplies the first word of the description, as in "watchdog reset".
        if (event.device != "reset") return;
        if (auto live = weak.lock()) live->fault(live, event.state + " reset");
    });
}

FaultWatch::~FaultWatch() = default;

const std::optional<Fault>& FaultWatch::first() const {
    return state_->first;
}

unsigned FaultWatch::count() const {
    return state_->count;
}

bool FaultWatch::runOver() const {
    return state_->over;
}

void FaultWatch::setExpecting(bool expecting) {
    state_->expecting = expecting;
}

unsigned FaultWatch::expectedCount() const {
    return state_->expected;
}

void FaultWatch::setEndsRun(bool endsRun) {
    state_->endsRun = endsRun;
    // Does nothing when ending was just turned off or no fault has been recorded.
    state_->scheduleEnd(state_);
}

}  // namespace emu::frontend
