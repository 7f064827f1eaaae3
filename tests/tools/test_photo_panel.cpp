// The converter's bitmaps as the board shows them: loaded into the emulated SDRAM and
// drawn by the firmware's own bitmap import (lcd_putWallpaper for a slide, lcd_putBmp for
// a splash picture at its splash-screen place), then read off the panel. The test
// picture's marker must appear at the panel's top-left and its dark end on the left. And a
// whole album made from camera photos by `s3cev40-photo album`, shown by the slideshow.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/album_layout.h"
#include "harness/harness.h"
#include "photo/photo_converter.h"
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

// Mean panel grey over [x0,x1) x [y0,y1): 0 white .. 15 black.
double mean(const std::vector<std::uint8_t>& panel, int x0, int y0, int x1, int y1) {
    double sum = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) sum += panel[static_cast<std::size_t>(y * kWidth + x)];
    }
    return sum / ((x1 - x0) * (y1 - y0));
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

    std::set<std::uint32_t> slides;
    std::set<std::uint32_t> splashes;
    for (const emu::album::Slot& slot : emu::album::kSlots) {
        (slot.kind == emu::album::SlotKind::Slide ? slides : splashes).insert(slot.address);
    }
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

// Five camera photos of different sizes and shapes (one a portrait stored sideways with its
// EXIF orientation) made into an album, which the slideshow then shows: the screenshot taken
// when each transition has settled (the slide's hold begins) is the converter's own picture
// of that slot's bitmap on the panel, and the sideways photo stands upright.
TEST(AlbumOnPanel, EverySlideShowsAsTheConverterPicturesIt) {
    ScratchDir scratch;
    // Photo p: a marker band down its left edge (white, or black for odd p) beside a ramp
    // whose direction depends on p, so that every photo and every wrong turn looks different.
    auto painter = [](int p, int width, int height) {
        return [=](int x, int y) -> Rgba {
            if (x < width / 8) return p % 2 == 0 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
            const double t =
                p < 2 ? static_cast<double>(x) / width : static_cast<double>(y) / height;
            const auto v =
                static_cast<std::uint8_t>(std::lround(40 + 180 * (p % 3 == 0 ? t : 1 - t)));
            return {v, static_cast<std::uint8_t>(v / 2 + 30 * p), v, 255};
        };
    };
    struct Photo {
        int width, height;  // upright
    };
    const std::vector<Photo> sizes{{640, 480}, {1024, 768}, {480, 640}, {200, 150}, {800, 450}};
    std::vector<std::string> names;
    for (int p = 0; p < 5; ++p) {
        const std::string name =
            scratch.file("camera photo " + std::to_string(p) + ".jpg").string();
        const auto upright = painter(p, sizes[p].width, sizes[p].height);
        if (p == 2) {
            // Stored turned left, 640 wide and 480 high; orientation 6 turns it back.
            writeJpegWithOrientation(
                name, sizes[p].height, sizes[p].width,
                [&](int sx, int sy) { return upright(sizes[p].width - 1 - sy, sx); }, 6);
        } else {
            writeJpeg(name, sizes[p].width, sizes[p].height, upright);
        }
        names.push_back(name);
    }
    std::vector<std::string> args{"album"};
    args.insert(args.end(), names.begin(), names.end());
    args.insert(args.end(), {"-o", scratch.file("my album").string()});
    const RunResult made = runConverter(args);
    ASSERT_EQ(made.status, 0) << made.output;

    // What the converter says each slot looks like on the panel.
    auto expected = [&](const emu::album::Slot& slot) {
        const std::string file = scratch.file("my album/" + std::string(slot.file)).string();
        return tools::photo::panelImage(readFile(file), file).grey;
    };
    FirmwareOptions options;
    options.loadAlbum = true;
    options.albumDir = scratch.file("my album").string();
    Firmware fw(options);
    fw.boot();
    fw.write8(fw.symbol("delay"), 0);
    std::vector<std::vector<std::uint8_t>> shots;
    fw.onEntry("sw_delay_s", [&] {
        const std::string shot = scratch.file("shot.png").string();
        fw.savePanelPng(shot);
        int width = 0, height = 0, channels = 0;
        stbi_uc* png = stbi_load(shot.c_str(), &width, &height, &channels, 1);
        ASSERT_NE(png, nullptr);
        std::vector<std::uint8_t> grey(static_cast<std::size_t>(width * height));
        // Screenshots store grey level g as 255 - 17·g.
        for (std::size_t i = 0; i < grey.size(); ++i)
            grey[i] = static_cast<std::uint8_t>((255 - png[i]) / 17);
        stbi_image_free(png);
        shots.push_back(std::move(grey));
        fw.setReg(0, 0);  // no need to wait out the hold
    });

    ASSERT_TRUE(fw.runUntilSymbol("keypad_pressed", 10.0));
    const std::vector<std::uint8_t> splash = fw.panel();
    for (const emu::album::Slot& slot : emu::album::kSlots) {
        if (slot.kind != emu::album::SlotKind::Splash) continue;
        const std::vector<std::uint8_t> picture = expected(slot);
        const int left = slot.index == 0 ? 20 : 168;
        int wrong = 0;
        for (int y = 0; y < slot.size.height; ++y) {
            for (int x = 0; x < slot.size.width; ++x) {
                wrong += splash[static_cast<std::size_t>((20 + y) * kWidth + left + x)] !=
                         picture[static_cast<std::size_t>(y * slot.size.width + x)];
            }
        }
        EXPECT_EQ(wrong, 0) << emu::album::describe(slot);
    }
    fw.pressKey(0, fw.seconds(), 0.005);
    ASSERT_TRUE(
        fw.runUntilCondition([&] { return shots.size() >= emu::album::kSlideCount; }, 60.0));
    for (std::size_t i = 0; i < emu::album::kSlideCount; ++i) {
        EXPECT_TRUE(shots[i] == expected(emu::album::kSlots[i]))
            << emu::album::describe(emu::album::kSlots[i]);
    }
    // Slides 2, 7 and 12 show the portrait photo that was stored sideways: cropped to the
    // panel's shape, its white band down the left edge, its ramp light at the top and dark at
    // the bottom (stored as it was, the band would lie along the bottom).
    for (const std::size_t i : {2u, 7u, 12u}) {
        SCOPED_TRACE("slide " + std::to_string(i));
        EXPECT_LT(mean(shots[i], 0, 0, 30, 240), 1.0);
        EXPECT_GT(mean(shots[i], 100, 180, 320, 240) - mean(shots[i], 100, 0, 320, 60), 2.0);
    }
}

}  // namespace
