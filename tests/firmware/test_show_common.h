// Shared helpers of the slideshow's tests (show, effects, import): pictures in the frame
// buffer's layout, 4-bit bitmap files built on the host, the photo source table, and a
// board brought up far enough for the application's functions to be called.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.h"
#include "slideshow_effects.h"

namespace show_test {

using emu::harness::Firmware;
using emu::harness::FirmwareOptions;

constexpr int COLS = 160;  // byte columns of a row
constexpr int ROWS = 240;
constexpr std::size_t PICTURE_SIZE = 38400;

// Directions handed to the effects.
constexpr std::uint32_t LEFT = 0;
constexpr std::uint32_t RIGHT = 1;
constexpr std::uint32_t UP = 2;
constexpr std::uint32_t DOWN = 3;
constexpr std::uint32_t NO_APPLY = 4;

// A picture in the frame buffer's layout: byte (row, column) at row * 160 + column.
using Picture = std::vector<std::uint8_t>;

inline std::uint8_t at(const Picture& picture, int row, int column) {
    return picture[static_cast<std::size_t>(row * COLS + column)];
}

// Deterministic pseudo-random bytes, different for each salt (a plain LCG: the tests only
// need pictures whose rows and columns all differ).
inline Picture noisePicture(std::uint32_t salt, std::size_t size = PICTURE_SIZE) {
    Picture picture(size);
    std::uint32_t state = salt * 2654435761u + 1u;
    for (auto& byte : picture) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return picture;
}

// A 4-bit bitmap file as the loader would place it: a 14-byte file header, a 40-byte
// information header, a 16-entry palette and the pixel rows, bottom row first, width / 2
// bytes each. `pixelOffset` (at least 118) moves the pixel data further on, `filler` fills
// every byte the import must not look at.
inline std::vector<std::uint8_t> bitmapFile(const std::vector<std::uint8_t>& pixelRows, int width,
                                            int height, std::uint32_t pixelOffset = 118,
                                            std::uint8_t filler = 0x00) {
    std::vector<std::uint8_t> file(pixelOffset + pixelRows.size(), filler);
    auto put16 = [&](std::size_t at_, std::uint32_t v) {
        file[at_] = static_cast<std::uint8_t>(v);
        file[at_ + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto put32 = [&](std::size_t at_, std::uint32_t v) {
        put16(at_, v & 0xFFFF);
        put16(at_ + 2, v >> 16);
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(file.size()));
    put32(10, pixelOffset);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    put16(26, 1);
    put16(28, 4);
    put32(30, 0);
    put32(34, static_cast<std::uint32_t>(pixelRows.size()));
    for (std::size_t i = 0; i < pixelRows.size(); ++i) {
        file[pixelOffset + i] = pixelRows[i];
    }
    return file;
}

// The photo a 320x240 bitmap file shows: rows flipped, every byte complemented.
inline Picture photoOfBitmap(const std::vector<std::uint8_t>& file) {
    const std::uint32_t offset = file[10] | (file[11] << 8) | (file[12] << 16) |
                                 (static_cast<std::uint32_t>(file[13]) << 24);
    Picture photo(PICTURE_SIZE);
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < COLS; ++column) {
            photo[static_cast<std::size_t>(row * COLS + column)] = static_cast<std::uint8_t>(
                ~file[offset + static_cast<std::size_t>((ROWS - 1 - row) * COLS + column)]);
        }
    }
    return photo;
}

// Where the loader puts the slides' bitmaps, with each slide's hold time and default effect.
struct Slide {
    std::uint32_t bitmap;
    std::uint32_t secs;
    const char* effect;
};
inline constexpr std::array<Slide, 14> SLIDES{{
    {0x0C210000, 1, "efectoBarras"},
    {0x0C230000, 3, "efectoBarrido"},
    {0x0C220000, 3, "efectoCobertura"},
    {0x0C240000, 3, "efectoCruz"},
    {0x0C250000, 3, "efectoCuadradoEntrante"},
    {0x0C260000, 3, "efectoCuadradoSaliente"},
    {0x0C270000, 3, "efectoDesvanecer"},
    {0x0C280000, 3, "efectoDisolver"},
    {0x0C290000, 3, "efectoDivisionEntrante"},
    {0x0C300000, 3, "efectoDivisionSaliente"},
    {0x0C310000, 3, "efectoEmpuje"},
    {0x0C320000, 3, "efectoFlash"},
    {0x0C340000, 3, "efectoNulo"},
    {0x0C350000, 3, "efectoRevelado"},
}};
constexpr std::uint32_t SPLASH_LEFT = 0x0C368000;
constexpr std::uint32_t SPLASH_RIGHT = 0x0C360000;

// The effect table, index = keypad code.
inline constexpr std::array<const char*, 15> EFFECTS = slideshow::kEffects;

inline bool defaultAlbumPresent() {
    return std::filesystem::exists(std::filesystem::path(Firmware::defaultAlbum()) / "album.txt");
}

// The slideshow image with the default album when the project has one.
inline FirmwareOptions slideshowOptions() {
    FirmwareOptions options;
    options.loadAlbum = defaultAlbumPresent();
    return options;
}

// Without the default album: synthetic bitmaps at every address of the photo source table,
// each slide different, so that every transition has something to show. Call after boot.
inline void placeSyntheticAlbum(Firmware& fw) {
    for (std::size_t i = 0; i < SLIDES.size(); ++i) {
        const auto file = bitmapFile(noisePicture(static_cast<std::uint32_t>(100 + i)), 320, 240);
        fw.writeBytes(SLIDES[i].bitmap, file);
    }
    fw.writeBytes(SPLASH_LEFT, bitmapFile(noisePicture(200, 128 * 96 / 2), 128, 96));
    fw.writeBytes(SPLASH_RIGHT, bitmapFile(noisePicture(201, 128 * 96 / 2), 128, 96));
}

// The photo that the bitmap at `address` converts to, as read back from SDRAM.
inline Picture photoAt(Firmware& fw, std::uint32_t address) {
    const auto header = fw.readBytes(address, 14);
    const std::uint32_t offset = header[10] | (header[11] << 8) | (header[12] << 16) |
                                 (static_cast<std::uint32_t>(header[13]) << 24);
    return photoOfBitmap(fw.readBytes(address, offset + PICTURE_SIZE));
}

inline Picture frameBuffer(Firmware& fw) {
    return fw.readBytes(fw.symbol("lcd_buffer"), PICTURE_SIZE);
}

// The board brought up as main does before its splash screen, without running main: the
// drivers the effects need are initialised and every interrupt is still masked.
inline void bringUpDrivers(Firmware& fw) {
    fw.boot();
    fw.call("sys_init");
    fw.call("timers_init");
    fw.call("lcd_init");
    fw.call("lcd_clear");
    fw.call("lcd_on");
}

// Calls a firmware function of five word arguments: the fifth goes on the stack.
inline std::uint32_t call5(Firmware& fw, std::string_view function,
                           std::array<std::uint32_t, 5> args, double timeoutSeconds = 30.0) {
    const std::uint32_t sp = fw.reg(13);
    fw.setReg(13, sp - 8);
    fw.write32(sp - 8, args[4]);
    const std::uint32_t result =
        fw.call(function, {args[0], args[1], args[2], args[3]}, timeoutSeconds);
    fw.setReg(13, sp);
    return result;
}

// First position where two pictures differ, as "row r, column c", or "" when they agree.
inline std::string firstDifference(const Picture& seen, const Picture& expected) {
    if (seen.size() != expected.size()) return "sizes differ";
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (seen[i] != expected[i]) {
            return "row " + std::to_string(i / COLS) + ", column " + std::to_string(i % COLS) +
                   ": seen " + std::to_string(seen[i]) + ", expected " +
                   std::to_string(expected[i]);
        }
    }
    return "";
}

}  // namespace show_test
