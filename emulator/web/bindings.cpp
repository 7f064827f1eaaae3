// The page's view of the board: WebSession exported to JavaScript through embind. The panel
// pixels are handed over as a view into the module's memory, valid until the next call.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include "web/web_session.h"

namespace {

emscripten::val panelPixels(emu::web::WebSession& session) {
    const std::vector<std::uint8_t>& rgba = session.panelRgba();
    return emscripten::val(emscripten::typed_memory_view(rgba.size(), rgba.data()));
}

// The console's bytes as they came, for the page to decode (a program may send any byte).
emscripten::val consoleBytes(emu::web::WebSession& session) {
    const std::string bytes = session.takeConsole();
    emscripten::val view(emscripten::typed_memory_view(bytes.size(), bytes.data()));
    return emscripten::val::global("Uint8Array").new_(view);
}

}  // namespace

EMSCRIPTEN_BINDINGS(s3cev40) {
    using emu::web::WebSession;
    emscripten::class_<WebSession>("Board")
        .constructor<>()
        .function("load", &WebSession::load)
        .function("reset", &WebSession::reset)
        .function("loaded", &WebSession::loaded)
        .function("runFor", &WebSession::runFor)
        .function("setKeyDown", &WebSession::setKeyDown)
        .function("setButtonDown", &WebSession::setButtonDown)
        .function("type", &WebSession::type)
        .function("takeConsole", &consoleBytes)
        .function("takeDiagnostics", &WebSession::takeDiagnostics)
        .function("panelPixels", &panelPixels)
        .function("panelWidth", &WebSession::panelWidth)
        .function("panelHeight", &WebSession::panelHeight)
        .function("segsLatch", &WebSession::segsLatch)
        .function("leds", &WebSession::leds)
        .function("seconds", &WebSession::seconds)
        .function("instructions", &WebSession::instructions);
}
