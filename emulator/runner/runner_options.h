// s3cev40-emu's command line, parsed into plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontend/options.h"

namespace emu::runner {

using frontend::ButtonPress;
using frontend::KeyPress;
using frontend::Screenshot;

struct Options : frontend::SoftwareOptions {
    std::optional<double> time;
    std::optional<std::string> until;  // escapes already decoded
    std::vector<KeyPress> keys;
    std::vector<ButtonPress> buttons;
    std::vector<Screenshot> screenshots;
    std::optional<std::string> events;
    bool stats = false;
    std::optional<std::string> record;
    double fps = 10.0;
    bool bounce = false;
    // Debugging (emulator/gdb): a gdb server, an instruction trace and its limits.
    std::optional<std::uint16_t> gdbPort;
    std::string gdbAddress = "127.0.0.1";
    bool gdbWait = false;
    std::optional<std::string> trace;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> traceRange;
    std::optional<std::pair<double, double>> traceWindow;
    // The board as a JTAG debugger finds it: boot firmware run, nothing loaded, held for gdb.
    bool bareBoard = false;
    std::optional<std::uint32_t> badSdramCell;  // test-only: a cell that reads back wrong
};

}  // namespace emu::runner
