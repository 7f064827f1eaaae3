// s3cev40-photo as its user runs it: the bitmap it writes (header, palette, size, which
// way round the picture is stored), how it scales, crops and dithers, how it turns camera
// photos upright, how it refuses bad input with a clear message and exit status 2 (and
// never writes over an input), and its album and contact-sheet commands.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "board/album_layout.h"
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
        // The signature and the header chunk only: stb gives no reason of its own.
        std::vector<std::uint8_t> png = readFile(good);
        png.resize(33);
        std::ofstream cut(scratch_.file("cut.png"), std::ios::binary);
        cut.write(reinterpret_cast<const char*>(png.data()),
                  static_cast<std::streamsize>(png.size()));
    }
    {
        // A JPEG whose first Huffman table claims 16 x 255 codes (the limit is 256).
        writeJpeg(scratch_.file("good.jpg"), 16, 16, [](int, int) { return grey(100); });
        std::vector<std::uint8_t> jpeg = readFile(scratch_.file("good.jpg"));
        std::size_t dht = 2;
        while (dht + 1 < jpeg.size() && !(jpeg[dht] == 0xFF && jpeg[dht + 1] == 0xC4)) ++dht;
        ASSERT_LT(dht + 21, jpeg.size());
        for (std::size_t i = 0; i < 16; ++i) jpeg[dht + 5 + i] = 0xFF;
        std::ofstream huffman(scratch_.file("huffman.jpg"), std::ios::binary);
        huffman.write(reinterpret_cast<const char*>(jpeg.data()),
                      static_cast<std::streamsize>(jpeg.size()));
    }
    {
        // A small PNG whose header claims 23000x23000 8-bit grey pixels (stb checks no CRC).
        std::vector<std::uint8_t> png = readFile(good);
        for (std::size_t at : {16u, 20u}) {
            png[at] = 0;
            png[at + 1] = 0;
            png[at + 2] = 23000 >> 8;
            png[at + 3] = 23000 & 0xFF;
        }
        png[24] = 8;  // bit depth
        png[25] = 0;  // colour type: grey
        std::ofstream huge(scratch_.file("huge.png"), std::ios::binary);
        huge.write(reinterpret_cast<const char*>(png.data()),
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
        {{scratch_.file("cut.png").string(), out},
         "cut.png: cannot decode the PNG picture (truncated or corrupt)"},
        {{scratch_.file("huffman.jpg").string(), out},
         "huffman.jpg: cannot decode the JPEG picture (a Huffman table holds more than 256 codes"},
        {{scratch_.file("huge.png").string(), out},
         "huge.png: the picture is 23000x23000 pixels, more than the converter takes"},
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

// Each EXIF orientation names how the stored pixels are turned for viewing; a 3x2 picture
// with distinct pixels shows where each one lands.
TEST(Orientation, EveryExifOrientationIsTurnedUpright) {
    tools::photo::GreyImage stored{3, 2, {0, 1, 2, 3, 4, 5}};  // rows: 0 1 2 / 3 4 5
    struct Case {
        int orientation;
        int width;
        std::vector<float> upright;
    };
    const std::vector<Case> cases{
        {1, 3, {0, 1, 2, 3, 4, 5}}, {2, 3, {2, 1, 0, 5, 4, 3}},  // mirrored
        {3, 3, {5, 4, 3, 2, 1, 0}},                              // upside down
        {4, 3, {3, 4, 5, 0, 1, 2}},                              // mirrored upside down
        {5, 2, {0, 3, 1, 4, 2, 5}},                              // transposed
        {6, 2, {3, 0, 4, 1, 5, 2}},                              // stored turned left
        {7, 2, {5, 2, 4, 1, 3, 0}},                              // transversed
        {8, 2, {2, 5, 1, 4, 0, 3}},                              // stored turned right
    };
    for (const Case& c : cases) {
        const tools::photo::GreyImage upright =
            tools::photo::applyOrientation(stored, c.orientation);
        EXPECT_EQ(upright.width, c.width) << "orientation " << c.orientation;
        EXPECT_EQ(upright.height, 6 / c.width) << "orientation " << c.orientation;
        EXPECT_EQ(upright.linear, c.upright) << "orientation " << c.orientation;
    }
}

// A camera's portrait photo: stored sideways (the marker of the upright picture, top left,
// lies bottom left of the stored pixels) with orientation 6.
TEST_F(Converter, CameraPhotoIsTurnedUprightByItsExifOrientation) {
    const auto upright = [](int x, int y) { return rampWithMarker(x, y); };  // 640x480
    writeJpegWithOrientation(
        scratch_.file("camera.jpg"), 480, 640,
        [&](int sx, int sy) { return upright(639 - sy, sx); }, 6);
    EXPECT_EQ(tools::photo::exifOrientation(readFile(scratch_.file("camera.jpg"))), 6);
    const RunResult run =
        runConverter({scratch_.file("camera.jpg").string(), scratch_.file("out.bmp").string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const Bitmap bitmap = decodeBitmap(readFile(scratch_.file("out.bmp")));
    ASSERT_EQ(bitmap.width, 320);
    ASSERT_EQ(bitmap.height, 240);
    EXPECT_GT(bitmap.mean(0, 0, 36, 36), 14.5) << "the white marker is not at the top left";
    EXPECT_LT(bitmap.mean(0, 100, 8, 240), 0.5) << "the dark end is not on the left";
    EXPECT_GT(bitmap.mean(312, 0, 320, 240), 14.5);
}

TEST_F(Converter, FitShowsTheWholePictureBetweenBlackBars) {
    // A wide white picture: fit leaves 60-pixel bars above and below, fill covers it all.
    writePng(scratch_.file("wide.png"), 640, 240, [](int, int) { return grey(255); });
    for (const std::string framing : {"--fit", "--fill"}) {
        const RunResult run = runConverter(
            {framing, scratch_.file("wide.png").string(), scratch_.file("out.bmp").string()});
        ASSERT_EQ(run.status, 0) << run.output;
        const Bitmap bitmap = decodeBitmap(readFile(scratch_.file("out.bmp")));
        const bool fit = framing == "--fit";
        EXPECT_EQ(bitmap.mean(0, 0, 320, 60), fit ? 0.0 : 15.0) << framing;
        EXPECT_EQ(bitmap.mean(0, 180, 320, 240), fit ? 0.0 : 15.0) << framing;
        EXPECT_EQ(bitmap.mean(0, 60, 320, 180), 15.0) << framing;
    }
}

TEST_F(Converter, AnOutputIsNeverAnInputAndNamesMayHoldBlanks) {
    writePng(scratch_.file("a.png"), 64, 48, [](int, int) { return grey(100); });
    const std::vector<std::uint8_t> original = readFile(scratch_.file("a.png"));
    const std::string a = scratch_.file("a.png").string();
    const std::string otherSpelling = scratch_.file("sub/../a.png").string();
    std::filesystem::create_directories(scratch_.file("sub"));
    for (const std::string& output : {a, otherSpelling}) {
        const RunResult run = runConverter({a, output});
        EXPECT_EQ(run.status, 2) << output;
        EXPECT_NE(run.output.find("the output would overwrite the input"), std::string::npos)
            << run.output;
    }
    EXPECT_EQ(readFile(scratch_.file("a.png")), original);

    std::filesystem::copy_file(a, scratch_.file("my holiday photo.png"));
    const RunResult run = runConverter({scratch_.file("my holiday photo.png").string(),
                                        scratch_.file("my slide #1.bmp").string()});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(decodeBitmap(readFile(scratch_.file("my slide #1.bmp"))).width, 320);
}

class AlbumCommand : public testing::Test {
protected:
    // `count` photos named "photo N.png", each a flat grey of its own.
    std::vector<std::string> photos(int count) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            const std::string name = scratch_.file("photo " + std::to_string(i) + ".png").string();
            writePng(name, 64, 48,
                     [i](int, int) { return grey(static_cast<std::uint8_t>(i * 17)); });
            names.push_back(name);
        }
        return names;
    }
    RunResult album(std::vector<std::string> args) {
        args.insert(args.begin(), "album");
        return runConverter(args);
    }
    // The mean palette index of a slot's bitmap in the album directory.
    double meanOf(const std::string& dir, std::string_view file) {
        const Bitmap bitmap = decodeBitmap(readFile(scratch_.file(dir + "/" + std::string(file))));
        return bitmap.mean(0, 0, bitmap.width, bitmap.height);
    }
    ScratchDir scratch_;
};

TEST_F(AlbumCommand, FewerPhotosThanSlidesAreRepeatedInOrder) {
    const std::vector<std::string> names = photos(3);
    const RunResult run =
        album({names[0], names[1], names[2], "-o", scratch_.file("my album").string()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("note: 3 photos for 14 slides: repeating them in order"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("[3/3] " + names[2]), std::string::npos) << run.output;
    for (const emu::album::Slot& slot : emu::album::kSlots) {
        // Photo i is grey level 17·i: palette index i.
        const int photo = slot.index % 3;
        EXPECT_NEAR(meanOf("my album", slot.file), photo, 0.01) << emu::album::describe(slot);
    }
    // The manifest names every slot at its address, each line with the photo it shows.
    const std::vector<std::uint8_t> text = readFile(scratch_.file("my album/album.txt"));
    const auto entries = emu::album::parseManifest(
        std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    ASSERT_EQ(entries.size(), emu::album::kSlots.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].address, emu::album::kSlots[i].address);
        EXPECT_EQ(entries[i].file, emu::album::kSlots[i].file);
    }
    EXPECT_NE(std::string(text.begin(), text.end()).find("slide 13: " + names[1]),
              std::string::npos);
}

TEST_F(AlbumCommand, MorePhotosThanSlidesNeedFirst) {
    const std::vector<std::string> names = photos(16);
    std::vector<std::string> args = names;
    args.insert(args.end(), {"-o", scratch_.file("album").string()});
    RunResult run = album(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("16 photos for the album's 14 slides; choose 14 or fewer, or pass "
                              "--first to use the first 14"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(scratch_.file("album")));

    args.push_back("--first");
    run = album(args);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("using the first 14 of 16 photos"), std::string::npos);
    EXPECT_NEAR(meanOf("album", "slide-13.bmp"), 13, 0.01);
}

TEST_F(AlbumCommand, BadRequestsChangeNothing) {
    const std::vector<std::string> names = photos(2);
    std::ofstream(scratch_.file("notes.txt")) << "not a photo";
    std::ofstream(scratch_.file("plain file")) << "x";
    // A photo that sits where the album would write one of its bitmaps.
    std::filesystem::create_directories(scratch_.file("old album"));
    std::filesystem::copy_file(names[0], scratch_.file("old album/slide-03.bmp"));
    const std::string out = scratch_.file("new album").string();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases{
        {{"-o", out}, "album: expected one or more photos"},
        {{names[0]}, "album: -o DIR names the album's directory"},
        {{names[0], "-o"}, "-o needs a value"},
        {{names[0], "--size", "splash", "-o", out}, "unknown option '--size'"},
        {{names[0], scratch_.file("notes.txt").string(), "-o", out},
         "notes.txt: unsupported format"},
        {{names[0], "-o", scratch_.file("plain file").string()}, "exists and is not a directory"},
        {{scratch_.file("old album/slide-03.bmp").string(), "-o",
          scratch_.file("old album").string()},
         "the output would overwrite the input"},
    };
    for (const Case& c : cases) {
        const RunResult run = album(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.output.find(c.message), std::string::npos)
            << "expected \"" << c.message << "\" in: " << run.output;
    }
    EXPECT_FALSE(std::filesystem::exists(out)) << "an album was written for a bad request";
    EXPECT_EQ(std::filesystem::directory_iterator(scratch_.file("old album"))->path().filename(),
              "slide-03.bmp");
    EXPECT_EQ(readFile(scratch_.file("old album/slide-03.bmp")), readFile(names[0]));
}

// The contact sheet: every slot as the panel shows it, at its place in a 4x4 grid of panels
// (8-pixel margins, 36-pixel labels), a splash picture where the splash screen draws it;
// empty and unshowable slots are reported with status 1.
TEST_F(AlbumCommand, ContactSheetShowsEverySlotAsThePanelDoes) {
    const std::vector<std::string> names = photos(2);
    ASSERT_EQ(album({names[0], names[1], "-o", scratch_.file("a").string()}).status, 0);
    const std::string sheet = scratch_.file("sheet.png").string();
    RunResult run = runConverter({"sheet", scratch_.file("a").string(), "-o", sheet});
    ASSERT_EQ(run.status, 0) << run.output;
    int width = 0, height = 0, channels = 0;
    auto pixelAt = [&](int x, int y) {
        std::unique_ptr<stbi_uc, void (*)(void*)> png(
            stbi_load(sheet.c_str(), &width, &height, &channels, 1), stbi_image_free);
        return png ? png.get()[y * width + x] : -1;
    };
    // Slide 1 (photo 1, index 1: panel grey 14, stored as 255 - 17·14 = 17) in the second
    // cell; the right splash picture (photo 1) at (168, 20) of the last cell, white beside it.
    EXPECT_EQ(pixelAt(8 + 328 + 160, 8 + 120), 17);
    EXPECT_EQ(width, 4 * 328 + 8);
    EXPECT_EQ(height, 4 * (240 + 36 + 8) + 8);
    const int lastX = 8 + 3 * 328;
    const int lastY = 8 + 3 * 284;
    EXPECT_EQ(pixelAt(lastX + 168 + 64, lastY + 20 + 48), 17);
    EXPECT_EQ(pixelAt(lastX + 100, lastY + 20 + 48), 255);

    std::filesystem::remove(scratch_.file("a/slide-05.bmp"));
    std::filesystem::copy_file(names[0], scratch_.file("a/slide-06.bmp"),
                               std::filesystem::copy_options::overwrite_existing);
    run = runConverter({"sheet", scratch_.file("a").string(), "-o", sheet});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("slide 5 (0x0C260000): " + scratch_.file("a/slide-05.bmp").string() +
                              ": cannot open"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("slide 6 (0x0C270000): " + scratch_.file("a/slide-06.bmp").string() +
                              ": a PNG picture, not a bitmap"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(std::filesystem::exists(sheet));
    // The sheet never replaces the album's own files.
    run = runConverter(
        {"sheet", scratch_.file("a").string(), "-o", scratch_.file("a/album.txt").string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("would overwrite"), std::string::npos) << run.output;
}

}  // namespace
