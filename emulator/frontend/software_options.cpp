#include "frontend/software_options.h"

#include <cctype>
#include <stdexcept>

namespace emu::frontend {

SoftwareOptionParser::SoftwareOptionParser(CLI::App& app, SoftwareOptions& options,
                                           const std::string& consoleInHelp, bool imageRequired)
    : app_(app), options_(options), imageRequired_(imageRequired) {
    // IMAGE is checked in finish(), as --bounce may have taken it. Every repeatable option
    // takes one value per use, so that an IMAGE after it stays the image.
    app.add_option("IMAGE", options.image, "ELF image to run (linked at 0x0C100000)");
    app.add_option(
           "--album",
           [&options](const CLI::results_t& r) {
               options.album = r.front();
               return true;
           },
           "album directory with an album.txt manifest (default: the project's assets/album "
           "when it has one)")
        ->type_name("DIR");
    app.add_flag("--no-album", options.noAlbum, "load no album");
    app.add_option("--load", loads_, "load a raw file at an SDRAM address (repeatable)")
        ->type_name("FILE@ADDR")
        ->allow_extra_args(false);
    app.add_flag("--no-fast-forward", noFastForward_,
                 "execute waiting loops instruction by instruction (same results, slower)");
    app.add_flag("--no-jit", noJit_, "interpret every instruction (same results, slower)");
    app.add_option("--entry-mode", entryMode_,
                   "processor mode in which main is entered (default svc)")
        ->type_name("svc|irq|fiq|abt|und|usr|sys");
    app.add_option("--console", options.console,
                   "where UART0's output goes (default -, standard output)")
        ->type_name("FILE|-");
    app.add_option(
           "--console-in",
           [&options](const CLI::results_t& r) {
               options.consoleIn = r.front();
               return true;
           },
           consoleInHelp)
        ->type_name("FILE|-");
    app.add_option(
           "--console1",
           [&options](const CLI::results_t& r) {
               options.console1 = r.front();
               return true;
           },
           "where UART1's output goes (default: nowhere)")
        ->type_name("FILE|-");
    app.add_option(
           "--bounce",
           [this](const CLI::results_t& r) {
               bounce_ = r.empty() ? std::string() : r.front();
               return true;
           },
           "keys and buttons bounce at random within MS milliseconds of each press and "
           "release (default 5, a typical tactile switch), in the pattern SEED gives "
           "(default 1)")
        ->expected(0, 1)
        ->type_name("[MS[:SEED]]");
}

void SoftwareOptionParser::finish() {
    // CLI11 takes "" as a value (0 for a number); none of the options that need a value means
    // anything by it.
    for (const CLI::Option* option : app_.get_options()) {
        if (option->get_items_expected_min() == 0) continue;  // a flag, or --bounce [MS]
        for (const std::string& value : option->results()) {
            if (value.empty()) throw OptionError(option->get_name() + ": the value is empty");
        }
    }
    // --bounce takes the next argument when one follows, so `--bounce IMAGE ...` hands it the
    // image: a value that cannot be a bounce time is the image then.
    if (bounce_ && !bounce_->empty() && options_.image.empty() &&
        !std::isdigit(static_cast<unsigned char>(bounce_->front())) && bounce_->front() != '.') {
        options_.image = *bounce_;
        bounce_->clear();
    }
    if (imageRequired_ && options_.image.empty()) throw OptionError("IMAGE is required");
    if (bounce_) options_.bounce = parseBounce(*bounce_);
    for (const auto& text : loads_) options_.loads.push_back(parseLoad(text));
    if (options_.album && options_.noAlbum)
        throw OptionError("--album and --no-album exclude each other");
    try {
        options_.entryMode = board::parseEntryMode(entryMode_);
    } catch (const std::invalid_argument& error) {
        throw OptionError(std::string("--entry-mode: ") + error.what());
    }
    options_.fastForward = !noFastForward_;
    options_.jit = !noJit_;
}

}  // namespace emu::frontend
