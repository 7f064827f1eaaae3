// Records the panel as an animated GIF: one frame per sampling instant of board time, 16
// greys (palette entry g = grey level g, shown as 255 - 17 g), identical consecutive frames
// merged into one whose delay covers them all.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/board.h"

struct GifFileType;

namespace emu::frontend {

class GifError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class GifRecorder {
public:
    // A GIF's frame delays are whole hundredths of a second, and viewers show a delay under
    // 2/100 s as 1/10 s; 50 frames per second is the most a recording keeps the time at.
    static constexpr double kMaxFramesPerSecond = 50.0;

    // Opens the file (throws GifError naming it).
    GifRecorder(const std::string& path, unsigned width, unsigned height);
    ~GifRecorder();
    GifRecorder(const GifRecorder&) = delete;
    GifRecorder& operator=(const GifRecorder&) = delete;

    // The panel as it is at board time `seconds` (non-decreasing).
    void addFrame(const board::PanelFrame& frame, double seconds);
    // Writes the last frame, shown until `seconds`, and closes the file.
    void finish(double seconds);
    unsigned framesWritten() const { return written_; }

private:
    void writePending(double until);

    std::string path_;
    GifFileType* gif_ = nullptr;
    unsigned width_;
    unsigned height_;
    std::vector<std::uint8_t> pending_;
    double pendingSince_ = 0;
    bool hasPending_ = false;
    unsigned written_ = 0;
};

}  // namespace emu::frontend
