// Everything the window front end does to the board, without the window: the board built and
// loaded from the options, the console wired to its output, typed console input passed on,
// key and button contacts applied, the status read, screenshots saved. Input that cannot be
// read is a StartError naming the option or file, before anything runs.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "board/board.h"
#include "gui/gui_options.h"
#include "gui/key_map.h"
#include "gui/screen.h"

namespace emu::gui {

class StartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The first "s3cev40-NNNN.png" in `directory` for which `taken` is false (NNNN from 0001).
std::string nextScreenshotPath(const std::string& directory,
                               const std::function<bool(const std::string&)>& taken);

class Session {
public:
    // `diagnostics` receives the board's reports (unhandled exceptions, aborts, screenshots).
    explicit Session(const GuiOptions& options, std::FILE* diagnostics = stderr);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    board::Board& board() { return board_; }
    const GuiOptions& options() const { return options_; }

    // Runs the board to board time `seconds` (after passing on typed console input), then
    // flushes the console.
    void runUntil(double seconds);
    void apply(const InputAction& action);
    StatusView status(bool paused) const;
    // Saves the panel as the runner's --screenshot does; returns the path.
    std::string saveScreenshot();

private:
    class TypedInput;
    struct FileCloser {
        void operator()(std::FILE* file) const;
    };

    GuiOptions options_;
    std::FILE* diagnostics_;
    board::Board board_;
    std::unique_ptr<std::FILE, FileCloser> console_;
    std::unique_ptr<TypedInput> typed_;
    unsigned reportedAborts_ = 0;
};

}  // namespace emu::gui
