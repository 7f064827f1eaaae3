// s3cev40-emu: runs a firmware image on the emulated S3CEV40 board, headless.
//
// Standard output carries the console (UART0) only; diagnostics go to standard error.
// Exit status: 0 stopped as asked, 1 an --until text was not seen, 2 bad arguments or
// unreadable input (the message names the problem), 3 the firmware faulted.
#include <poll.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <tuple>

#include "board/board.h"
#include "board/panel_image.h"
#include "board/snapshot.h"
#include "frontend/console_stream.h"
#include "frontend/gif_recorder.h"
#include "frontend/launch.h"
#include "frontend/options.h"
#include "frontend/outcome.h"
#include "frontend/pacer.h"
#include "frontend/run_options.h"
#include "frontend/script.h"
#include "frontend/software_options.h"
#include "gdb/debug_front_end.h"
#include "runner/runner_options.h"

namespace {

// SIGINT, SIGTERM and SIGHUP end the run cleanly, every output complete. A signal handler
// can only reach a flag of static storage; this is the runner's one piece of process-wide
// state (the board has none).
volatile std::sig_atomic_t interrupted = 0;

// The handler does nothing but set the flag, since little else is allowed inside a signal handler.
// The main loop, the wait for a console client and the debug front end's cancel check read it
// later, from normal code.
extern "C" void onInterrupt(int) {
    interrupted = 1;
}

// The saved actions are indexed by position in this array, so the constructor and destructor must
// walk the same list. A signal added here is caught and restored with no other change.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Catches the ending signals while it lives (from before the first output is opened, so
// that no signal can leave a half-written file), then restores what was there.
class EndingSignals {
public:
    EndingSignals() {
        // The flags stay zero, so SA_RESTART is off: a blocking call such as poll() returns early
        // when a signal arrives, and the loop gets to look at the flag.
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            sigaction(kEndingSignals[i], &action, &previous_[i]);
    }
    ~EndingSignals() {
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }
    // A copy's destructor would put the old handlers back while the original was still meant to
    // catch the signals.
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

private:
    struct sigaction previous_[std::size(kEndingSignals)]{};
};

// This is board time: at speed 1 a chunk lasts about 10 ms of wall clock, at speed 0.5 about 20
// ms. Longer chunks keep console input, gdb and signals waiting; shorter ones spend more time on
// the loop's checks.
constexpr double kChunkSeconds = 0.01;  // how often the runner looks at SIGINT
constexpr double kBareBootLimit = 1.0;  // board seconds the boot firmware may take

// Thrown for problems that must end the process with status 2. It does not derive from
// std::exception, so main() needs a handler of its own for it.
struct Fatal {
    std::string message;
};

// Opens an output or throws; it never returns null. The path "-" means standard output, which
// several options may share. The directory test uses the error_code overload, so a path that does
// not exist yet counts as "not a directory" and goes on to fopen, which creates it.
FILE* openOutput(const std::string& option, const std::string& path, const char* mode) {
    if (path == "-") return stdout;
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw Fatal{option + " " + path + ": is a directory, not a file"};
    FILE* file = std::fopen(path.c_str(), mode);
    if (file == nullptr) {
        throw Fatal{option + " " + path + ": cannot open the file for writing (" +
                    std::strerror(errno) + ")"};
    }
    return file;
}

// Standard output is left open because it may be held by more than one File and main() still
// flushes it after run() has ended.
struct FileCloser {
    void operator()(FILE* file) const {
        if (file != nullptr && file != stdout) std::fclose(file);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The order of declarations matters: locals are destroyed in reverse, so the listeners go before
// the files they write to, and the files are closed before the old signal handlers return. Setup
// failures throw Fatal at once, while output errors during the run are kept until the end so that
// the other outputs can still be completed.
int run(const emu::runner::Options& options) {
    using emu::board::Board;
    const EndingSignals signals;
    Board board(emu::board::BoardOptions{options.entryMode, options.bounce, options.badSdramCell,
                                         options.fastForward, options.jit});
    board.setDiagnostics(emu::frontend::diagnosticsTo(stderr, "s3cev40-emu"));

    // Outputs first: an unwritable output is reported before anything runs.
    File console(options.consoleTcp ? nullptr : openOutput("--console", options.console, "wb"));
    File events(options.events ? openOutput("--events", *options.events, "w") : nullptr);
    File console1(options.console1 ? openOutput("--console1", *options.console1, "wb") : nullptr);
    // Screenshots are written much later, from inside the run, so only their paths can be checked
    // here. A plain name such as "shot.png" has an empty parent, meaning the current directory,
    // and skips the first test.
    for (const auto& shot : options.screenshots) {
        const auto parent = std::filesystem::path(shot.path).parent_path();
        std::error_code error;
        if (!parent.empty() && !std::filesystem::is_directory(parent, error)) {
            throw Fatal{"--screenshot " + shot.path + ": no directory " + parent.string()};
        }
        if (std::filesystem::is_directory(shot.path, error))
            throw Fatal{"--screenshot " + shot.path + ": is a directory, not a file"};
    }
    std::unique_ptr<emu::frontend::GifRecorder> recorder;
    if (options.record) {
        try {
            recorder = std::make_unique<emu::frontend::GifRecorder>(
                *options.record, emu::board::kPanelWidth, emu::board::kPanelHeight);
        } catch (const emu::frontend::GifError& error) {
            throw Fatal{std::string("--record ") + error.what()};
        }
    }

    if (options.bareBoard) {
        // SDRAM holds no zeroes after power-on: a fixed pseudo-random pattern stands in for
        // what a real chip wakes up with, so that a load that leaves something out shows.
        std::uint32_t noise = 0x2545F491u;
        // The fill comes before the boot firmware runs, so whatever that firmware writes to SDRAM
        // survives. The top byte is used because the low bits of such a generator repeat quickly:
        // multiplier and increment are both odd, so bit 0 simply alternates.
        for (std::uint8_t& byte : board.sdram()) {
            noise = noise * 1664525u + 1013904223u;
            byte = static_cast<std::uint8_t>(noise >> 24);
        }
        // The boot firmware runs as at every power-on, up to where it would enter the image;
        // there the CPU waits for the debugger, with nothing loaded.
        if (board.runToAddress(board.entryAddress(), kBareBootLimit) != Board::Stop::Reached)
            throw Fatal{"--bare-board: the boot firmware did not reach the entry address"};
    } else {
        try {
            emu::frontend::loadSoftware(board, options.image, options.album, options.noAlbum,
                                        options.loads);
        } catch (const emu::board::LoadError& error) {
            throw Fatal{error.what()};
        }
    }
    // Restoring follows the load so that the saved state replaces what loading put on the board.
    // Board time may then start above 0, which the frame, save and pacing code below has to allow
    // for.
    if (options.restore) {
        try {
            emu::board::restoreSnapshot(board, *options.restore);
        } catch (const emu::board::SnapshotError& error) {
            throw Fatal{std::string("--restore ") + error.what()};
        }
    }
    for (const auto& warning : emu::frontend::imageWarnings(board))
        std::fprintf(stderr, "s3cev40-emu: warning: %s\n", warning.c_str());
    // The watch must exist before the script player, which gets a pointer to it. Whether a fault
    // ends the run is decided again on each pass of the loop, because a debugger may connect or
    // leave.
    emu::frontend::FaultWatch faults(board, !options.allowFaults);
    // Live console: input streamed as it arrives, or the console on a TCP port.
    std::unique_ptr<emu::frontend::ConsoleInput> consoleIn;
    std::unique_ptr<emu::frontend::ConsoleServer> consoleServer;
    try {
        if (options.consoleIn) {
            consoleIn = std::make_unique<emu::frontend::ConsoleInput>(*options.consoleIn);
            consoleIn->queueFile(board);
        }
        if (options.consoleTcp) {
            consoleServer = std::make_unique<emu::frontend::ConsoleServer>(
                board, *options.consoleTcp, "127.0.0.1");
        }
    } catch (const emu::frontend::OptionError& error) {
        throw Fatal{error.what()};
    }
    std::unique_ptr<emu::frontend::ScriptPlayer> script;
    if (options.script) {
        try {
            script = std::make_unique<emu::frontend::ScriptPlayer>(
                board, emu::frontend::loadScript(*options.script), &faults);
        } catch (const emu::frontend::OptionError& error) {
            throw Fatal{error.what()};
        }
    }
    // A live console defaults to real time so that a person can follow it. Without one the default
    // is infinity, which is not finite and therefore creates no pacer: the board runs as fast as
    // the host allows.
    const bool interactive = (consoleIn && consoleIn->interactive()) || consoleServer;
    const double speed =
        options.speed.value_or(interactive ? 1.0 : std::numeric_limits<double>::infinity());

    // Debugging tools: gdb server, instruction trace, symbolised fault reports.
    emu::gdb::DebugOptions debugOptions;
    debugOptions.gdbPort = options.gdbPort;
    debugOptions.gdbAddress = options.gdbAddress;
    // A bare board has nothing to execute until gdb loads it, so waiting is forced even when it
    // was not asked for.
    debugOptions.gdbWait = options.gdbWait || options.bareBoard;
    debugOptions.gdbKeepHaltedOnDetach = options.bareBoard;
    debugOptions.traceFile = options.trace;
    // The range may name functions, which are looked up in the board's image, so this cannot
    // happen before the software is loaded.
    if (options.traceRange) {
        try {
            std::tie(debugOptions.trace.rangeBegin, debugOptions.trace.rangeEnd) =
                emu::gdb::parseAddressRange(*options.traceRange, board.image());
        } catch (const emu::gdb::TraceError& error) {
            throw Fatal{error.what()};
        }
    }
    if (options.traceWindow)
        std::tie(debugOptions.trace.windowBegin, debugOptions.trace.windowEnd) =
            *options.traceWindow;
    debugOptions.cancelled = [] { return interrupted != 0; };
    std::unique_ptr<emu::gdb::DebugFrontEnd> debug;
    try {
        debug = std::make_unique<emu::gdb::DebugFrontEnd>(board, debugOptions, stderr);
    } catch (const emu::gdb::GdbServerError& error) {
        throw Fatal{std::string("--gdb: ") + error.what()};
    } catch (const emu::gdb::TraceError& error) {
        throw Fatal{error.what()};
    }

    // Wiring of the outputs.
    bool untilMet = false;
    bool consoleWritten = false;
    // The text is tested after each character, so a match is noticed on the character that
    // completes it: for "ok\n" that is the newline. The test does not depend on the console file,
    // which is null when the console is on TCP. requestStop() asks the board to stop without
    // waiting for the end of the chunk.
    const emu::board::Subscription consoleListener = board.onConsole([&](char c) {
        if (console) {
            std::fputc(c, console.get());
            consoleWritten = true;
        }
        if (options.until && !untilMet && board.console().ends_with(*options.until)) {
            untilMet = true;
            board.requestStop();
        }
    });
    emu::board::Subscription console1Listener;
    if (console1) {
        console1Listener = board.onConsole1([&](char c) {
            std::fputc(c, console1.get());
            // On standard output a line appears as soon as it is complete; a file is only flushed
            // after the loop.
            if (c == '\n' && console1.get() == stdout) std::fflush(stdout);
        });
    }
    bool eventsWritten = false;
    const emu::board::Subscription eventListener =
        board.onEvent([&](const emu::board::DeviceEvent& event) {
            if (events) {
                std::fprintf(events.get(), "%.6f %s %s\n", event.time, event.device.c_str(),
                             event.state.c_str());
                eventsWritten = true;
            }
            // Resets are reported on standard error even when no events file was asked for.
            if (event.device == "reset") {
                std::fprintf(stderr, "s3cev40-emu: %.6f s: the %s reset the board\n", event.time,
                             event.state.c_str());
            }
        });

    // Scripted inputs and outputs at board times.
    emu::frontend::schedulePresses(board, options);
    std::string outputError;
    for (const auto& shot : options.screenshots) {
        // The shot is captured by value because the loop variable is gone by the time the callback
        // runs. A failure is stored, not thrown through the board; the first one is kept, ends the
        // main loop and is raised near the end of this function.
        board.at(
            shot.at,
            [&board, &outputError, shot] {
                try {
                    emu::board::writePanelPng(shot.path, board.panel());
                } catch (const emu::board::ImageError& error) {
                    if (outputError.empty())
                        outputError = std::string("--screenshot ") + error.what();
                }
            },
            "screenshot");
    }
    // Declared before it is assigned so that the lambda can call itself: each frame schedules the
    // next. Frame times come from index / fps, not from adding up steps, so rounding errors do not
    // build up; at 30 fps, frame 90 is due at 3 s.
    std::function<void(unsigned long)> frameAt;
    if (recorder) {
        frameAt = [&](unsigned long index) {
            board.at(
                static_cast<double>(index) / options.fps,
                [&, index] {
                    try {
                        recorder->addFrame(board.panel(), static_cast<double>(index) / options.fps);
                    } catch (const emu::frontend::GifError& error) {
                        if (outputError.empty())
                            outputError = std::string("--record ") + error.what();
                    }
                    frameAt(index + 1);
                },
                "recording frame");
        };
        // From the first frame time not yet passed (a restored board starts later than 0).
        frameAt(static_cast<unsigned long>(std::ceil(board.seconds() * options.fps - 1e-9)));
    }

    if (consoleServer) {
        std::fprintf(stderr, "s3cev40-emu: console on tcp %s, waiting for a client\n",
                     consoleServer->endpoint().c_str());
        // The wall clock starts after this wait. Otherwise the pacer would count the waiting time
        // as time the board had to catch up, and the statistics would include it.
        consoleServer->waitForClient([] { return interrupted != 0; });
    }
    const auto wallStart = std::chrono::steady_clock::now();
    const auto wallNow = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    };
    std::optional<emu::frontend::Pacer> pacer;
    if (std::isfinite(speed)) {
        pacer.emplace(speed);
        pacer->start(wallNow(), board.seconds());
    }
    const double limit = options.time.value_or(std::numeric_limits<double>::infinity());
    bool stuck = false;
    std::size_t nextSave = 0;
    // Relies on the saves being sorted by time, as parseCommandLine() leaves them. The loop takes
    // several that are due together: a board restored at 5 s writes saves meant for 2 s and 3 s at
    // once. The index moves on after a failure too, so a save is tried once.
    const auto saveDue = [&] {
        while (nextSave < options.saves.size() && board.seconds() >= options.saves[nextSave].at) {
            try {
                emu::board::saveSnapshot(board, options.saves[nextSave].path);
            } catch (const emu::board::SnapshotError& error) {
                if (outputError.empty()) outputError = std::string("--save-at ") + error.what();
            }
            ++nextSave;
        }
    };
    saveDue();
    while (!interrupted && !untilMet && board.seconds() < limit && outputError.empty()) {
        if (consoleIn) consoleIn->pump(board);
        if (consoleServer) consoleServer->pump();
        // What the board wrote is out between chunks, for whoever follows it live.
        if (consoleWritten) {
            std::fflush(console.get());
            consoleWritten = false;
        }
        if (eventsWritten) {
            std::fflush(events.get());
            eventsWritten = false;
        }
        if (debug->service() == emu::gdb::GdbServer::Control::Quit) break;
        const bool debugged = debug->server() != nullptr && debug->server()->connected();
        // With a debugger connected a fault does not end the run, so it can be examined. It is
        // still recorded and still decides the exit status below.
        faults.setEndsRun(!options.allowFaults && !debugged);
        if (faults.runOver()) break;
        if (script) {
            script->advance();
            if (script->passed() || script->failure()) break;
        }
        // Waiting for a text without a time limit: a firmware that can no longer do
        // anything will never print it.
        if (options.until && !options.time && !debugged && board.stoppedForGood()) {
            stuck = true;
            break;
        }
        // Each run stops at the earliest of the limit, the chunk's end, the script's deadline and
        // the next save. From 1.234 s the chunk ends at 1.244 s, but a save at 1.240 s makes that
        // the target, so the snapshot is taken at its own time.
        double target = std::min(limit, board.seconds() + kChunkSeconds);
        if (script) target = std::min(target, script->deadline());
        if (nextSave < options.saves.size()) target = std::min(target, options.saves[nextSave].at);
        if (pacer) {
            const double due = pacer->target(wallNow(), board.seconds());
            if (due <= board.seconds()) {
                // Ahead of the wall clock: wait, waking early for console input.
                std::vector<pollfd> waits;
                if (consoleIn && consoleIn->descriptor() >= 0)
                    waits.push_back({consoleIn->descriptor(), POLLIN, 0});
                if (consoleServer) {
                    for (int fd : consoleServer->descriptors()) waits.push_back({fd, POLLIN, 0});
                }
                // Rounding up to whole milliseconds keeps a wait of 0.3 ms from becoming 0, which
                // would make the loop spin. With no descriptors poll() is a plain sleep. The
                // continue afterwards repeats all the checks before the board may run.
                const double wait =
                    std::min(pacer->sleepFor(wallNow(), board.seconds()), kChunkSeconds / speed);
                ::poll(waits.data(), waits.size(), static_cast<int>(std::ceil(wait * 1000)));
                continue;
            }
            target = std::min(target, due);
        }
        const Board::Stop stop = board.runUntilTime(target);
        saveDue();
        if (stop == Board::Stop::Time && board.seconds() >= limit) break;
    }
    // The last chunk may have printed after the loop's last pump, so its output is passed on here.
    if (consoleServer) consoleServer->pump();
    // The last chunk may also have completed the script, so it gets one more chance to advance
    // before it is told that the run ended. This must come before the exit status is chosen.
    if (script && !script->passed() && !script->failure()) {
        script->advance();
        if (!script->passed()) script->runEnded();
    }
    // Taken before the recording is finished, so that writing files does not lower the reported
    // speed.
    const double wall = wallNow();

    if (console) std::fflush(console.get());
    if (console1) std::fflush(console1.get());
    if (recorder) {
        try {
            recorder->finish(board.seconds());
        } catch (const emu::frontend::GifError& error) {
            if (outputError.empty()) outputError = std::string("--record ") + error.what();
        }
    }
    if (events) std::fflush(events.get());
    if (options.stats) {
        const double ips = wall > 0 ? static_cast<double>(board.instructions()) / wall : 0.0;
        std::fprintf(stderr,
                     "board time: %.6f s\ninstructions: %llu\ncycles: %llu\nwall time: %.3f s\n"
                     "emulated instructions per second: %.0f\n"
                     "loop iterations fast-forwarded: %llu\n"
                     "blocks translated: %llu\n",
                     board.seconds(), static_cast<unsigned long long>(board.instructions()),
                     static_cast<unsigned long long>(board.cycles()), wall, ips,
                     static_cast<unsigned long long>(board.cpu().skippedIterations()),
                     static_cast<unsigned long long>(board.cpu().translatedBlocks()));
    }
    using emu::frontend::ExitStatus;
    ExitStatus status = ExitStatus::Stopped;
    // A fault outranks everything else, even an --until text that was seen. A run interrupted
    // before its text appeared counts as not seen.
    if (faults.first() && !options.allowFaults) {
        status = ExitStatus::Faulted;
    } else if ((options.until && !untilMet) || (script && script->failure())) {
        status = ExitStatus::NotSeen;
    }
    debug->finish(static_cast<int>(status));
    // An output error gives status 2 whatever was chosen above, a fault included. Throwing only
    // now lets the recording and the debug front end finish first.
    if (!outputError.empty()) throw Fatal{outputError};
    if (status == ExitStatus::Faulted) {
        std::fprintf(stderr,
                     "s3cev40-emu: the firmware faulted: %s (board time %.6f s, %u fault%s); "
                     "exit status 3\n",
                     faults.first()->what.c_str(), faults.first()->time, faults.count(),
                     faults.count() == 1 ? "" : "s");
    } else if (script && script->failure()) {
        std::fprintf(stderr, "s3cev40-emu: %s\n", script->failure()->c_str());
    } else if (status == ExitStatus::NotSeen) {
        if (stuck) {
            std::fprintf(stderr,
                         "s3cev40-emu: the firmware stopped for good at 0x%08x (a branch to itself "
                         "with interrupts masked) before the console showed the --until text "
                         "(board time %.6f s)\n",
                         board.cpu().reg(15), board.seconds());
        } else {
            std::fprintf(
                stderr,
                "s3cev40-emu: the console never showed the --until text (board time %.6f s)\n",
                board.seconds());
        }
    }
    return static_cast<int>(status);
}

}  // namespace

int main(int argc, char** argv) {
    const emu::runner::CommandLine commandLine =
        emu::runner::parseCommandLine(argc, argv, std::cout, std::cerr);
    // A status is set when there is nothing to run: 0 after the help text, 2 after a bad command
    // line.
    if (commandLine.exitStatus) return *commandLine.exitStatus;
    const emu::runner::Options& options = commandLine.options;
    try {
        return run(options);
    } catch (const Fatal& fatal) {
        // Console text still in the buffer goes out before the message, so the two appear in order
        // on a terminal.
        std::fflush(stdout);
        std::cerr << "s3cev40-emu: " << fatal.message << "\n";
        return 2;
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::cerr << "s3cev40-emu: " << error.what() << "\n";
        return 2;
    }
}
