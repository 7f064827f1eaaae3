// s3cev40-emu: runs a firmware image on the emulated S3CEV40 board, headless.
//
// Standard output carries the console (UART0) only; diagnostics go to standard error.
// Exit status: 0 stopped as asked, 1 an --until text was not seen, 2 bad arguments or
// unreadable input (the message names the problem), 3 the firmware faulted.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <tuple>

#include "board/board.h"
#include "board/panel_image.h"
#include "frontend/gif_recorder.h"
#include "frontend/launch.h"
#include "frontend/options.h"
#include "frontend/outcome.h"
#include "frontend/run_options.h"
#include "frontend/software_options.h"
#include "gdb/debug_front_end.h"
#include "runner/runner_options.h"

namespace {

// SIGINT ends the run cleanly. A signal handler can only reach a flag of static storage;
// this is the runner's one piece of process-wide state (the board has none).
volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt(int) {
    interrupted = 1;
}

constexpr double kChunkSeconds = 0.01;  // how often the runner looks at SIGINT
constexpr unsigned kReportedAborts = 10;
constexpr double kBareBootLimit = 1.0;  // board seconds the boot firmware may take

struct Fatal {
    std::string message;
};

std::string readAll(const std::string& path) {
    if (path == "-")
        return std::string(std::istreambuf_iterator<char>(std::cin),
                           std::istreambuf_iterator<char>());
    try {
        return emu::frontend::readConsoleInputFile(path);
    } catch (const emu::frontend::OptionError& error) {
        throw Fatal{error.what()};
    }
}

FILE* openOutput(const std::string& option, const std::string& path, const char* mode) {
    if (path == "-") return stdout;
    FILE* file = std::fopen(path.c_str(), mode);
    if (file == nullptr) throw Fatal{option + " " + path + ": cannot open the file for writing"};
    return file;
}

struct FileCloser {
    void operator()(FILE* file) const {
        if (file != nullptr && file != stdout) std::fclose(file);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

int run(const emu::runner::Options& options) {
    using emu::board::Board;
    Board board(emu::board::BoardOptions{options.entryMode, options.bounce, options.badSdramCell,
                                         options.fastForward});

    // Outputs first: an unwritable output is reported before anything runs.
    File console(openOutput("--console", options.console, "wb"));
    File events(options.events ? openOutput("--events", *options.events, "w") : nullptr);
    File console1(options.console1 ? openOutput("--console1", *options.console1, "wb") : nullptr);
    for (const auto& shot : options.screenshots) {
        const auto parent = std::filesystem::path(shot.path).parent_path();
        std::error_code error;
        if (!parent.empty() && !std::filesystem::is_directory(parent, error)) {
            throw Fatal{"--screenshot " + shot.path + ": no directory " + parent.string()};
        }
    }
    std::unique_ptr<emu::frontend::GifRecorder> recorder;
    if (options.record) {
        try {
            recorder = std::make_unique<emu::frontend::GifRecorder>(*options.record, 320, 240);
        } catch (const emu::frontend::GifError& error) {
            throw Fatal{std::string("--record ") + error.what()};
        }
    }

    if (options.bareBoard) {
        // SDRAM holds no zeroes after power-on: a fixed pseudo-random pattern stands in for
        // what a real chip wakes up with, so that a load that leaves something out shows.
        std::uint32_t noise = 0x2545F491u;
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
    const std::string input = options.consoleIn ? readAll(*options.consoleIn) : std::string();

    // Debugging tools: gdb server, instruction trace, symbolised fault reports.
    emu::gdb::DebugOptions debugOptions;
    debugOptions.gdbPort = options.gdbPort;
    debugOptions.gdbAddress = options.gdbAddress;
    debugOptions.gdbWait = options.gdbWait || options.bareBoard;
    debugOptions.gdbKeepHaltedOnDetach = options.bareBoard;
    debugOptions.traceFile = options.trace;
    if (options.traceRange)
        std::tie(debugOptions.trace.rangeBegin, debugOptions.trace.rangeEnd) = *options.traceRange;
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
    board.onConsole([&](char c) {
        std::fputc(c, console.get());
        if (c == '\n' && console.get() == stdout) std::fflush(stdout);
        if (options.until && !untilMet && board.console().ends_with(*options.until)) {
            untilMet = true;
            board.requestStop();
        }
    });
    if (console1) {
        board.onConsole1([&](char c) {
            std::fputc(c, console1.get());
            if (c == '\n' && console1.get() == stdout) std::fflush(stdout);
        });
    }
    unsigned aborts = 0;
    board.onEvent([&](const emu::board::DeviceEvent& event) {
        if (events)
            std::fprintf(events.get(), "%.6f %s %s\n", event.time, event.device.c_str(),
                         event.state.c_str());
        if (event.device == "reset") {
            std::fprintf(stderr, "s3cev40-emu: %.6f s: the %s reset the board\n", event.time,
                         event.state.c_str());
        }
        if (event.device == "abort" && aborts++ < kReportedAborts) {
            std::fprintf(
                stderr,
                "s3cev40-emu: %.6f s: nothing answers the %s (access, address, instruction)\n",
                event.time, event.state.c_str());
        }
    });
    emu::frontend::FaultWatch faults(board, !options.allowFaults);
    board.onBootHandler([&](const emu::board::BootHandlerReport& report) {
        std::fprintf(stderr,
                     "s3cev40-emu: %.6f s: boot firmware default handler entered: %s at %s\n",
                     report.time, report.name.c_str(), hex(report.address).c_str());
    });

    // Scripted inputs and outputs at board times.
    if (!input.empty()) board.consoleInput(input, 0.0);
    emu::frontend::schedulePresses(board, options);
    std::string outputError;
    for (const auto& shot : options.screenshots) {
        board.at(shot.at, [&board, &outputError, shot] {
            try {
                emu::board::writePanelPng(shot.path, board.panel());
            } catch (const emu::board::ImageError& error) {
                if (outputError.empty()) outputError = std::string("--screenshot ") + error.what();
            }
        });
    }
    std::function<void(unsigned long)> frameAt;
    if (recorder) {
        frameAt = [&](unsigned long index) {
            board.at(static_cast<double>(index) / options.fps, [&, index] {
                try {
                    recorder->addFrame(board.panel(), board.seconds());
                } catch (const emu::frontend::GifError& error) {
                    if (outputError.empty()) outputError = std::string("--record ") + error.what();
                }
                frameAt(index + 1);
            });
        };
        frameAt(0);
    }

    std::signal(SIGINT, onInterrupt);
    const auto wallStart = std::chrono::steady_clock::now();
    const double limit = options.time.value_or(std::numeric_limits<double>::infinity());
    bool stuck = false;
    while (!interrupted && !untilMet && board.seconds() < limit && outputError.empty()) {
        if (debug->service() == emu::gdb::GdbServer::Control::Quit) break;
        const bool debugged = debug->server() != nullptr && debug->server()->connected();
        faults.setEndsRun(!options.allowFaults && !debugged);
        if (faults.runOver()) break;
        // Waiting for a text without a time limit: a firmware that can no longer do
        // anything will never print it.
        if (options.until && !options.time && !debugged && board.stoppedForGood()) {
            stuck = true;
            break;
        }
        const double target = std::min(limit, board.seconds() + kChunkSeconds);
        if (board.runUntilTime(target) == Board::Stop::Time && board.seconds() >= limit) break;
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::signal(SIGINT, SIG_DFL);

    std::fflush(console.get());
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
                     "loop iterations fast-forwarded: %llu\n",
                     board.seconds(), static_cast<unsigned long long>(board.instructions()),
                     static_cast<unsigned long long>(board.cycles()), wall, ips,
                     static_cast<unsigned long long>(board.cpu().skippedIterations()));
    }
    using emu::frontend::ExitStatus;
    ExitStatus status = ExitStatus::Stopped;
    if (faults.first() && !options.allowFaults) {
        status = ExitStatus::Faulted;
    } else if (options.until && !untilMet) {
        status = ExitStatus::UntilNotSeen;
    }
    debug->finish(static_cast<int>(status));
    if (!outputError.empty()) throw Fatal{outputError};
    if (status == ExitStatus::Faulted) {
        std::fprintf(stderr,
                     "s3cev40-emu: the firmware faulted: %s (board time %.6f s, %u fault%s); "
                     "exit status 3\n",
                     faults.first()->what.c_str(), faults.first()->time, faults.count(),
                     faults.count() == 1 ? "" : "s");
    } else if (status == ExitStatus::UntilNotSeen) {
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
    if (commandLine.exitStatus) return *commandLine.exitStatus;
    const emu::runner::Options& options = commandLine.options;
    try {
        return run(options);
    } catch (const Fatal& fatal) {
        std::fflush(stdout);
        std::cerr << "s3cev40-emu: " << fatal.message << "\n";
        return 2;
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::cerr << "s3cev40-emu: " << error.what() << "\n";
        return 2;
    }
}
