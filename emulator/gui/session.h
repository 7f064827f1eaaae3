// Everything the window front end does to the board, without the window: the board built and
// loaded from the options (and built again for a power-on reset), the console wired to its
// output and kept for the console pane, typed console input passed on, key and button
// contacts applied, steps, screenshots, the GIF recording, the device-event log and the gdb
// server. Input that cannot be read is a StartError naming the option or file, before
// anything runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "board/board.h"
#include "gui/gui_options.h"
#include "gui/key_map.h"

namespace emu::frontend {
class ConsoleInput;
}

namespace emu::gui {

class StartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The first "s3cev40-NNNN.EXTENSION" in `directory` for which `taken` is false (NNNN from
// 0001).
std::string nextNumberedPath(const std::string& directory, const std::string& extension,
                             const std::function<bool(const std::string&)>& taken);

class Session {
public:
    // What the debugger allows.
    enum class Debugger {
        Free,  // no debugger, or one that lets the board run
        Held,  // the debugger holds the CPU stopped (or the board waits for one to attach)
        Quit,  // the debugger killed the program
    };

    // The console pane keeps about this much of the console's most recent output.
    static constexpr std::size_t kConsoleKept = 1 << 20;

    // `diagnostics` receives the board's reports (unhandled exceptions, aborts, screenshots).
    explicit Session(const GuiOptions& options, std::FILE* diagnostics = stderr);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    board::Board& board();
    const board::Board& board() const;
    const GuiOptions& options() const { return options_; }

    // Serves the gdb server between chunks (never blocks).
    Debugger serviceDebugger();
    Debugger debugger() const { return debugger_; }
    // The gdb server's "host:port", empty without --gdb.
    std::string debuggerEndpoint() const;

    // Runs the board to board time `seconds` (after passing on typed console input), then
    // flushes the console and the event log.
    void runUntil(double seconds);
    // One instruction; one panel frame period (1/60 s of board time while the display is off).
    void stepInstruction();
    void stepFrame();
    // Power-on reset of the whole board: a new board loaded as at start-up (image, album,
    // raw files, scripted inputs from board time 0). A recording in progress ends; a
    // connected debugger is disconnected and may connect again.
    void reset();
    unsigned resets() const { return resets_; }

    void apply(const InputAction& action);
    // The line and a line feed reach UART0 from now on, at line speed.
    void typeLine(const std::string& line);

    // The console's most recent output (at most about kConsoleKept bytes, whole lines).
    const std::string& consoleText() const { return consoleText_; }
    void clearConsoleText() { consoleText_.clear(); }

    // Saves the panel as the runner's --screenshot does; returns the path (empty on failure).
    std::string saveScreenshot();

    // Starts recording the panel as a GIF at --fps frames per board second (to --record's
    // file the first time when given, else the first free s3cev40-NNNN.gif of the screenshot
    // directory), or stops the recording in progress. Returns the file's path.
    std::string toggleRecording();
    bool recording() const { return recording_ != nullptr; }

    // The whole board saved to the snapshot file (--snapshot, or the image's path with the
    // extension .snap), or restored from it: the board, its time and its console exactly as
    // they were saved (the console pane shows the restored console; a recording in
    // progress ends, as the board's time goes back). Each returns the message for the
    // status line and reports what it did (or why it could not) as a diagnostic.
    std::string saveSnapshot();
    std::string restoreSnapshot();
    std::string snapshotPath() const;
    std::string recordingPath() const;

    // Ends the run: the recording and the outputs are closed, gdb is told the program exited.
    void finish();

private:
    struct Machine;
    struct Recording;
    struct FileCloser {
        void operator()(std::FILE* file) const;
    };

    void buildMachine();
    void startRecording(const std::string& path);
    void stopRecording();
    void recordFrame(unsigned long generation, unsigned long index);

    GuiOptions options_;
    std::FILE* diagnostics_;
    std::unique_ptr<std::FILE, FileCloser> console_;
    std::unique_ptr<std::FILE, FileCloser> events_;
    std::unique_ptr<std::FILE, FileCloser> console1_;  // --console1, or none
    // --console-in: a file queued at every power-on, or standard input or a stream as it
    // arrives.
    std::unique_ptr<frontend::ConsoleInput> consoleIn_;
    std::unique_ptr<Machine> machine_;
    std::unique_ptr<Recording> recording_;
    unsigned long recordingGeneration_ = 0;
    bool recordOptionUsed_ = false;
    std::string consoleText_;
    unsigned resets_ = 0;
    Debugger debugger_ = Debugger::Free;
    bool finished_ = false;
};

}  // namespace emu::gui
