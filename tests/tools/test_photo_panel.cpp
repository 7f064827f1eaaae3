// The converter's bitmaps as the board shows them: loaded into the emulated SDRAM and
// drawn by the firmware's own bitmap import (lcd_putWallpaper for a slide, lcd_putBmp for
// a splash picture at its splash-screen place), then read off the panel. The test
// picture's marker must appear at the panel's top-left and its dark end on the left.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "photo_test_support.h"

using emu::harness::Firmware;
using emu::harness::FirmwareOptions;
using namespace photo_test;

namespace {

constexpr int kWidth = 320;
constexpr std::uint32_t kSlideAddress = 0x0C210000;
constexpr std::uint32_t kSplashAddress = 0x0C368001;  // odd: the reader takes bytes

// White square top left, black-to-white ramp to the right.
Rgba rampWithMarker(int x, int y) {
    if (x < 80 && y < 80) return {255, 255, 255, 255};
    const auto v = static_cast<std::uint8_t>(std::lround(255.0 * x / 639.0));
    return {v, v, v, 255};
}

class PhotoOnPanel : public testing::Test {
protected:
    void SetUp() override {
        fw_.call("sys_init", {}, 5.0);
        fw_.call("lcd_init");
        fw_.call("lcd_on");
        fw_.call("lcd_clear");
    }

    std::vector<std::uint8_t> convert(const std::string& size) {
        writePng(scratch_.file("in.png"), 640, 480, rampWithMarker);
        const RunResult run = runConverter(
            {"--size", size, scratch_.file("in.png").string(), scratch_.file("out.bmp").string()});
        EXPECT_EQ(run.status, 0) << run.output;
        return readFile(scratch_.file("out.bmp"));
    }

    // Mean panel grey over [x0,x1) x [y0,y1): 0 white .. 15 black.
    static double mean(const std::vector<std::uint8_t>& panel, int x0, int y0, int x1, int y1) {
        double sum = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) sum += panel[static_cast<std::size_t>(y * kWidth + x)];
        }
        return sum / ((x1 - x0) * (y1 - y0));
    }

    Firmware fw_;  // the slideshow image: it carries the whole board-support library
    ScratchDir scratch_;
};

TEST_F(PhotoOnPanel, SlideShowsTheRightWayRoundAndUp) {
    const std::vector<std::uint8_t> file = convert("slide");
    fw_.writeBytes(kSlideAddress, file);
    fw_.call("lcd_putWallpaper", {kSlideAddress});
    fw_.runFor(0.05);
    const std::vector<std::uint8_t> panel = fw_.panel();
    ASSERT_EQ(panel.size(), 320u * 240u);

    EXPECT_EQ(mean(panel, 0, 0, 38, 38), 0.0) << "the white marker is not at the top left";
    EXPECT_GT(mean(panel, 0, 100, 8, 240), 14.5) << "the dark end of the ramp is not on the left";
    EXPECT_LT(mean(panel, 312, 0, 320, 240), 0.5);

    // Every pixel: palette index i of the bitmap (as any viewer reads it) shows as 15 - i.
    const Bitmap bitmap = decodeBitmap(file);
    int wrong = 0;
    for (std::size_t i = 0; i < panel.size(); ++i) {
        if (panel[i] != 15 - bitmap.index[i]) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(PhotoOnPanel, SplashPictureShowsTheRightWayRoundAndUp) {
    const std::vector<std::uint8_t> file = convert("splash");
    fw_.writeBytes(kSplashAddress, file);
    // lcd_putBmp(bmp, 20, 20, 128, 96): the fifth argument goes on the stack.
    const std::uint32_t sp = fw_.reg(13);
    fw_.write32(sp - 8, 96);
    fw_.setReg(13, sp - 8);
    fw_.call("lcd_putBmp", {kSplashAddress, 20, 20, 128});
    fw_.setReg(13, sp);
    fw_.runFor(0.05);
    const std::vector<std::uint8_t> panel = fw_.panel();

    const Bitmap bitmap = decodeBitmap(file);
    int wrong = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool inside = x >= 20 && x < 148 && y >= 20 && y < 116;
            const int expected =
                inside ? 15 - bitmap.index[static_cast<std::size_t>((y - 20) * 128 + (x - 20))] : 0;
            if (panel[static_cast<std::size_t>(y * kWidth + x)] != expected) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(mean(panel, 20, 20, 34, 34), 0.0);
    EXPECT_GT(mean(panel, 20, 60, 24, 116), 14.0);
}

// The default album as the loader places it: every manifest line's bitmap at its address,
// the fourteen slide addresses of the slideshow's table and the two splash ones, each
// bitmap a distinct picture of the right size.
TEST(DefaultAlbum, LoaderPlacesEveryBitmapAtItsAddress) {
    const std::filesystem::path album = Firmware::defaultAlbum();
    FirmwareOptions options;
    options.loadAlbum = true;
    Firmware fw(options);
    fw.boot();

    const std::set<std::uint32_t> slides = {
        0x0C210000, 0x0C230000, 0x0C220000, 0x0C240000, 0x0C250000, 0x0C260000, 0x0C270000,
        0x0C280000, 0x0C290000, 0x0C300000, 0x0C310000, 0x0C320000, 0x0C340000, 0x0C350000};
    const std::set<std::uint32_t> splashes = {0x0C368000, 0x0C360000};
    std::set<std::uint32_t> seen;
    std::set<std::vector<std::uint8_t>> pictures;
    std::ifstream manifest(album / "album.txt");
    ASSERT_TRUE(manifest) << album / "album.txt";
    std::string line;
    while (std::getline(manifest, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string address;
        std::string name;
        ASSERT_TRUE(fields >> address >> name) << line;
        const auto where = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
        const std::vector<std::uint8_t> file = readFile(album / name);
        EXPECT_EQ(fw.readBytes(where, file.size()), file) << name << " is not at " << address;
        const Bitmap bitmap = decodeBitmap(file);
        if (slides.count(where) != 0) {
            EXPECT_EQ(bitmap.width * 1000 + bitmap.height, 320240) << name;
        } else {
            EXPECT_TRUE(splashes.count(where) != 0) << name << " at an address of no picture";
            EXPECT_EQ(bitmap.width * 1000 + bitmap.height, 128096) << name;
        }
        EXPECT_TRUE(seen.insert(where).second) << "two bitmaps at " << address;
        EXPECT_TRUE(pictures.insert(bitmap.index).second) << name << " repeats another picture";
    }
    EXPECT_EQ(seen.size(), 16u);
}

}  // namespace
