// Text output and the 8x16 font on the emulated board (display test image): the cells that
// the text operations paint, checked pixel by pixel against the font table as the image
// holds it, and the metrics and fixed glyphs of that table.
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "display_test_image.h"

namespace {

using display_test::kBufferSize;
using display_test::kHeight;
using display_test::kWidth;

constexpr std::uint32_t kBlack = 15, kWhite = 0;
constexpr int kBackground = 7;  // grey of the buffer before drawing

class Text : public display_test::DisplayImage {
protected:
    void SetUp() override {
        DisplayImage::SetUp();
        font_ = fw_.readBytes(fw_.symbol("font"), 4096);
        fillBuffer(0x77);
        expected_.assign(kWidth * kHeight, kBackground);
    }

    // What a correct renderer paints: cells `scale` times the glyph, opaque, clipped.
    void expectText(int x, int y, int colour, std::string_view text, int scale = 1) {
        for (const char ch : text) {
            const std::uint8_t* glyph = &font_[16 * static_cast<std::uint8_t>(ch)];
            for (int line = 0; line < 16 * scale; ++line) {
                for (int column = 0; column < 8 * scale; ++column) {
                    const int px = x + column, py = y + line;
                    if (px >= kWidth || py >= kHeight) continue;
                    const bool ink = (glyph[line / scale] >> (7 - column / scale)) & 1;
                    expected_[static_cast<std::size_t>(py * kWidth + px)] = ink ? colour : 0;
                }
            }
            x += 8 * scale;
        }
    }

    void whiteCell(int x, int y) {
        for (int line = 0; line < 16; ++line)
            for (int column = 0; column < 8; ++column)
                expected_[static_cast<std::size_t>((y + line) * kWidth + x + column)] = 0;
    }

    // Compares the whole buffer with the expectation; reports the first differences.
    void checkFrame() {
        const auto frame = buffer();
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const int want = expected_[static_cast<std::size_t>(y * kWidth + x)];
                if (pixel(frame, x, y) != want && ++wrong <= 8) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << pixel(frame, x, y)
                                  << ", expected " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    void puts(std::string_view function, std::uint32_t x, std::uint32_t y, std::uint32_t colour,
              std::string_view text) {
        fw_.call(function, {x, y, colour, string(text)});
    }

    std::vector<std::uint8_t> font_;
    std::vector<int> expected_;
};

TEST_F(Text, StringCellsAreOpaqueAndTouchNothingElse) {
    puts("lcd_puts", 20, 130, kBlack, "AB");
    expectText(20, 130, kBlack, "AB");
    checkFrame();
    // Inside x 20..35, y 130..145 every pixel is ink or white.
    const auto frame = buffer();
    for (int y = 130; y <= 145; ++y)
        for (int x = 20; x <= 35; ++x)
            ASSERT_TRUE(pixel(frame, x, y) == 15 || pixel(frame, x, y) == 0);
}

// Space, control codes, DEL and every other code without a glyph paint an empty white cell
// over whatever was there; so does any glyph drawn in WHITE.
TEST_F(Text, BlankCodesAndWhiteInkClearTheCell) {
    fillBuffer(0xFF);
    expected_.assign(kWidth * kHeight, 15);
    const std::vector<std::uint32_t> blanks = {0x00, 0x0A, 0x20, 0x7F, 0x80, 0xA0,
                                               0xD0, 0xD2, 0xF0, 0xF2, 0xFF};
    std::uint32_t x = 0;
    for (std::uint32_t code : blanks) {
        fw_.call("lcd_putchar", {x, 8, kBlack, code});
        whiteCell(static_cast<int>(x), 8);
        x += 8;
    }
    fw_.call("lcd_putchar", {200, 100, kWhite, 'A'});
    whiteCell(200, 100);
    checkFrame();
}

TEST_F(Text, BothCodesOfNWithTildeDrawTheSameGlyph) {
    fw_.call("lcd_putchar", {40, 40, kBlack, 0xD1});
    fw_.call("lcd_putchar", {48, 40, kBlack, 0xF1});
    const std::vector<std::uint8_t> rows = {0x00, 0x00, 0x76, 0xDC, 0x00, 0x00, 0xDC, 0x66,
                                            0x66, 0x66, 0x66, 0x66, 0x00, 0x00, 0x00, 0x00};
    const auto frame = buffer();
    for (int line = 0; line < 16; ++line) {
        for (int column = 0; column < 8; ++column) {
            const int ink = (rows[static_cast<std::size_t>(line)] >> (7 - column)) & 1 ? 15 : 0;
            EXPECT_EQ(pixel(frame, 40 + column, 40 + line), ink)
                << "0xD1 " << column << "," << line;
            EXPECT_EQ(pixel(frame, 48 + column, 40 + line), ink)
                << "0xF1 " << column << "," << line;
        }
    }
}

// At an odd x the cell straddles bytes: its first column is the low nibble of byte x/2 and
// the pixel to its left keeps its value.
TEST_F(Text, CellAtAnOddXStraddlesBytes) {
    fw_.call("lcd_putchar", {21, 40, 12, '%'});
    expectText(21, 40, 12, "%");
    checkFrame();
    const auto frame = buffer();
    EXPECT_EQ(pixel(frame, 20, 43), kBackground);
    EXPECT_EQ(frame[10 + 43 * 160] & 0x0F, 0);  // column 0 of '%' row 3 (pixel 21) is blank
    EXPECT_EQ(frame[14 + 43 * 160] >> 4, 12);   // its column 7 (pixel 28) is ink
    EXPECT_EQ(pixel(frame, 29, 43), kBackground);
}

TEST_F(Text, DoubleSizeMakesEveryFontPixelATwoByTwoBlock) {
    fw_.call("lcd_putchar_x2", {33, 50, 12, 'g'});
    expectText(33, 50, 12, "g", 2);
    puts("lcd_puts_x2", 100, 150, kBlack, "Hola");
    expectText(100, 150, kBlack, "Hola", 2);
    checkFrame();
    // 'g' row 13 is 0x78: columns 1..4 ink, so pixels 35..42 of rows 76 and 77.
    const auto frame = buffer();
    for (int y : {76, 77}) {
        EXPECT_EQ(pixel(frame, 34, y), 0);
        for (int x = 35; x <= 42; ++x) EXPECT_EQ(pixel(frame, x, y), 12) << x << "," << y;
        EXPECT_EQ(pixel(frame, 43, y), 0);
    }
}

TEST_F(Text, NoCodeIsSpecialInAString) {
    puts("lcd_puts", 8, 200, kBlack, "a\nb\rc\td");
    expectText(8, 200, kBlack, "a\nb\rc\td");
    checkFrame();
}

struct NumberCase {
    const char* function;
    std::uint32_t value;
    const char* text;
    int scale;
};

std::ostream& operator<<(std::ostream& out, const NumberCase& c) {
    return out << c.function << "(" << c.value << ") -> \"" << c.text << "\"";
}

class TextNumbers : public Text, public testing::WithParamInterface<NumberCase> {};

// Each number is drawn as exactly its characters: no sign for positives, no padding, no
// leading zeros, lower-case hexadecimal without prefix; the cell after it stays untouched.
TEST_P(TextNumbers, DrawExactlyTheirCharacters) {
    const NumberCase& c = GetParam();
    fw_.call(c.function, {4, 100, 9, c.value});
    expectText(4, 100, 9, c.text, c.scale);
    checkFrame();
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TextNumbers,
    testing::Values(NumberCase{"lcd_putint", 0x80000000u, "-2147483648", 1},
                    NumberCase{"lcd_putint", 0x7FFFFFFFu, "2147483647", 1},
                    NumberCase{"lcd_putint", static_cast<std::uint32_t>(-5), "-5", 1},
                    NumberCase{"lcd_putint", 0, "0", 1},
                    NumberCase{"lcd_putint", 1000000, "1000000", 1},
                    NumberCase{"lcd_puthex", 0, "0", 1}, NumberCase{"lcd_puthex", 0xABC, "abc", 1},
                    NumberCase{"lcd_puthex", 0x1F, "1f", 1},
                    NumberCase{"lcd_puthex", 0xFFFFFFFFu, "ffffffff", 1},
                    NumberCase{"lcd_puthex", 0x10000000u, "10000000", 1},
                    NumberCase{"lcd_putint_x2", 0x80000000u, "-2147483648", 2},
                    NumberCase{"lcd_putint_x2", 0, "0", 2},
                    NumberCase{"lcd_putint_x2", 907, "907", 2},
                    NumberCase{"lcd_puthex_x2", 0xC0FFEE, "c0ffee", 2},
                    NumberCase{"lcd_puthex_x2", 0, "0", 2}));

// Cells beyond the screen are cut off at the edges: nothing is written outside the buffer
// and a string never wraps round to the left edge.
TEST_F(Text, CellsBeyondTheEdgesAreClipped) {
    const auto below = fw_.readBytes(buffer_ - 64, 64);
    const auto above = fw_.readBytes(buffer_ + kBufferSize, 64);
    puts("lcd_puts", 300, 230, kBlack, "ABCDEFGHIJ");
    expectText(300, 230, kBlack, "ABCDEFGHIJ");
    puts("lcd_puts_x2", 290, 0, kBlack, "WXYZ");
    expectText(290, 0, kBlack, "WXYZ", 2);
    fw_.call("lcd_putchar", {65535, 65535, kBlack, 'Q'});
    fw_.call("lcd_putint_x2", {310, 100, kBlack, 0x80000000u});
    expectText(310, 100, kBlack, "-2147483648", 2);
    checkFrame();
    EXPECT_EQ(fw_.readBytes(buffer_ - 64, 64), below);
    EXPECT_EQ(fw_.readBytes(buffer_ + kBufferSize, 64), above);
}

// --- The font table, read from the image ------------------------------------------------

class Font : public display_test::DisplayImage {
protected:
    void SetUp() override {
        DisplayImage::SetUp();
        ASSERT_EQ(fw_.symbolSize("font"), 4096u);
        font_ = fw_.readBytes(fw_.symbol("font"), 4096);
    }
    const std::uint8_t* glyph(unsigned code) const { return &font_[16 * code]; }
    // First and last rows with ink, or {-1, -1} for a blank glyph.
    std::pair<int, int> inkRows(unsigned code) const {
        int first = -1, last = -1;
        for (int row = 0; row < 16; ++row) {
            if (glyph(code)[row] != 0) {
                if (first < 0) first = row;
                last = row;
            }
        }
        return {first, last};
    }
    std::vector<std::uint8_t> font_;
};

bool hasGlyph(unsigned code) {
    return (code >= 0x21 && code <= 0x7E) || code == 0xD1 || code == 0xF1;
}

TEST_F(Font, ExactlyThePrintableCodesAndNWithTildeHaveGlyphs) {
    for (unsigned code = 0; code < 256; ++code) {
        const bool inked = inkRows(code).first >= 0;
        EXPECT_EQ(inked, hasGlyph(code)) << "code 0x" << std::hex << code;
    }
}

TEST_F(Font, EveryGlyphKeepsTheCellMetrics) {
    for (unsigned code = 0; code < 256; ++code) {
        EXPECT_EQ(glyph(code)[0], 0) << "row 0 of code 0x" << std::hex << code;
        EXPECT_EQ(glyph(code)[14], 0) << "row 14 of code 0x" << std::hex << code;
        EXPECT_EQ(glyph(code)[15], 0) << "row 15 of code 0x" << std::hex << code;
        bool column7 = false;
        for (int row = 0; row < 16; ++row) column7 = column7 || (glyph(code)[row] & 1);
        EXPECT_EQ(column7, code == '%') << "column 7 of code 0x" << std::hex << code;
    }
}

TEST_F(Font, LettersAndDigitsStandOnTheirRows) {
    const auto expectRows = [&](std::string_view codes, int first, int last) {
        for (const char c : codes) {
            EXPECT_EQ(inkRows(static_cast<std::uint8_t>(c)), std::make_pair(first, last))
                << "'" << c << "'";
        }
    };
    expectRows("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 3, 11);
    expectRows("acemnorsuvwxz", 6, 11);  // x-height
    expectRows("bdfhiklt", 3, 11);       // ascenders, the dot of i
    expectRows("gpqy", 6, 13);           // descenders
    expectRows("j", 3, 13);              // dot and descender
    expectRows("_", 13, 13);
    for (int row = 0; row < 16; ++row) EXPECT_EQ(glyph('_')[row] != 0, row == 13);
    // The tilde of the n with tilde on rows 2 and 3, then the n on the x-height.
    EXPECT_EQ(inkRows(0xF1), std::make_pair(2, 11));
    EXPECT_EQ(glyph(0xF1)[4] | glyph(0xF1)[5], 0);
}

TEST_F(Font, SampleGlyphsAreExact) {
    const auto bytes = [&](unsigned code) {
        return std::vector<std::uint8_t>(glyph(code), glyph(code) + 16);
    };
    EXPECT_EQ(bytes('A'),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6,
                                         0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(bytes('g'),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x76, 0xCC, 0xCC, 0xCC,
                                         0x7C, 0x0C, 0xCC, 0x78, 0x00, 0x00}));
    const std::vector<std::uint8_t> enye = {0x00, 0x00, 0x76, 0xDC, 0x00, 0x00, 0xDC, 0x66,
                                            0x66, 0x66, 0x66, 0x66, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(bytes(0xD1), enye);
    EXPECT_EQ(bytes(0xF1), enye);
}

}  // namespace
