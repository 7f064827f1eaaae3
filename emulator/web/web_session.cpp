/*
 * Keeps one emulated board for a page and passes input, time and output between them. load() and
 * reset() both create the board through build(), which hooks its console and diagnostics to string
 * buffers that the take functions empty. Without a board, input and time calls do nothing and the
 * getters return resting values.
 */
#include "web/web_session.h"

#include <optional>

#include "board/loader.h"
#include "board/panel_image.h"
#include "frontend/launch.h"

namespace emu::web {

// Every byte is 255, so the picture is opaque white before the first board is drawn.
WebSession::WebSession() : rgba_(std::size_t{kWidth} * kHeight * 4, 255) {}

WebSession::~WebSession() = default;

std::unique_ptr<board::Board> WebSession::build(const std::string& image,
                                                const std::string& albumDirectory) {
    auto board = std::make_unique<board::Board>();
    frontend::loadSoftware(
        *board, image,
        albumDirectory.empty() ? std::nullopt : std::optional<std::string>(albumDirectory),
        albumDirectory.empty(), {});
    // Hooked up only after the software has loaded. If loadSoftware() throws, the previous board
    // keeps its console subscription. The callbacks hold this, so the session must stay at its
    // address.
    consoleListener_ = board->onConsole([this](char c) { console_.push_back(c); });
    board->setDiagnostics([this](std::string_view line) {
        diagnostics_.append(line);
        diagnostics_.push_back('\n');
    });
    return board;
}

std::string WebSession::load(const std::string& image, const std::string& albumDirectory) {
    std::unique_ptr<board::Board> board;
    try {
        board = build(image, albumDirectory);
    } catch (const board::LoadError& error) {
        return error.what();
    }
    // The session changes only after build() has succeeded, so reset() has the image and album of
    // the last good load.
    board_ = std::move(board);
    image_ = image;
    album_ = albumDirectory;
    return {};
}

void WebSession::reset() {
    if (!board_) return;
    // The old board is gone before the new one is built, so a load error here leaves the session
    // with no board.
    board_.reset();
    try {
        board_ = build(image_, album_);
    } catch (const board::LoadError& error) {
        // Only if the files changed since they were checked; the page never changes them.
        diagnostics_ += std::string("reset: ") + error.what() + "\n";
    }
}

void WebSession::runFor(double seconds) {
    // The comparison also turns away a NaN from the page.
    if (board_ && seconds > 0) board_->runFor(seconds);
}

void WebSession::setKeyDown(unsigned key, bool down) {
    if (board_ && key < 16) board_->setKeyDown(key, down);
}

void WebSession::setButtonDown(unsigned button, bool down) {
    if (board_ && button < 2)
        board_->setButtonDown(button == 0 ? board::Button::Left : board::Button::Right, down);
}

void WebSession::type(const std::string& text) {
    if (board_ && !text.empty()) board_->consoleInput(text, board_->seconds());
}

std::string WebSession::takeConsole() {
    std::string out;
    // Swapping with an empty string hands over the text and clears the buffer, so each byte is
    // returned once.
    out.swap(console_);
    return out;
}

std::string WebSession::takeDiagnostics() {
    std::string out;
    out.swap(diagnostics_);
    return out;
}

const std::vector<std::uint8_t>& WebSession::panelRgba() {
    if (!board_) return rgba_;
    const board::PanelFrame frame = board_->panel();
    // The bound on i * 4 + 3 keeps all four bytes of a pixel inside the buffer, whatever size the
    // frame has. The same buffer is rewritten on each call, so callers see later frames through an
    // earlier reference.
    for (std::size_t i = 0; i < frame.grey.size() && i * 4 + 3 < rgba_.size(); ++i) {
        const std::uint8_t luminance = board::greyToLuminance(frame.grey[i]);
        rgba_[i * 4] = rgba_[i * 4 + 1] = rgba_[i * 4 + 2] = luminance;
        rgba_[i * 4 + 3] = 255;
    }
    return rgba_;
}

std::uint8_t WebSession::segsLatch() const {
    return board_ ? board_->segsLatch() : board::SevenSegment::kDark;
}

unsigned WebSession::leds() const {
    if (!board_) return 0;
    const auto lit = board_->ledsLit();
    // Both LEDs lit gives 3.
    return (lit[0] ? 1u : 0u) | (lit[1] ? 2u : 0u);
}

double WebSession::seconds() const {
    return board_ ? board_->seconds() : 0.0;
}

double WebSession::instructions() const {
    // A double holds whole counts exactly up to 2^53.
    return board_ ? static_cast<double>(board_->instructions()) : 0.0;
}

}  // namespace emu::web
