// s3cev40-gui's command line, parsed into plain values. Errors are frontend::OptionError with a
// message naming the option and what is wrong with it; --help is reported as HelpRequested.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "board/board.h"
#include "frontend/options.h"
#include "frontend/run_options.h"

namespace emu::gui {

// consoleIn: a file, or "-": standard input, passed on as it is typed.
struct GuiOptions : frontend::SoftwareOptions, frontend::RunOptions {
    unsigned scale = 2;
    double speed = 1.0;          // board seconds per wall second (infinity: as fast as possible)
    std::optional<double> time;  // quit when board time reaches this
    std::string screenshotDirectory = ".";
    std::optional<std::string> snapshot;  // where F5 saves and F9 restores the board
};

struct HelpRequested {
    std::string text;
};

// Throws frontend::OptionError or HelpRequested.
GuiOptions parseOptions(int argc, const char* const* argv);

}  // namespace emu::gui
