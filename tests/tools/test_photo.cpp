// s3cev40-photo as its user runs it: the bitmap it writes (header, palette, size, which
// way round the picture is stored), how it scales, crops and dithers, and how it refuses
// bad input with a clear message and exit status 2.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "photo/photo_converter.h"
#include "photo_test_support.h"

using namespace photo_test;

namespace {

// The test picture: a horizontal ramp from black (left) to white (right), with a white
// square marking the top-left corner.
Rgba rampWithMarker(int x, int y) {
    if (x < 80 && y < 80) return {255, 255, 255, 255};
    const auto v = static_cast<std::uint8_t>(std::lround(255.0 * x / 639.0));
    return {v, v, v, 255};
}

Rgba grey(std::uint8_t v) {
    return {v, v, v, 255};
}

class Converter : public testing::Test {
protected:
    // Converts a painted PNG and returns the bitmap file's bytes.
    std::vector<std::uint8_t> convert(int width, int height, const Painter& paint,
                                      const std::string& size = "slide") {
        writePng(scratch_.file("in.png"), width, height, paint);
        const RunResult run = runConverter(
            {"--size", size, scratch_.file("in.png").string(), scratch_.file("out.bmp").string()});
        EXPECT_EQ(run.status, 0) << run.output;
        return readFile(scratch_.file("out.bmp"));
    }

    ScratchDir scratch_;
};

TEST_F(Converter, SlideBitmapHeaderAndPalette) {
    const std::vector<std::uint8_t> file = convert(640, 480, rampWithMarker);
    ASSERT_EQ(file.size(), 118u + 38400u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(le32(file, 2), file.size());  // file size
    EXPECT_EQ(le32(file, 10), 118u);        // pixel data offset
    EXPECT_EQ(le32(file, 14), 40u);         // information header size
    EXPECT_EQ(le32(file, 18), 320u);        // width
    EXPECT_EQ(le32(file, 22), 240u);        // height, positive: bottom-up
    EXPECT_EQ(le16(file, 26), 1u);          // planes
    EXPECT_EQ(le16(file, 28), 4u);          // bits per pixel
    EXPECT_EQ(le32(file, 30), 0u);          // uncompressed
    EXPECT_EQ(le32(file, 34), 38400u);      // image size: 160-byte rows, no padding
    EXPECT_EQ(le32(file, 46), 16u);         // palette entries
    for (std::uint32_t i = 0; i < 16; ++i) {
        const std::uint8_t level = static_cast<std::uint8_t>(17 * i);
        EXPECT_EQ(le32(file, 54 + 4 * i), level | level << 8 | level << 16u)
            << "palette entry " << i;
    }
}

TEST_F(Converter, SplashBitmapIs128x96) {
    const std::vector<std::uint8_t> file = convert(640, 480, rampWithMarker, "splash");
    ASSERT_EQ(file.size(), 118u + 64u * 96u);
    EXPECT_EQ(le32(file, 18), 128u);
    EXPECT_EQ(le32(file, 22), 96u);
    const Bitmap bitmap = decodeBitmap(file);
    EXPECT_EQ(bitmap.mean(0, 0, 14, 14), 15.0);  // the marker, top left
    EXPECT_LT(bitmap.mean(0, 40, 6, 96), 1.0);   // the dark end of the ramp
}

// Stored bottom-up with the left pixel in the high nibble, a viewer that honours the
// header sees the marker top left and the ramp rising to the right, in levels that follow
// the picture's encoded grey.
TEST_F(Converter, PictureIsStoredTheRightWayRoundAndUp) {
    const Bitmap bitmap = decodeBitmap(convert(640, 480, rampWithMarker));
    EXPECT_EQ(bitmap.mean(0, 0, 38, 38), 15.0);
    EXPECT_LT(bitmap.mean(0, 100, 8, 240), 0.5);
    EXPECT_GT(bitmap.mean(312, 0, 320, 240), 14.5);
    for (int x = 60; x < 320; x += 40) {
        const double expected = 15.0 * (x + 0.5) / 320.0;
        EXPECT_NEAR(bitmap.mean(x, 100, x + 2, 240), expected, 0.35) << "column " << x;
    }
}

TEST_F(Converter, FlatGreyIsDitheredBetweenItsTwoNeighbouringLevels) {
    const Bitmap bitmap = decodeBitmap(convert(320, 240, [](int, int) { return grey(128); }));
    EXPECT_NEAR(bitmap.mean(0, 0, 320, 240), 128.0 / 17.0, 0.03);
    const std::set<std::uint8_t> used(bitmap.index.begin(), bitmap.index.end());
    EXPECT_EQ(used, (std::set<std::uint8_t>{7, 8}));
    // Exact levels stay exact: no dithering noise on grey 17 * 5.
    const Bitmap exact = decodeBitmap(convert(320, 240, [](int, int) { return grey(85); }));
    EXPECT_EQ(std::set<std::uint8_t>(exact.index.begin(), exact.index.end()),
              std::set<std::uint8_t>{5});
}

// A fine black-and-white checkerboard shrunk by two is averaged in linear light: half the
// light of white, which is encoded grey 188 (level 11.06), not the 127.5 of a naive mean.
TEST_F(Converter, ShrinkingAveragesInLinearLight) {
    const Bitmap bitmap = decodeBitmap(
        convert(640, 480, [](int x, int y) { return grey((x + y) % 2 == 0 ? 255 : 0); }));
    const double expected = tools::photo::linearToSrgb(0.5f) * 15.0;
    EXPECT_NEAR(bitmap.mean(0, 0, 320, 240), expected, 0.05);
}

// Pictures of another shape are scaled to cover the target and cropped evenly: the black
// bands beyond the centred 4:3 part vanish.
TEST_F(Converter, OtherShapesAreCroppedToFill) {
    const Bitmap wide = decodeBitmap(
        convert(1280, 240, [](int x, int) { return grey(x >= 480 && x < 800 ? 255 : 0); }));
    EXPECT_EQ(wide.mean(0, 0, 320, 240), 15.0);
    const Bitmap tall = decodeBitmap(
        convert(640, 1920, [](int, int y) { return grey(y >= 720 && y < 1200 ? 255 : 0); }));
    EXPECT_EQ(tall.mean(0, 0, 320, 240), 15.0);
    // Enlarged 10 times, a small picture keeps its halves.
    const Bitmap small =
        decodeBitmap(convert(32, 24, [](int x, int) { return grey(x < 16 ? 0 : 255); }));
    EXPECT_EQ(small.mean(0, 0, 150, 240), 0.0);
    EXPECT_EQ(small.mean(170, 0, 320, 240), 15.0);
}

TEST_F(Converter, TransparencyIsLaidOverWhiteAndJpegIsRead) {
    const Bitmap clear = decodeBitmap(convert(320, 240, [](int, int) { return Rgba{0, 0, 0, 0}; }));
    EXPECT_EQ(clear.mean(0, 0, 320, 240), 15.0);

    writeJpeg(scratch_.file("in.jpg"), 640, 480, rampWithMarker);
    const RunResult run =
        runConverter({scratch_.file("in.jpg").string(), scratch_.file("j.bmp").string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const Bitmap jpeg = decodeBitmap(readFile(scratch_.file("j.bmp")));
    EXPECT_EQ(jpeg.width, 320);
    EXPECT_GT(jpeg.mean(0, 0, 38, 38), 14.8);
    EXPECT_LT(jpeg.mean(0, 100, 8, 240), 0.6);
}

TEST_F(Converter, HelpDescribesTheCommand) {
    const RunResult run = runConverter({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("Usage: s3cev40-photo [--size slide|splash] INPUT OUTPUT.bmp"),
              std::string::npos);
}

TEST_F(Converter, BadInputStopsWithAClearMessageAndStatus2) {
    writePng(scratch_.file("good.png"), 64, 48, [](int, int) { return grey(100); });
    const std::string good = scratch_.file("good.png").string();
    const std::string out = scratch_.file("out.bmp").string();
    {
        std::ofstream text(scratch_.file("notes.txt"));
        text << "not a picture\n";
    }
    {
        // A PNG signature followed by garbage.
        std::vector<std::uint8_t> png = readFile(good);
        png.resize(40);
        std::ofstream broken(scratch_.file("broken.png"), std::ios::binary);
        broken.write(reinterpret_cast<const char*>(png.data()),
                     static_cast<std::streamsize>(png.size()));
    }
    {
        // A GIF: decodable by some tools, not accepted here.
        std::ofstream gif(scratch_.file("picture.gif"), std::ios::binary);
        gif << "GIF89a";
    }
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{scratch_.file("missing.png").string(), out}, "missing.png: cannot open the input file"},
        {{scratch_.file("").string(), out}, "cannot read the input file"},  // a directory
        {{scratch_.file("notes.txt").string(), out},
         "notes.txt: unsupported format (expected a PNG or JPEG picture)"},
        {{scratch_.file("picture.gif").string(), out}, "picture.gif: unsupported format"},
        {{scratch_.file("broken.png").string(), out}, "broken.png: cannot decode the PNG picture"},
        {{"--size", "huge", good, out},
         "--size: unknown target size 'huge' (expected slide or splash)"},
        {{good, out, "--size"}, "--size needs a value"},
        {{"--colour", good, out}, "unknown option '--colour'"},
        {{good}, "expected an input picture and an output bitmap, got 1 file name(s)"},
        {{good, scratch_.file("no/such/dir/out.bmp").string()},
         "out.bmp: cannot create the output file"},
    };
    for (const Case& c : cases) {
        const RunResult run = runConverter(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.output.find("s3cev40-photo: "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos)
            << "expected \"" << c.message << "\" in: " << run.output;
    }
    EXPECT_FALSE(std::filesystem::exists(out)) << "an output was written for bad input";
}

}  // namespace
