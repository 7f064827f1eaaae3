// How a run of the board ends, as every front end reports it: the exit statuses, and the
// fault watch that notices when the firmware crashed.
//
// A fault is an abort or an undefined instruction taken by the CPU (whichever handler then
// runs, the image's or the boot firmware's default), any report of a boot-firmware default
// handler, or a reset by the watchdog. The first one ends the run a short grace period of
// board time later, so that the firmware's own report still reaches the console.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "board/board.h"

namespace emu::frontend {

enum class ExitStatus : int {
    Stopped = 0,   // stopped as asked (time limit, --until text, interrupt, debugger)
    NotSeen = 1,   // the --until text never appeared, or a script step failed
    BadInput = 2,  // bad arguments or unreadable input
    Faulted = 3,   // the firmware faulted
};

// The table of exit statuses, for --help texts.
std::string exitStatusHelp();

struct Fault {
    double time;       // board seconds
    std::string what;  // "data abort at 0x0c100a3c", "watchdog reset", ...
};

class FaultWatch {
public:
    static constexpr double kGraceSeconds = 0.1;

    // Watches `board` from now on. With `endsRun`, the first fault stops the board's run
    // kGraceSeconds of board time later and runOver() turns true.
    FaultWatch(board::Board& board, bool endsRun);
    ~FaultWatch();
    FaultWatch(const FaultWatch&) = delete;
    FaultWatch& operator=(const FaultWatch&) = delete;

    const std::optional<Fault>& first() const;
    unsigned count() const;
    bool runOver() const;
    // Whether a fault still ends the run (a front end turns it off while a debugger holds
    // the board: then the debugger decides).
    void setEndsRun(bool endsRun);
    // While expecting, faults are what the user waits for: they are only counted in
    // expectedCount() and neither end the run nor make it a faulted one.
    void setExpecting(bool expecting);
    unsigned expectedCount() const;

private:
    struct State;
    board::Subscription exceptionListener_;
    board::Subscription bootHandlerListener_;
    board::Subscription eventListener_;
    std::shared_ptr<State> state_;  // reached by the board's listeners, which outlive us
};

}  // namespace emu::frontend
