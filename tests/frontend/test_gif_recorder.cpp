// The GIF recorder: frame delays keep to board time at every frame rate a GIF can hold, and
// a recording decodes with every frame.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "frontend/gif_recorder.h"

namespace emu::frontend {
namespace {

// The delays of a GIF file's frames, in hundredths of a second (empty if it does not decode).
std::vector<int> frameDelays(const std::string& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) return {};
    std::vector<int> delays;
    if (DGifSlurp(gif) == GIF_OK) {
        for (int i = 0; i < gif->ImageCount; ++i) {
            GraphicsControlBlock control{};
            DGifSavedExtensionToGCB(gif, i, &control);
            delays.push_back(control.DelayTime);
        }
    }
    DGifCloseFile(gif, &error);
    return delays;
}

board::PanelFrame frame(std::uint8_t grey) {
    board::PanelFrame panel;
    panel.grey.assign(std::size_t{panel.width} * panel.height, grey);
    return panel;
}

TEST(GifRecorder, DelaysAddUpToBoardTimeAtEveryFrameRate) {
    const std::string path =
        ::testing::TempDir() + "gif_delays_" + std::to_string(::getpid()) + ".gif";
    for (double fps : {1.0, 7.0, 10.0, 24.0, 30.0, 33.0, 45.0, 50.0}) {
        constexpr int kFrames = 97;
        {
            GifRecorder recorder(path, 320, 240);
            for (int i = 0; i < kFrames; ++i)
                recorder.addFrame(frame(static_cast<std::uint8_t>(i % 16)), i / fps);
            recorder.finish(kFrames / fps);
        }
        const std::vector<int> delays = frameDelays(path);
        ASSERT_EQ(delays.size(), std::size_t{kFrames}) << fps;
        int shown = 0;
        for (int i = 0; i < kFrames; ++i) {
            EXPECT_GE(delays[i], 2) << "viewers show shorter delays as 1/10 s; fps " << fps;
            shown += delays[i];
            // Each frame ends within half a hundredth of where board time says.
            EXPECT_NEAR(shown, 100.0 * (i + 1) / fps, 0.5 + 1e-9)
                << "fps " << fps << " frame " << i;
        }
    }
    std::filesystem::remove(path);
}

TEST(GifRecorder, IdenticalFramesBecomeOneLongerFrame) {
    const std::string path =
        ::testing::TempDir() + "gif_merge_" + std::to_string(::getpid()) + ".gif";
    {
        GifRecorder recorder(path, 320, 240);
        for (int i = 0; i < 30; ++i) recorder.addFrame(frame(i < 20 ? 0 : 5), i * 0.1);
        recorder.finish(3.0);
    }
    EXPECT_EQ(frameDelays(path), (std::vector<int>{200, 100}));
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace emu::frontend
