/*
 * Holds one sampled frame back in memory and writes it only when a different one arrives or the
 * recording ends, because its delay goes into the file ahead of its pixels and is not known
 * sooner. The constructor writes the header, palette and loop marker, addFrame() compares samples,
 * and writePending() encodes the held one. The destructor closes the file without writing the held
 * frame, so finish() has to be called to keep it.
 */
#include "frontend/gif_recorder.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "board/panel_image.h"

namespace emu::frontend {

namespace {

// The shortest delay viewers honour (see kMaxFramesPerSecond).
constexpr int kMinimumDelay = 2;

// Delays come from rounded instants, not rounded durations, so that their sum keeps to board
// time however long each frame is.
int centiseconds(double seconds) {
    // At 30 samples per second the instants round to 0, 3, 7 and 10, giving delays of 3, 4 and 3;
    // rounding each duration would give 3, 3, 3 and lose a hundredth.
    return static_cast<int>(std::lround(seconds * 100.0));
}

}  // namespace

GifRecorder::GifRecorder(const std::string& path, unsigned width, unsigned height)
    : path_(path), width_(width), height_(height) {
    int error = 0;
    // giflib's EGifOpenFileName creates the file readable by its owner only; a recording
    // is an ordinary output file, so it gets the usual permissions (subject to the umask).
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (descriptor < 0)
        throw GifError(path + ": cannot create the GIF file (" + std::strerror(errno) + ")");
    // On success giflib owns the descriptor and EGifCloseFile closes it; on failure it is still
    // ours to close.
    gif_ = EGifOpenFileHandle(descriptor, &error);
    if (gif_ == nullptr) {
        ::close(descriptor);
        throw GifError(path + ": cannot create the GIF file (" + GifErrorString(error) + ")");
    }
    GifColorType colors[16];
    for (unsigned g = 0; g < 16; ++g) {
        const std::uint8_t level = board::greyToLuminance(static_cast<std::uint8_t>(g));
        colors[g] = {level, level, level};
    }
    ColorMapObject* map = GifMakeMapObject(16, colors);
    // Selects GIF89a, which the extension blocks need. It has to precede the screen descriptor,
    // since that call writes the version.
    EGifSetGifVersion(gif_, true);
    const bool ok = EGifPutScreenDesc(gif_, static_cast<int>(width), static_cast<int>(height), 4, 0,
                                      map) == GIF_OK;
    GifFreeMapObject(map);
    // Loop for ever (the NETSCAPE2.0 application extension).
    const unsigned char loop[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // Sub-block number 1, then a 16-bit repeat count in which zero means without end.
    const unsigned char repeat[] = {1, 0, 0};
    const bool looped = EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
                        EGifPutExtensionBlock(gif_, sizeof loop, loop) == GIF_OK &&
                        EGifPutExtensionBlock(gif_, sizeof repeat, repeat) == GIF_OK &&
                        EGifPutExtensionTrailer(gif_) == GIF_OK;
    if (!ok || !looped) {
        // A constructor that throws gets no destructor call, so the file is closed here.
        EGifCloseFile(gif_, &error);
        gif_ = nullptr;
        throw GifError(path + ": cannot write the GIF header");
    }
}

GifRecorder::~GifRecorder() {
    if (gif_ != nullptr) {
        int error = 0;
        EGifCloseFile(gif_, &error);
    }
}

void GifRecorder::addFrame(const board::PanelFrame& frame, double seconds) {
    if (hasPending_ && frame.grey == pending_) return;  // extends the previous frame
    if (hasPending_) writePending(seconds);
    pending_ = frame.grey;
    // Makes sure that writePending() can read height_ full rows, padding a short frame with grey
    // level 0.
    pending_.resize(std::size_t{width_} * height_, 0);
    pendingSince_ = seconds;
    hasPending_ = true;
}

void GifRecorder::writePending(double until) {
    // The frame lasts until its successor's instant. One held for only 0.01 s still gets a delay
    // of 2, which lengthens playback slightly.
    const int delay = std::max(kMinimumDelay, centiseconds(until) - centiseconds(pendingSince_));
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.UserInputFlag = false;
    control.DelayTime = delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    bool ok = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) ==
                  GIF_OK &&
              EGifPutImageDesc(gif_, 0, 0, static_cast<int>(width_), static_cast<int>(height_),
                               false, nullptr) == GIF_OK;
    // Grey levels double as palette indices, so rows go out unconverted.
    for (unsigned y = 0; ok && y < height_; ++y) {
        ok = EGifPutLine(gif_, pending_.data() + std::size_t{y} * width_,
                         static_cast<int>(width_)) == GIF_OK;
    }
    if (!ok) throw GifError(path_ + ": cannot write a frame");
    ++written_;
}

void GifRecorder::finish(double seconds) {
    if (gif_ == nullptr) return;
    if (hasPending_) writePending(seconds);
    hasPending_ = false;
    int error = 0;
    const bool ok = EGifCloseFile(gif_, &error) == GIF_OK;
    // Cleared before the throw, so that neither the destructor nor a second finish() closes the
    // file again.
    gif_ = nullptr;
    if (!ok) throw GifError(path_ + ": cannot finish the GIF file (" + GifErrorString(error) + ")");
}

}  // namespace emu::frontend
