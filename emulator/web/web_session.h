// The board as the web page drives it: built and loaded from files in the page's in-memory
// file system, run in slices of board time between animation frames, its keys, buttons and
// console fed from the page, its panel handed over as RGBA pixels for a canvas.
//
// Everything here is ordinary C++ on the board's own interface, so it is tested and usable
// on the desktop as well; only bindings.cpp knows about the browser.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/board.h"

namespace emu::web {

class WebSession {
public:
    WebSession();
    ~WebSession();
    WebSession(const WebSession&) = delete;
    WebSession& operator=(const WebSession&) = delete;

    // Builds a board at power-on with `image` and the album in `albumDirectory` (empty: none).
    // Returns "" on success, else the loader's message (naming the file and the problem); the
    // board running before stays as it was when loading fails.
    std::string load(const std::string& image, const std::string& albumDirectory);
    // The whole board back to power-on with the software last loaded.
    void reset();
    bool loaded() const { return board_ != nullptr; }

    // Runs board time forward by `seconds` (nothing while no software is loaded).
    void runFor(double seconds);
    void setKeyDown(unsigned key, bool down);
    void setButtonDown(unsigned button, bool down);  // 0 left, 1 right
    // UART0 receives `text` from now on, at line speed.
    void type(const std::string& text);

    // What UART0 sent since the last call.
    std::string takeConsole();
    // Diagnostics (unhandled exceptions, aborts) since the last call, one per line.
    std::string takeDiagnostics();

    // The panel as 320x240 RGBA pixels, grey level g shown as 255 - 17 g (white while the
    // display is off), exactly as the desktop's screenshots store it.
    const std::vector<std::uint8_t>& panelRgba();
    unsigned panelWidth() const { return kWidth; }
    unsigned panelHeight() const { return kHeight; }

    std::uint8_t segsLatch() const;
    unsigned leds() const;  // bit 0 the LED on PB9, bit 1 the LED on PB10, 1 = lit
    double seconds() const;
    double instructions() const;

private:
    static constexpr unsigned kWidth = board::kPanelWidth;
    static constexpr unsigned kHeight = board::kPanelHeight;

    std::unique_ptr<board::Board> build(const std::string& image,
                                        const std::string& albumDirectory);

    std::unique_ptr<board::Board> board_;
    board::Subscription consoleListener_;  // on the board last built
    std::string image_;
    std::string album_;
    std::string console_;
    std::string diagnostics_;
    std::vector<std::uint8_t> rgba_;
};

}  // namespace emu::web
