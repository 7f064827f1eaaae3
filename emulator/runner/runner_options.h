// s3cev40-emu's command line, parsed into plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "frontend/options.h"
#include "frontend/run_options.h"

namespace emu::runner {

using frontend::ButtonPress;
using frontend::KeyPress;
using frontend::Screenshot;

struct Options : frontend::SoftwareOptions, frontend::RunOptions {
    std::optional<double> time;
    std::optional<std::string> until;  // escapes already decoded
    std::vector<Screenshot> screenshots;
    std::optional<std::string> script;
    bool stats = false;
    bool allowFaults = false;
    std::optional<std::uint16_t> consoleTcp;  // --console tcp:PORT
    std::optional<double> speed;              // board seconds per wall second; infinity: max
    // Instruction trace and its limits (emulator/gdb).
    std::optional<std::string> trace;
    std::optional<std::string> traceRange;  // resolved once the image's symbols are known
    std::optional<std::pair<double, double>> traceWindow;
    // The board as a JTAG debugger finds it: boot firmware run, nothing loaded, held for gdb.
    bool bareBoard = false;
    std::optional<std::uint32_t> badSdramCell;  // test-only: a cell that reads back wrong
    // Board snapshots: saved when board time reaches each T (in time order), restored first.
    std::vector<Screenshot> saves;  // T=FILE
    std::optional<std::string> restore;
};

struct CommandLine {
    Options options;
    // Set when the program ends here: 0 after --help (written to `out`), 2 for bad arguments
    // (the message, naming the option, written to `err`).
    std::optional<int> exitStatus;
};

// Parses the runner's arguments (argv[0] is the program); writes nothing else and never exits.
CommandLine parseCommandLine(int argc, const char* const* argv, std::ostream& out,
                             std::ostream& err);

}  // namespace emu::runner
