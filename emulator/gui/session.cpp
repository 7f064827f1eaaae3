/*
 * Runs one emulated board after another behind a single set of output files, console text and
 * options. Input, stepping and running go to the board in machine_; console characters and device
 * events come back through listeners that buildMachine() attaches and that write to the session's
 * files. reset() replaces the whole Machine, while the files and console text carry on. A
 * recording belongs to the session but is sampled by actions queued on the board, so it has to be
 * stopped before the board is replaced or its time is moved.
 */
#include "gui/session.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "board/loader.h"
#include "board/panel_image.h"
#include "board/snapshot.h"
#include "frontend/console_stream.h"
#include "frontend/gif_recorder.h"
#include "frontend/launch.h"
#include "frontend/run_options.h"
#include "gdb/debug_front_end.h"
#include "soc/lcd_controller.h"

namespace emu::gui {

namespace {

// The step of stepFrame() while the display is off.
constexpr double kFrameWhileDark = 1.0 / 60.0;

std::string boardTime(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

// The overload with an error code does not throw; a path that cannot be examined counts as free,
// and writing to it then shows the problem.
bool fileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace

// What lives for one power-on: the board and the debugging tools wired to it.
struct Session::Machine {
    explicit Machine(const board::BoardOptions& options) : board(options) {}
    // Members are destroyed in reverse order, so the subscriptions and the debugger are gone
    // before the board they are attached to.
    board::Board board;
    std::unique_ptr<gdb::DebugFrontEnd> debug;  // after the board: goes first
    std::vector<board::Subscription> listeners;
};

// One GIF being written. `start` is the board time of frame 0, from which recordFrame() derives
// the time of each later frame.
struct Session::Recording {
    Recording(const std::string& file, double since)
        : path(file), gif(file, board::kPanelWidth, board::kPanelHeight), start(since) {}
    std::string path;
    frontend::GifRecorder gif;
    double start;
};

void Session::FileCloser::operator()(std::FILE* file) const {
    // Several options may name "-", and each then holds the same stdout, which must stay open for
    // the others.
    if (file != nullptr && file != stdout) std::fclose(file);
}

std::string nextNumberedPath(const std::string& directory, const std::string& extension,
                             const std::function<bool(const std::string&)>& taken) {
    // Returns the lowest free number, so with 0001 and 0003 taken the next file is 0002.
    // Extensions count separately, and the loop ends only once `taken` answers false.
    for (unsigned number = 1;; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "s3cev40-%04u.", number);
        const std::string path = (std::filesystem::path(directory) / (name + extension)).string();
        if (!taken(path)) return path;
    }
}

Session::Session(const GuiOptions& options, std::FILE* diagnostics)
    : options_(options), diagnostics_(diagnostics) {
    std::error_code error;
    // Comes before the output files are opened, because "wb" empties an existing file and a
    // mistyped directory should not cost one.
    if (!std::filesystem::is_directory(options_.screenshotDirectory, error))
        throw StartError("--screenshot-dir " + options_.screenshotDirectory +
                         ": no such directory");
    const auto open = [](const std::string& option, const std::string& path) {
        std::FILE* file = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            throw StartError(option + " " + path + ": cannot open the file for writing");
        return file;
    };
    console_.reset(open("--console", options_.console));
    if (options_.events) events_.reset(open("--events", *options_.events));
    if (options_.console1) console1_.reset(open("--console1", *options_.console1));
    if (options_.consoleIn) {
        try {
            consoleIn_ = std::make_unique<frontend::ConsoleInput>(*options_.consoleIn);
        } catch (const frontend::OptionError& inputError) {
            throw StartError(inputError.what());
        }
    }
    // Needs the files open: the console listener writes to console_ without a test, and console1_
    // gets a listener only if it is already set.
    buildMachine();
    if (options_.record) {
        // From here on toggleRecording() picks numbered names and does not write over this file.
        recordOptionUsed_ = true;
        try {
            startRecording(*options_.record);
        } catch (const frontend::GifError& gifError) {
            throw StartError(std::string("--record ") + gifError.what());
        }
    }
}

Session::~Session() {
    finish();
}

board::Board& Session::board() {
    return machine_->board;
}

const board::Board& Session::board() const {
    return machine_->board;
}

// Makes a power-on board with the software loaded and the scheduled presses queued anew. The new
// board is prepared completely before the old one is dropped, so a load error leaves the previous
// machine in place.
void Session::buildMachine() {
    auto machine = std::make_unique<Machine>(board::BoardOptions{
        options_.entryMode, options_.bounce, std::nullopt, options_.fastForward, options_.jit});
    board::Board& board = machine->board;
    try {
        frontend::loadSoftware(board, options_.image, options_.album, options_.noAlbum,
                               options_.loads);
    } catch (const board::LoadError& loadError) {
        throw StartError(loadError.what());
    }
    if (consoleIn_) consoleIn_->queueFile(board);
    frontend::schedulePresses(board, options_);

    machine->listeners.push_back(board.onConsole([this](char c) {
        std::fputc(c, console_.get());
        consoleText_.push_back(c);
        // Letting the text overrun by a quarter before cutting avoids moving the whole string for
        // each character. If kConsoleKept were 1000, the cut would come at 1251 characters and
        // leave at most 1000. The test also keeps the subtractions below from wrapping.
        if (consoleText_.size() > kConsoleKept + kConsoleKept / 4) {
            // Drop the oldest quarter, cut at a line end.
            const std::size_t cut = consoleText_.find('\n', consoleText_.size() - kConsoleKept);
            consoleText_.erase(
                0, cut == std::string::npos ? consoleText_.size() - kConsoleKept : cut + 1);
        }
    }));
    if (console1_)
        machine->listeners.push_back(
            board.onConsole1([this](char c) { std::fputc(c, console1_.get()); }));
    machine->listeners.push_back(board.onEvent([this](const board::DeviceEvent& event) {
        if (events_)
            std::fprintf(events_.get(), "%.6f %s %s\n", event.time, event.device.c_str(),
                         event.state.c_str());
    }));
    board.setDiagnostics(frontend::diagnosticsTo(diagnostics_, "s3cev40-gui"));

    gdb::DebugOptions debugOptions;
    debugOptions.gdbPort = options_.gdbPort;
    debugOptions.gdbAddress = options_.gdbAddress;
    debugOptions.gdbWait = options_.gdbWait;
    debugOptions.returnWhileHeld = true;
    machine_.reset();  // the old board's gdb server closes its socket before the new one listens
    machine_ = std::move(machine);
    // Clears what the old board's debugger left behind; serviceDebugger() would otherwise go on
    // answering Quit.
    debugger_ = Debugger::Free;
    try {
        // If this throws, the new board is already in machine_ with a null `debug`, which
        // serviceDebugger(), debuggerEndpoint() and finish() allow for.
        machine_->debug =
            std::make_unique<gdb::DebugFrontEnd>(machine_->board, debugOptions, diagnostics_);
    } catch (const gdb::GdbServerError& serverError) {
        throw StartError(std::string("--gdb: ") + serverError.what());
    }
}

Session::Debugger Session::serviceDebugger() {
    // Quit is final for this machine: the front end is not serviced again afterwards.
    if (debugger_ == Debugger::Quit || !machine_->debug) return debugger_;
    switch (machine_->debug->service()) {
        case gdb::GdbServer::Control::Run:
            debugger_ = Debugger::Free;
            break;
        case gdb::GdbServer::Control::Held:
            debugger_ = Debugger::Held;
            break;
        case gdb::GdbServer::Control::Quit:
            debugger_ = Debugger::Quit;
            break;
    }
    return debugger_;
}

std::string Session::debuggerEndpoint() const {
    const gdb::GdbServer* server = machine_->debug ? machine_->debug->server() : nullptr;
    return server != nullptr ? server->endpoint() : std::string();
}

// `seconds` is an absolute board time, not a duration. A target already reached runs nothing, but
// console input is still pumped and the files are still flushed, so readers of the output keep up
// with the live window.
void Session::runUntil(double seconds) {
    if (consoleIn_) consoleIn_->pump(board());
    // Every stop reason lets board time go on at the next call: a boot-firmware report
    // leaves the processor in its stop loop, which the window keeps showing.
    if (seconds > board().seconds()) board().runUntilTime(seconds);
    std::fflush(console_.get());
    if (events_) std::fflush(events_.get());
    if (console1_) std::fflush(console1_.get());
}

void Session::stepInstruction() {
    board().step();
    // Stepping bypasses runUntil() and so needs its own flush.
    std::fflush(console_.get());
}

void Session::stepFrame() {
    board::Board& b = board();
    double period = kFrameWhileDark;
    if (b.displayOn()) {
        const bus::Clock& clock = b.clock();
        // framePeriod() counts clock ticks, so it is turned into seconds as the difference between
        // two clock times. With the display off at 2 s, the step would end at about 2.0167 s.
        period = clock.secondsAt(clock.now() + b.lcd().framePeriod()) - clock.seconds();
    }
    runUntil(b.seconds() + period);
}

void Session::reset() {
    // Must come first: closing the GIF needs the old board's time, and the pending sample is
    // queued on that board.
    stopRecording();
    buildMachine();
    ++resets_;
    if (events_) std::fprintf(events_.get(), "%.6f reset power-on\n", board().seconds());
    std::fprintf(diagnostics_, "s3cev40-gui: the board was reset to power-on\n");
}

void Session::apply(const InputAction& action) {
    switch (action.kind) {
        case InputAction::Kind::KeypadContact:
            board().setKeyDown(action.keypadKey, action.down);
            break;
        case InputAction::Kind::ButtonContact:
            board().setButtonDown(action.button, action.down);
            break;
        case InputAction::Kind::Command:
            break;  // the window's business
    }
}

// The line end is added here, so an empty line still sends a newline. The input is stamped with
// the current board time.
void Session::typeLine(const std::string& line) {
    board().consoleInput(line + "\n", board().seconds());
}

std::string Session::saveScreenshot() {
    const std::string path = nextNumberedPath(options_.screenshotDirectory, "png", fileExists);
    try {
        board::writePanelPng(path, board().panel());
    } catch (const board::ImageError& error) {
        std::fprintf(diagnostics_, "s3cev40-gui: screenshot: %s\n", error.what());
        return {};
    }
    std::fprintf(diagnostics_, "s3cev40-gui: %.6f s: screenshot %s\n", board().seconds(),
                 path.c_str());
    return path;
}

// Returns the file's path both when starting and when stopping, and an empty string if the
// recording could not be started.
std::string Session::toggleRecording() {
    if (recording_) {
        // Copied, because stopRecording() destroys the object that holds it.
        const std::string path = recording_->path;
        stopRecording();
        return path;
    }
    const std::string path =
        options_.record && !recordOptionUsed_
            ? *options_.record
            : nextNumberedPath(options_.screenshotDirectory, "gif", fileExists);
    recordOptionUsed_ = true;
    try {
        startRecording(path);
    } catch (const frontend::GifError& error) {
        std::fprintf(diagnostics_, "s3cev40-gui: recording: %s\n", error.what());
        return {};
    }
    return path;
}

std::string Session::snapshotPath() const {
    if (options_.snapshot) return *options_.snapshot;
    // An image "demo/fw.elf" gives "demo/fw.snap"; saving and restoring both use this one name.
    return std::filesystem::path(options_.image).replace_extension(".snap").string();
}

std::string Session::saveSnapshot() {
    const std::string path = snapshotPath();
    try {
        board::saveSnapshot(board(), path);
    } catch (const board::SnapshotError& error) {
        std::fprintf(diagnostics_, "s3cev40-gui: snapshot: %s\n", error.what());
        return "snapshot not saved (see the diagnostics)";
    }
    std::fprintf(diagnostics_, "s3cev40-gui: %.6f s: snapshot saved to %s\n", board().seconds(),
                 path.c_str());
    return "snapshot saved at " + boardTime(board().seconds());
}

std::string Session::restoreSnapshot() {
    const std::string path = snapshotPath();
    // Read before restoring moves the clock, so that the event line can show both times, such as
    // "12.500000 restore 3.000000".
    const double before = board().seconds();
    // The GIF has to end at the time before the jump. It stays ended even if the restore then
    // fails.
    stopRecording();
    try {
        board::restoreSnapshot(board(), path);
    } catch (const board::SnapshotError& error) {
        std::fprintf(diagnostics_, "s3cev40-gui: snapshot: %s\n", error.what());
        return "snapshot not restored (see the diagnostics)";
    }
    // The listener's text belongs to the abandoned run, so it is replaced by the tail of the
    // restored board's own console record.
    const std::string& console = board().console();
    consoleText_ =
        console.size() > kConsoleKept ? console.substr(console.size() - kConsoleKept) : console;
    if (events_) std::fprintf(events_.get(), "%.6f restore %.6f\n", before, board().seconds());
    std::fprintf(diagnostics_, "s3cev40-gui: %.6f s: snapshot restored from %s\n",
                 board().seconds(), path.c_str());
    return "snapshot restored: back at " + boardTime(board().seconds());
}

std::string Session::recordingPath() const {
    return recording_ ? recording_->path : std::string();
}

void Session::startRecording(const std::string& path) {
    // If the file cannot be created this throws before recording_ changes and before a frame is
    // queued.
    recording_ = std::make_unique<Recording>(path, board().seconds());
    std::fprintf(diagnostics_, "s3cev40-gui: %.6f s: recording %s\n", board().seconds(),
                 path.c_str());
    recordFrame(++recordingGeneration_, 0);
}

// Frame `index` of the recording is the panel at its start + index / fps, sampled by the
// board's own timed actions, so that a run's recording does not depend on the host. A
// stopped recording's pending sample sees another generation and does nothing.
void Session::recordFrame(unsigned long generation, unsigned long index) {
    // Computed from the index and not by adding up periods, so rounding does not build up: from 2
    // s at 25 frames a second, frame 50 is due at 4 s.
    const double at = recording_->start + static_cast<double>(index) / options_.fps;
    board().at(at, [this, generation, index] {
        // Returning here also ends the chain, since each sample queues the next one only after its
        // own frame is added.
        if (!recording_ || generation != recordingGeneration_) return;
        try {
            recording_->gif.addFrame(board().panel(), board().seconds());
        } catch (const frontend::GifError& error) {
            std::fprintf(diagnostics_, "s3cev40-gui: recording: %s\n", error.what());
            recording_.reset();
            // recording_ is now null, and recordFrame() would read its start time.
            return;
        }
        recordFrame(generation, index + 1);
    });
}

void Session::stopRecording() {
    if (!recording_) return;
    // Without a new number, a sample still queued could feed a recording started before it fires.
    ++recordingGeneration_;
    try {
        recording_->gif.finish(board().seconds());
        std::fprintf(diagnostics_, "s3cev40-gui: %.6f s: recording %s ended (%u frames)\n",
                     board().seconds(), recording_->path.c_str(), recording_->gif.framesWritten());
    } catch (const frontend::GifError& error) {
        std::fprintf(diagnostics_, "s3cev40-gui: recording: %s\n", error.what());
    }
    // Done after a failed finish too, so the next toggle starts a fresh recording.
    recording_.reset();
}

void Session::finish() {
    // The destructor calls this as well, so an earlier explicit call must make the second one do
    // nothing.
    if (finished_) return;
    finished_ = true;
    stopRecording();
    if (machine_ && machine_->debug) machine_->debug->finish(0);
    if (console_) std::fflush(console_.get());
    if (console1_) std::fflush(console1_.get());
    if (events_) std::fflush(events_.get());
}

}  // namespace emu::gui
