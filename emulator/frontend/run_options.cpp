/*
 * Registers the shared run options on a CLI11 app and turns what the parse collected into a
 * RunOptions. Some options are bound straight to RunOptions fields, others to text lists held by
 * the parser, so both objects must stay alive and in place until parsing is over. finish() then
 * converts the texts and checks rules that span several options; call it once, since it appends to
 * the lists. schedulePresses() hands the finished values to a board.
 */
#include "frontend/run_options.h"

#include "frontend/gif_recorder.h"

namespace emu::frontend {

RunOptionParser::RunOptionParser(CLI::App& app, RunOptions& options)
    : app_(app), options_(options) {
    app.add_option("--key", keys_,
                   "press keypad key K (0-9, A-F) at board time T for D seconds (default 0.1)")
        ->type_name("K@T[+D]")
        ->allow_extra_args(false);
    app.add_option("--button", buttons_,
                   "press a push-button at board time T for D seconds (default 0.1)")
        ->type_name("left|right@T[+D]")
        ->allow_extra_args(false);
    app.add_option("--adc", adcInputs_,
                   "set A/D converter input N (0-7) to LEVEL (0-1023) at board time T")
        ->type_name("N=LEVEL@T")
        ->allow_extra_args(false);
    // A callback fills the optional, so it stays empty unless the option was given.
    app.add_option(
           "--events",
           [&options](const CLI::results_t& r) {
               options.events = r.front();
               return true;
           },
           "write one line per device change: TIME DEVICE STATE")
        ->type_name("FILE");
    app.add_option(
           "--record",
           [&options](const CLI::results_t& r) {
               options.record = r.front();
               return true;
           },
           "record the panel as an animated GIF")
        ->type_name("FILE.gif");
    app.add_option("--fps", options.fps, "frames per board second of --record (default 10)")
        ->type_name("N");
    app.add_option(
           "--gdb", gdbPort_,
           "serve gdb's remote protocol on this TCP port (0: any free one, printed on standard "
           "error); connect with: gdb-multiarch -x board/s3cev40-gdb.py -ex 'target remote :PORT' "
           "IMAGE.elf")
        ->type_name("PORT");
    app.add_flag("--gdb-wait", options.gdbWait,
                 "hold the CPU at the reset vector until gdb connects and continues");
    app.add_option(
           "--gdb-address", options.gdbAddress,
           "address the gdb server listens on (default 127.0.0.1, the loopback address only)")
        ->type_name("ADDR");
}

void RunOptionParser::finish() {
    for (const auto& text : keys_) options_.keys.push_back(parseKeyPress(text));
    for (const auto& text : buttons_) options_.buttons.push_back(parseButtonPress(text));
    for (const auto& text : adcInputs_) options_.adcInputs.push_back(parseAdcInput(text));
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
    if (!(options_.fps > 0 && options_.fps <= GifRecorder::kMaxFramesPerSecond)) {
        throw OptionError(
            "--fps: must be more than 0 and at most 50: a GIF's frame delays are whole "
            "hundredths of a second and viewers show delays under 2/100 s as 1/10 s");
    }
    // Asks CLI11 whether the option was given instead of testing for the initial -1, so an
    // explicit `--gdb -1` is reported as out of range and not taken as absent.
    if (app_.count("--gdb") > 0) {
        if (gdbPort_ < 0 || gdbPort_ > 65535)
            throw OptionError("--gdb: the port must be between 0 and 65535");
        // The cast cannot wrap, as the range was checked just above.
        options_.gdbPort = static_cast<std::uint16_t>(gdbPort_);
    } else if (options_.gdbWait || app_.count("--gdb-address") > 0) {
        // When both options were given without --gdb, the message names --gdb-wait.
        throw OptionError(std::string(options_.gdbWait ? "--gdb-wait" : "--gdb-address") +
                          " needs --gdb PORT");
    }
}

void schedulePresses(board::Board& board, const RunOptions& options) {
    for (const auto& key : options.keys) board.pressKey(key.key, key.at, key.hold);
    for (const auto& button : options.buttons)
        board.pressButton(button.button, button.at, button.hold);
    for (const auto& adc : options.adcInputs) board.setAdcInput(adc.channel, adc.level, adc.at);
}

}  // namespace emu::frontend
