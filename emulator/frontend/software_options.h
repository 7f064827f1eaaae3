// The command-line options every front end shares: the image, the album, raw files, the
// entry mode, the console and contact bounce. Registered on a CLI11 app; checked after
// parsing.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "frontend/options.h"

namespace emu::frontend {

class SoftwareOptionParser {
public:
    // Registers IMAGE, --album, --no-album, --load, --entry-mode, --console, --console-in and
    // --bounce on `app`, filling `options`. `consoleInHelp` says what --console-in does in this
    // front end. A front end that can also run without an image passes `imageRequired` false and
    // checks for itself.
    SoftwareOptionParser(CLI::App& app, SoftwareOptions& options, const std::string& consoleInHelp,
                         bool imageRequired = true);
    // After app.parse(): turns the texts into values. Throws OptionError naming the option,
    // also for an empty value given to any option of `app` (--time "", --gdb "" ...).
    void finish();

private:
    CLI::App& app_;
    SoftwareOptions& options_;
    std::vector<std::string> loads_;
    std::string entryMode_ = "svc";
    bool noFastForward_ = false;
    bool noJit_ = false;
    bool imageRequired_;
    std::optional<std::string> bounce_;
};

}  // namespace emu::frontend
