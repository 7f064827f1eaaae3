#include "frontend/software_options.h"

#include <stdexcept>

namespace emu::frontend {

SoftwareOptionParser::SoftwareOptionParser(CLI::App& app, SoftwareOptions& options,
                                           const std::string& consoleInHelp, bool imageRequired)
    : options_(options) {
    app.add_option("IMAGE", options.image, "ELF image to run (linked at 0x0C100000)")
        ->required(imageRequired);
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
        ->type_name("FILE@ADDR");
    app.add_flag("--no-fast-forward", noFastForward_,
                 "execute waiting loops instruction by instruction (same results, slower)");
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
}

void SoftwareOptionParser::finish() {
    for (const auto& text : loads_) options_.loads.push_back(parseLoad(text));
    if (options_.album && options_.noAlbum)
        throw OptionError("--album and --no-album exclude each other");
    try {
        options_.entryMode = board::parseEntryMode(entryMode_);
    } catch (const std::invalid_argument& error) {
        throw OptionError(std::string("--entry-mode: ") + error.what());
    }
    options_.fastForward = !noFastForward_;
}

}  // namespace emu::frontend
