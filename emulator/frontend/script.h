// Scripted sessions: a file of steps, one a line, played against a running board in board
// time, in the spirit of robot tests. The player stops at the first step that fails and says
// which line it was and what was seen instead.
//
//   # comment (also after a step)
//   wait "TEXT" [within SECONDS]   the console shows TEXT after what the last wait matched
//                                  (default within 10 s of board time)
//   press KEY [for SECONDS]        KEY 0-9, A-F, left or right, held 0.1 s unless told; the
//                                  script goes on once it is released
//   down KEY / up KEY              hold a key or button down / let it go
//   type "TEXT"                    TEXT and a line feed reach the console at line speed
//   sleep SECONDS                  let board time pass
//   screenshot FILE.png            save the panel (as --screenshot does)
//   compare FILE.png               the panel is exactly that image (8-bit grey as saved)
//   check segs 0xNN                the seven-segment latch holds 0xNN
//   check leds A B                 the LEDs on PB9 and PB10 (1 = lit)
//   check lcd on|off               the display is on or off
//   expect fault [within SECONDS]  the firmware faults (default within 10 s); neither that
//                                  fault nor any after it makes the run a faulted one
//
// TEXT takes C escapes (\n, \t, \", \xHH ...). Relative file names are taken from the
// current directory, as on the command line. The script ends the run once its last step
// has passed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "board/board.h"
#include "frontend/outcome.h"

namespace emu::frontend {

struct ScriptStep {
    enum class Kind { Wait, Press, Down, Up, Type, Sleep, Screenshot, Compare, Check, ExpectFault };
    Kind kind;
    unsigned line;
    std::string source;  // the line as written, for messages
    std::string text;    // Wait, Type: the text; Screenshot, Compare: the path; Check: device
    std::string value;   // Check: the expected state, in the --events form
    double seconds = 0;  // Wait, ExpectFault: the time-out; Press: the hold; Sleep
    bool button = false;
    unsigned key = 0;
    board::Button whichButton = board::Button::Left;
};

struct Script {
    std::string path;
    std::vector<ScriptStep> steps;
};

// Reads and checks a script. Throws OptionError "--script FILE:LINE: problem".
Script loadScript(const std::string& path);
Script parseScript(const std::string& text, const std::string& path);

class ScriptPlayer {
public:
    // `faults` (may be null) is told when a step expects a fault.
    ScriptPlayer(board::Board& board, Script script, FaultWatch* faults);
    ~ScriptPlayer();
    ScriptPlayer(const ScriptPlayer&) = delete;
    ScriptPlayer& operator=(const ScriptPlayer&) = delete;

    // Between chunks of board time: plays every step that is due or needs no time, up to one
    // that waits.
    void advance();
    // The board time by which the front end must call advance() again (infinity: none).
    double deadline() const;
    bool passed() const { return next_ >= script_.steps.size() && !failure_; }
    const std::optional<std::string>& failure() const { return failure_; }
    // The run ended (a time limit, a signal) with steps still to play: the current one fails.
    void runEnded();

private:
    // Starts the current step; true when it is done at once.
    bool start(const ScriptStep& step);
    bool reached(double seconds) const;
    // Whether the waiting step is done now (or failed).
    bool waitingDone(const ScriptStep& step);
    void fail(const ScriptStep& step, const std::string& what);
    std::string check(const ScriptStep& step);
    std::string compare(const ScriptStep& step);

    board::Board& board_;
    Script script_;
    FaultWatch* faults_;
    std::size_t next_ = 0;
    bool started_ = false;
    double stepDeadline_ = 0;
    std::size_t consoleCursor_ = 0;  // where the next wait starts looking
    unsigned faultsBefore_ = 0;
    board::Subscription consoleListener_;
    std::optional<std::string> failure_;
};

}  // namespace emu::frontend
