// The command-line options of a run that every front end with a board clock shares: scripted
// key and button presses, A/D converter inputs, the device-event log, the panel recording and the
// gdb server. Registered on a CLI11 app; checked after parsing.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frontend/options.h"

namespace emu::frontend {

struct RunOptions {
    std::vector<KeyPress> keys;
    std::vector<ButtonPress> buttons;
    std::vector<AdcInput> adcInputs;
    std::optional<std::string> events;
    std::optional<std::string> record;
    double fps = 10.0;
    std::optional<std::uint16_t> gdbPort;
    std::string gdbAddress = "127.0.0.1";
    bool gdbWait = false;
};

class RunOptionParser {
public:
    // Registers --key, --button, --adc, --events, --record, --fps, --gdb, --gdb-wait and
    // --gdb-address on `app`, filling `options`.
    RunOptionParser(CLI::App& app, RunOptions& options);
    // After app.parse(): turns the texts into values. Throws OptionError naming the option.
    void finish();

private:
    CLI::App& app_;
    RunOptions& options_;
    std::vector<std::string> keys_;
    std::vector<std::string> buttons_;
    std::vector<std::string> adcInputs_;
    int gdbPort_ = -1;
};

// Schedules the scripted presses and converter inputs of `options` on `board`.
void schedulePresses(board::Board& board, const RunOptions& options);

}  // namespace emu::frontend
