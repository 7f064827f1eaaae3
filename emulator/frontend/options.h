// The option values every front end shares, and their parsers. Parsing errors are OptionError with
// a message that names the option and what is wrong with its value.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/board.h"

namespace emu::frontend {

class OptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct KeyPress {
    unsigned key;
    double at;
    double hold;
};

// Input `channel` of the A/D converter at `level` (0-1023) from board time `at` on.
struct AdcInput {
    unsigned channel;
    std::uint32_t level;
    double at;
};

struct ButtonPress {
    board::Button button;
    double at;
    double hold;
};

struct Screenshot {
    double at;
    std::string path;
};

struct RawLoad {
    std::string path;
    std::uint32_t address;
};

// What every front end loads onto the board and where its console goes.
struct SoftwareOptions {
    std::string image;
    std::optional<std::string> album;  // explicit --album
    bool noAlbum = false;
    std::vector<RawLoad> loads;
    board::EntryMode entryMode = board::EntryMode::Svc;
    std::string console = "-";
    std::optional<std::string> consoleIn;
    bool fastForward = true;                     // off with --no-fast-forward
    bool jit = true;                             // off with --no-jit
    std::optional<board::ContactBounce> bounce;  // --bounce
    std::optional<std::string> console1;         // where UART1's output goes
};

// The latest board time an option may name (about 31.7 years): far beyond any run, and far
// inside the range of the board's cycle counter (about 3e11 s at the highest MCLK).
inline constexpr double kMaxBoardSeconds = 1e9;

// Each throws OptionError naming `option` and the value.
// A time in seconds, 0 to kMaxBoardSeconds.
double parseSeconds(const std::string& option, const std::string& text);
KeyPress parseKeyPress(const std::string& text);
ButtonPress parseButtonPress(const std::string& text);
AdcInput parseAdcInput(const std::string& text);  // N=LEVEL@T
Screenshot parseScreenshot(const std::string& text);
RawLoad parseLoad(const std::string& text);
// MS[:SEED] of --bounce; empty: the typical figure with seed 1.
board::ContactBounce parseBounce(const std::string& text);
// C escapes: \n \t \r \\ \" \' \0 \a \b \f \v \xHH and octal \NNN.
std::string decodeEscapes(const std::string& option, const std::string& text);

}  // namespace emu::frontend
