// s3cev40-emu's command line: the options, their checks and the messages for bad ones.
#include "runner/runner_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <string_view>

#include "board/board.h"
#include "frontend/outcome.h"
#include "frontend/run_options.h"
#include "frontend/software_options.h"
#include "gdb/instruction_trace.h"

namespace emu::runner {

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
        app, options, "what UART0 receives, at line speed from board time 0", !bare);
    RunOptionParser run(app, options);
    std::vector<std::string> screenshots;
    std::string until;
    std::string time;
    app.add_option("--time", time, "stop after this much board time")->type_name("SECONDS");
    app.add_option(
           "--until", until,
           "stop as soon as the console output contains TEXT (C escapes such as \\n understood); "
           "exit 1 if --time runs out first")
        ->type_name("TEXT");
    app.add_option("--screenshot", screenshots,
                   "save the panel at board time T as an 8-bit greyscale PNG")
        ->type_name("T=FILE.png")
        ->allow_extra_args(false);
    app.add_flag("--stats", options.stats,
                 "print board time, instructions, cycles and speed on standard error");
    app.add_flag("--allow-faults", options.allowFaults,
                 "let the run go on after the firmware faulted, and exit 0 (for images that "
                 "fault on purpose)");
    app.footer(exitStatusHelp());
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
                   "trace only instructions at addresses BEGIN..END (inclusive)")
        ->type_name("BEGIN:END");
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
            if (*options.badSdramCell < board::Board::kSdramBase ||
                *options.badSdramCell - board::Board::kSdramBase >=
                    board::Board::kSdramSize)
                throw OptionError("--bad-sdram-cell: " + badCell +
                                  " is not in SDRAM (0x0C000000-0x0C7FFFFF)");
        }
        run.finish();
        for (const auto& text : screenshots) options.screenshots.push_back(parseScreenshot(text));
        if (app.count("--time") > 0) options.time = parseSeconds("--time", time);
        if (app.count("--until") > 0) {
            options.until = decodeEscapes("--until", until);
            if (options.until->empty()) throw OptionError("--until: the text is empty");
        }
        try {
            if (app.count("--trace-range") > 0)
                options.traceRange = gdb::parseAddressRange(traceRange);
            if (app.count("--trace-window") > 0)
                options.traceWindow = gdb::parseTimeWindow(traceWindow);
        } catch (const gdb::TraceError& error) {
            throw OptionError(error.what());
        }
        if (!options.trace && (options.traceRange || options.traceWindow)) {
            throw OptionError(std::string(options.traceRange ? "--trace-range" : "--trace-window") +
                              " needs --trace FILE");
        }
    } catch (const OptionError& error) {
        err << "s3cev40-emu: " << error.what() << "\n";
        result.exitStatus = 2;
        return result;
    }
    return result;
}

}  // namespace emu::runner
