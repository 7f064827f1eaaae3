// s3cev40-emu's command line: the options, their checks and the messages for bad ones.
#include "runner/runner_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <string_view>

#include "board/board.h"
#include "frontend/console_stream.h"
#include "frontend/outcome.h"
#include "frontend/run_options.h"
#include "frontend/software_options.h"
#include "gdb/instruction_trace.h"

namespace emu::runner {

namespace {

// Options given that cannot take effect in this run, one warning each.
std::vector<std::string> ineffectiveOptions(const Options& options, bool fpsGiven) {
    std::vector<std::string> warnings;
    // This check comes before the early return because it does not depend on --time; without a
    // time limit none of the others can apply.
    if (fpsGiven && !options.record) warnings.push_back("--fps has no effect without --record");
    if (!options.time) return warnings;
    const double end = *options.time;
    char text[64];
    // Builds the shared part of the messages, such as "12 s is after --time 10 s". Two %g numbers
    // fit easily in the buffer, and the text is copied into a string before the next call
    // overwrites it.
    const auto after = [&](double at) {
        std::snprintf(text, sizeof text, "%g s is after --time %g s", at, end);
        return std::string(text);
    };
    // An action due exactly at the end gets no warning, here or in the checks below; only a later
    // one does.
    for (const auto& shot : options.screenshots) {
        if (shot.at > end)
            warnings.push_back("--screenshot " + shot.path + ": " + after(shot.at) +
                               "; the screenshot is not taken");
    }
    for (const auto& key : options.keys) {
        if (key.at > end)
            warnings.push_back("--key: " + after(key.at) + "; the key is never pressed");
    }
    for (const auto& button : options.buttons) {
        if (button.at > end)
            warnings.push_back("--button: " + after(button.at) + "; the button is never pressed");
    }
    // Only the window's start matters: one that starts in time and ends after the run is just cut
    // short.
    if (options.traceWindow && options.traceWindow->first > end) {
        warnings.push_back("--trace-window: " + after(options.traceWindow->first) +
                           "; nothing is traced");
    }
    return warnings;
}

}  // namespace

// Works in two stages. CLI11 first collects the values, many of them as plain text; the checks
// after the parse convert them and test how they combine. Nothing is thrown for a bad option: the
// message goes to err and exitStatus is set. An empty exitStatus means that the options are ready
// to use.
CommandLine parseCommandLine(int argc, const char* const* argv, std::ostream& out,
                             std::ostream& err) {
    using namespace emu::frontend;
    CommandLine result;
    Options& options = result.options;
    CLI::App app{
        "Runs a firmware image on the emulated S3CEV40 board (S3C44B0X, ARM7TDMI).\n"
        "Standard output carries UART0's output; nothing else is printed there.",
        "s3cev40-emu"};
    // IMAGE stays a required positional unless the board is bare: that keeps the options
    // that take several values from swallowing it.
    const bool bare = std::any_of(argv + 1, argv + argc, [](const char* argument) {
        return std::string_view(argument) == "--bare-board";
    });
    SoftwareOptionParser software(
        app, options,
        "what UART0 receives, at line speed: a file's bytes from board time 0; from - "
        "(standard input; a terminal passes each key at once), a FIFO or a device as they "
        "arrive",
        !bare);
    RunOptionParser run(app, options);
    // get_option() throws for a name that is not registered, so this has to follow the
    // construction of the two parsers above. It only replaces the help text and the type name.
    app.get_option("--console")
        ->description(
            "where UART0's output goes (default -, standard output); tcp:PORT serves UART0, "
            "input and output, on a TCP port of the loopback address (0: any free one)")
        ->type_name("FILE|-|tcp:PORT");
    // Read as text because "max" is accepted besides numbers. The variables bound here and below
    // must stay alive until the parse, which writes into them.
    std::string speed;
    app.add_option("--speed", speed,
                   "board seconds per wall-clock second, or max (default 1 with a console on a "
                   "terminal or on TCP, max otherwise)")
        ->type_name("X|max");
    std::vector<std::string> screenshots;
    std::string until;
    std::string time;
    app.add_option("--time", time, "stop after this much board time")->type_name("SECONDS");
    app.add_option(
           "--until", until,
           "stop as soon as the console output contains TEXT (C escapes such as \\n understood); "
           "exit 1 if --time runs out first")
        ->type_name("TEXT");
    // One value per use: the option can be repeated, but it does not take the arguments that
    // follow its value, such as IMAGE.
    app.add_option("--screenshot", screenshots,
                   "save the panel at board time T as an 8-bit greyscale PNG")
        ->type_name("T=FILE.png")
        ->allow_extra_args(false);
    app.add_flag("--stats", options.stats,
                 "print board time, instructions, cycles and speed on standard error");
    app.add_flag("--allow-faults", options.allowFaults,
                 "let the run go on after the firmware faulted, and exit 0 (for images that "
                 "fault on purpose)");
    // The callback runs only when the option is given, so the optional stays empty otherwise, and
    // run() tests just that. --restore and --trace work the same way.
    app.add_option(
           "--script",
           [&](const CLI::results_t& r) {
               options.script = r.front();
               return true;
           },
           "play a scripted session (wait for console text, press keys, type, compare "
           "screenshots, check devices; see emulator/README.md); ends the run when done, exit "
           "1 naming the line of a step that fails")
        ->type_name("FILE");
    app.footer(exitStatusHelp());
    std::vector<std::string> saves;
    app.add_option("--save-at", saves,
                   "save a snapshot of the whole board in FILE when board time reaches T")
        ->type_name("T=FILE");
    app.add_option(
           "--restore",
           [&](const CLI::results_t& r) {
               options.restore = r.front();
               return true;
           },
           "start from the board saved in FILE (by --save-at or gdb's monitor save) instead of "
           "power-on; IMAGE is loaded first for its symbols; --time, --screenshot and the "
           "inputs count in board time as usual")
        ->type_name("FILE");
    std::string traceRange, traceWindow;
    app.add_option(
           "--trace",
           [&](const CLI::results_t& r) {
               options.trace = r.front();
               return true;
           },
           "write one line per executed instruction: board time, address, encoding, disassembly "
           "and the registers it changed")
        ->type_name("FILE|-");
    app.add_option("--trace-range", traceRange,
                   "trace only instructions at addresses BEGIN..END (inclusive), or in a function "
                   "of the image (BEGIN and END may be function names too)")
        ->type_name("BEGIN:END|FUNCTION");
    app.add_option("--trace-window", traceWindow,
                   "trace only from board time T0 to T1 (T1 empty: to the end)")
        ->type_name("T0:T1");

    app.add_flag("--bare-board", options.bareBoard,
                 "power on the board as a JTAG debugger finds it: the boot firmware has run, "
                 "nothing is loaded and the CPU is held for gdb (needs --gdb; no IMAGE): load "
                 "and start the firmware with scripts/board-load");
    std::string badCell;
    app.add_option("--bad-sdram-cell", badCell,
                   "for testing loading tools: bit 0 of the SDRAM byte at ADDR reads back "
                   "inverted")
        ->type_name("ADDR");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        result.exitStatus = 0;
        return result;
    } catch (const CLI::ParseError& error) {
        err << "s3cev40-emu: " << error.what() << "\n"
            << "Run with --help for the options.\n";
        result.exitStatus = 2;
        return result;
    }

    try {
        software.finish();
        // A bare board starts empty and only gdb can fill it, so anything that would load software
        // is refused, and so is a run without gdb, which could never start any firmware.
        if (options.bareBoard) {
            if (!options.image.empty())
                throw OptionError("--bare-board loads nothing: give no IMAGE (gdb loads it)");
            if (options.album || !options.loads.empty())
                throw OptionError(std::string("--bare-board loads nothing: no ") +
                                  (options.album ? "--album" : "--load") + " (gdb loads it)");
            if (app.count("--gdb") == 0) throw OptionError("--bare-board needs --gdb PORT");
            options.noAlbum = true;
        }
        if (app.count("--bad-sdram-cell") > 0) {
            try {
                options.badSdramCell = board::parseAddress(badCell);
            } catch (const std::invalid_argument&) {
                throw OptionError("--bad-sdram-cell: '" + badCell + "' is not an address");
            }
            // The base is compared first so that the subtraction cannot go below zero. 0x0C7FFFFF
            // gives the offset 0x7FFFFF and is the last address accepted; 0x0C800000 is refused.
            if (*options.badSdramCell < board::Board::kSdramBase ||
                *options.badSdramCell - board::Board::kSdramBase >= board::Board::kSdramSize)
                throw OptionError("--bad-sdram-cell: " + badCell +
                                  " is not in SDRAM (0x0C000000-0x0C7FFFFF)");
        }
        run.finish();
        for (const auto& text : screenshots) options.screenshots.push_back(parseScreenshot(text));
        for (const auto& text : saves) {
            // The split is at the first '=', so the file name may contain more of them:
            // "2.5=a=b.snap" means 2.5 s and "a=b.snap". "2.5=" is refused because no file name
            // follows.
            const std::size_t equals = text.find('=');
            if (equals == std::string::npos || equals + 1 == text.size())
                throw OptionError("--save-at " + text + ": expected T=FILE, e.g. 2.5=board.snap");
            options.saves.push_back({parseSeconds("--save-at " + text, text.substr(0, equals)),
                                     text.substr(equals + 1)});
        }
        // run() goes through the saves with a single index that only moves forward, so they must
        // be in time order: "5=b" before "2=a" on the command line becomes 2, then 5. Saves at
        // equal times keep the order in which they were given.
        std::stable_sort(options.saves.begin(), options.saves.end(),
                         [](const auto& a, const auto& b) { return a.at < b.at; });
        // Left empty when the option is absent, which run() takes as no limit.
        if (app.count("--time") > 0) options.time = parseSeconds("--time", time);
        options.consoleTcp = parseTcpConsole(options.console);
        if (app.count("--speed") > 0) {
            if (speed == "max") {
                options.speed = std::numeric_limits<double>::infinity();
            } else {
                // A speed reads like a time (a number >= 0), and 0 would never move.
                double value = 0;
                // Text that is no number is turned into 0, so that it gets the same message as a
                // speed of 0 instead of one that speaks of seconds. The test is written as !(value
                // > 0) so that a NaN would fail it too.
                try {
                    value = parseSeconds("--speed", speed);
                } catch (const OptionError&) {
                    value = 0;
                }
                if (!(value > 0))
                    throw OptionError("--speed: '" + speed + "' is not a positive number or max");
                options.speed = value;
            }
        }
        if (app.count("--until") > 0) {
            options.until = decodeEscapes("--until", until);
            // Any output ends with an empty text, so the run would stop at the first character
            // printed.
            if (options.until->empty()) throw OptionError("--until: the text is empty");
        }
        try {
            // The range is kept as text because it may contain function names, which run() can
            // resolve only once the image is loaded. A time window needs no image and is checked
            // here.
            if (app.count("--trace-range") > 0) options.traceRange = traceRange;
            if (app.count("--trace-window") > 0)
                options.traceWindow = gdb::parseTimeWindow(traceWindow);
        } catch (const gdb::TraceError& error) {
            throw OptionError(error.what());
        }
        // When both were given without --trace, the message names the range only.
        if (!options.trace && (options.traceRange || options.traceWindow)) {
            throw OptionError(std::string(options.traceRange ? "--trace-range" : "--trace-window") +
                              " needs --trace FILE");
        }
    } catch (const OptionError& error) {
        err << "s3cev40-emu: " << error.what() << "\n";
        result.exitStatus = 2;
        return result;
    }
    // Warnings come last, so they are printed only for a command line that passed every check. The
    // count tells a given --fps from its default value.
    for (const auto& warning : ineffectiveOptions(options, app.count("--fps") > 0))
        err << "s3cev40-emu: warning: " << warning << "\n";
    return result;
}

}  // namespace emu::runner
