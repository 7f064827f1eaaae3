/*
 * Turns the window front end's command line into a GuiOptions. Two shared parsers and the options
 * declared here all register with one CLI11 app, which fills its targets during the parse; the
 * finish() calls and the range checks come after it, when the values are there. Bad input leaves
 * as OptionError and a request for help as HelpRequested, so a returned GuiOptions has passed
 * every check made here.
 */
#include "gui/gui_options.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <limits>

#include "frontend/run_options.h"
#include "frontend/software_options.h"

namespace emu::gui {

using frontend::OptionError;

GuiOptions parseOptions(int argc, const char* const* argv) {
    GuiOptions options;
    CLI::App app{
        "Shows a firmware image running on the emulated S3CEV40 board in a window laid out "
        "like the board: the LCD panel, the seven-segment digit, the LEDs, the keypad and the "
        "push-buttons (click them or use the host keys), the console, and run controls.\n"
        "Keys: 0-9 and A-F the keypad (held as long as held), Left/Right arrows the "
        "push-buttons, Space or P pause, I step an instruction, N step a frame, - and + speed, "
        "R reset, F12 or S screenshot, G record, F5 save a snapshot, F9 restore it, F1 help, Esc "
        "quit.\n"
        "Standard output carries UART0's output; nothing else is printed there. Without a "
        "display, run the board headless with s3cev40-emu.",
        "s3cev40-gui"};
    frontend::SoftwareOptionParser software(
        app, options,
        "what UART0 receives: a file's bytes at line speed from board time 0, or - for "
        "standard input, passed on as it arrives");
    frontend::RunOptionParser run(app, options);
    std::string time;
    // Signed, so that a negative number reaches the range check below as itself before the cast to
    // unsigned.
    int scale = 2;
    // Kept as text because the word max is accepted as well as a number.
    std::string speed = "1";
    app.add_option("--scale", scale, "window pixels per panel pixel (default 2)")->type_name("N");
    app.add_option("--speed", speed,
                   "board seconds per wall-clock second (default 1, real time; max: as fast "
                   "as the host goes)")
        ->type_name("X|max");
    app.add_option("--time", time, "quit when board time reaches this")->type_name("SECONDS");
    app.add_option("--screenshot-dir", options.screenshotDirectory,
                   "where S saves screenshots (default: the current directory)")
        ->type_name("DIR");
    app.add_option("--snapshot", options.snapshot,
                   "where F5 saves a snapshot of the whole board and F9 restores it from "
                   "(default: the image's path with the extension .snap)")
        ->type_name("FILE");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // CallForHelp derives from ParseError, so this handler has to come first or --help would
        // be reported as an error.
        throw HelpRequested{app.help()};
    } catch (const CLI::ParseError& error) {
        throw OptionError(std::string(error.what()) + " (run with --help for the options)");
    }

    software.finish();
    run.finish();
    if (scale < 1 || scale > 16) throw OptionError("--scale: must be a whole number from 1 to 16");
    options.scale = static_cast<unsigned>(scale);
    if (speed == "max") {
        options.speed = std::numeric_limits<double>::infinity();
    } else {
        std::size_t used = 0;
        try {
            options.speed = std::stod(speed, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        // A number must use up the whole text: "2x" converts to 2 with one of two characters used,
        // and is refused. Writing !(speed > 0) also catches NaN, for which every ordering
        // comparison is false, and isfinite refuses "inf", leaving max as the one way to ask for
        // infinity.
        if (used == 0 || used != speed.size() || !(options.speed > 0) ||
            !std::isfinite(options.speed) || options.speed > 10000)
            throw OptionError("--speed: must be a number greater than 0 and at most 10000, or max");
    }
    // Without --time the optional stays empty, which keeps "no limit" distinct from any number of
    // seconds.
    if (app.count("--time") > 0) options.time = frontend::parseSeconds("--time", time);
    return options;
}

}  // namespace emu::gui
