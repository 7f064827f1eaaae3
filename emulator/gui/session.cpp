#include "gui/session.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "board/loader.h"
#include "board/panel_image.h"
#include "frontend/launch.h"


namespace emu::gui {

namespace {

constexpr unsigned kReportedAborts = 10;

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

}  // namespace

// Standard input read on a thread of its own as it is typed; the main loop collects it
// between chunks of board time (the board itself is only ever touched by the main loop).
class Session::TypedInput {
public:
    TypedInput()
        : reader_([this](std::stop_token stop) {
              char buffer[256];
              while (!stop.stop_requested()) {
                  pollfd input{STDIN_FILENO, POLLIN, 0};
                  if (::poll(&input, 1, 50) <= 0) continue;
                  const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
                  if (count <= 0) return;  // end of input or an error: nothing more to pass on
                  const std::lock_guard lock(mutex_);
                  pending_.append(buffer, static_cast<std::size_t>(count));
              }
          }) {}

    std::string take() {
        const std::lock_guard lock(mutex_);
        return std::exchange(pending_, {});
    }

private:
    std::mutex mutex_;
    std::string pending_;
    std::jthread reader_;  // last: stopped and joined before the buffer goes
};

void Session::FileCloser::operator()(std::FILE* file) const {
    if (file != nullptr && file != stdout) std::fclose(file);
}

std::string nextScreenshotPath(const std::string& directory,
                               const std::function<bool(const std::string&)>& taken) {
    for (unsigned number = 1;; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "s3cev40-%04u.png", number);
        const std::string path = (std::filesystem::path(directory) / name).string();
        if (!taken(path)) return path;
    }
}

Session::Session(const GuiOptions& options, std::FILE* diagnostics)
    : options_(options),
      diagnostics_(diagnostics),
      board_(board::BoardOptions{options.entryMode, false, std::nullopt}) {
    std::error_code error;
    if (!std::filesystem::is_directory(options_.screenshotDirectory, error))
        throw StartError("--screenshot-dir " + options_.screenshotDirectory +
                         ": no such directory");
    if (options_.console == "-") {
        console_.reset(stdout);
    } else {
        console_.reset(std::fopen(options_.console.c_str(), "wb"));
        if (!console_)
            throw StartError("--console " + options_.console +
                             ": cannot open the file for writing");
    }
    try {
        frontend::loadSoftware(board_, options_.image, options_.album, options_.noAlbum,
                             options_.loads);
    } catch (const board::LoadError& loadError) {
        throw StartError(loadError.what());
    }
    if (options_.consoleIn) {
        if (*options_.consoleIn == "-")
            typed_ = std::make_unique<TypedInput>();
        else
            try {
                board_.consoleInput(frontend::readConsoleInputFile(*options_.consoleIn), 0.0);
            } catch (const frontend::OptionError& readError) {
                throw StartError(readError.what());
            }
    }

    board_.onConsole([this](char c) { std::fputc(c, console_.get()); });
    board_.onEvent([this](const board::DeviceEvent& event) {
        if (event.device == "abort" && reportedAborts_++ < kReportedAborts) {
            std::fprintf(diagnostics_,
                         "s3cev40-gui: %.6f s: nothing answers the %s (access, address, "
                         "instruction)\n",
                         event.time, event.state.c_str());
        }
    });
    board_.onBootHandler([this](const board::BootHandlerReport& report) {
        std::fprintf(diagnostics_,
                     "s3cev40-gui: %.6f s: boot firmware default handler entered: %s at %s\n",
                     report.time, report.name.c_str(), hex(report.address).c_str());
    });
}

Session::~Session() {
    if (console_) std::fflush(console_.get());
}

void Session::runUntil(double seconds) {
    if (typed_) {
        const std::string bytes = typed_->take();
        if (!bytes.empty()) board_.consoleInput(bytes, board_.seconds());
    }
    // Every stop reason lets board time go on at the next call: a boot-firmware report
    // leaves the processor in its stop loop, which the window keeps showing.
    if (seconds > board_.seconds()) board_.runUntilTime(seconds);
    std::fflush(console_.get());
}

void Session::apply(const InputAction& action) {
    switch (action.kind) {
        case InputAction::Kind::KeypadContact:
            board_.setKeyDown(action.keypadKey, action.down);
            break;
        case InputAction::Kind::ButtonContact:
            board_.setButtonDown(action.button, action.down);
            break;
        case InputAction::Kind::Command:
            break;  // the window's business
    }
}

StatusView Session::status(bool paused) const {
    return {board_.segsLatch(), board_.ledsLit(), board_.seconds(), paused};
}

std::string Session::saveScreenshot() {
    const std::string path =
        nextScreenshotPath(options_.screenshotDirectory, [](const std::string& p) {
            std::error_code error;
            return std::filesystem::exists(p, error);
        });
    try {
        board::writePanelPng(path, board_.panel());
    } catch (const board::ImageError& error) {
        std::fprintf(diagnostics_, "s3cev40-gui: screenshot: %s\n", error.what());
        return {};
    }
    std::fprintf(diagnostics_, "s3cev40-gui: %.6f s: screenshot %s\n", board_.seconds(),
                 path.c_str());
    return path;
}

}  // namespace emu::gui
