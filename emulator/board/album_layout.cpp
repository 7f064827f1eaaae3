/*
 * Decides whether a bitmap file fits what the slideshow reads, and parses the text that assigns
 * files to addresses. checkBitmap decodes the little-endian headers from raw bytes and stops at
 * the first rule the file breaks, giving back a sentence in place of a header. parseManifest cuts
 * its text into lines and passes the address of a line to parseAddress, turning a failure there
 * into an error that carries the line number. The functions share no changing state, so they can
 * be called in any order.
 */
#include "board/album_layout.h"

#include <cctype>
#include <cstdio>

namespace emu::album {
namespace {

// The caller must make sure that four bytes exist at `at`. Each byte is widened before its shift,
// because a plain byte promotes to int and 0x80 << 24 would reach the sign bit.
std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

bool startsWith(std::span<const std::uint8_t> file, std::string_view magic) {
    if (file.size() < magic.size()) return false;
    for (std::size_t i = 0; i < magic.size(); ++i) {
        // The cast matters where char is signed: '\xFF' would otherwise compare as -1 against 255
        // and a JPEG would go unrecognised.
        if (file[i] != static_cast<std::uint8_t>(magic[i])) return false;
    }
    return true;
}

BitmapCheck refuse(std::string problem) {
    return {std::nullopt, std::move(problem)};
}

std::string sizeText(long long width, long long height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = 40;

}  // namespace

BitmapCheck checkBitmap(std::span<const std::uint8_t> file, std::optional<BitmapSize> expected) {
    if (startsWith(file, "\x89PNG"))
        return refuse("a PNG picture, not a bitmap (s3cev40-photo converts it)");
    if (startsWith(file, "\xFF\xD8\xFF"))
        return refuse("a JPEG picture, not a bitmap (s3cev40-photo converts it)");
    if (!startsWith(file, "BM")) return refuse("not a bitmap (no 'BM' signature)");
    // Has to precede the field reads below, which reach byte 33 and have no bounds checks of their
    // own.
    if (file.size() < kFileHeaderBytes + kInfoHeaderBytes) {
        return refuse("truncated: " + std::to_string(file.size()) +
                      " bytes, less than the 54 of a bitmap's headers");
    }
    const std::uint32_t infoBytes = le32(file, 14);
    // The older 12-byte header keeps width and height in 16-bit fields, so the offsets used below
    // hold only from 40 bytes up.
    if (infoBytes < kInfoHeaderBytes) {
        return refuse("an old-style bitmap with a " + std::to_string(infoBytes) +
                      "-byte header; the slideshow reads Windows bitmaps (40 bytes or more)");
    }
    const auto width = static_cast<std::int32_t>(le32(file, 18));
    const auto height = static_cast<std::int32_t>(le32(file, 22));
    const std::uint16_t bits = le16(file, 28);
    const std::uint32_t compression = le32(file, 30);
    if (bits != kBitsPerPixel) {
        return refuse(std::to_string(bits) + " bits per pixel; the slideshow reads 4");
    }
    if (compression != 0) {
        return refuse("compressed (method " + std::to_string(compression) +
                      "); the slideshow reads uncompressed bitmaps");
    }
    if (height < 0) {
        return refuse(
            "rows stored top-down (negative height); the slideshow reads them "
            "bottom-up");
    }
    if (width <= 0 || height == 0) return refuse("no pixels (" + sizeText(width, height) + ")");
    if (expected && (width != expected->width || height != expected->height)) {
        return refuse(sizeText(width, height) + " pixels; the slot takes " +
                      sizeText(expected->width, expected->height));
    }
    // At 4 bits per pixel, 8 pixels fill 4 bytes, the unit rows are padded to. A width of 12 needs
    // 6 bytes but takes 8 in the file, so a reader that skips no padding drifts by 2 bytes per
    // row.
    if (width % 8 != 0) {
        return refuse("width " + std::to_string(width) +
                      " is not a multiple of 8: its padded rows would show skewed");
    }
    const std::uint32_t offset = le32(file, 10);
    const BitmapSize size{width, height};
    // The product is 64 bits wide so that large header values cannot wrap: 65536x131072 gives
    // 32768 * 131072 = 2^32, which would be 0 in 32 bits. A slide gives 160 * 240 = 38400.
    const std::uint64_t pixelBytes =
        std::uint64_t{rowBytes(width)} * static_cast<std::uint64_t>(height);
    if (offset < kFileHeaderBytes + infoBytes) {
        return refuse("pixel-data offset " + std::to_string(offset) + " lies inside the headers");
    }
    // The size check after this one would refuse the file too, as there is at least one row; a
    // separate test gives the clearer message.
    if (offset >= file.size()) {
        return refuse("pixel-data offset " + std::to_string(offset) +
                      " lies beyond the end of the " + std::to_string(file.size()) + "-byte file");
    }
    if (offset + pixelBytes > file.size()) {
        return refuse("truncated: " + std::to_string(file.size()) + " bytes, but the pixel rows " +
                      "end at byte " + std::to_string(offset + pixelBytes));
    }
    return {BitmapHeader{size, offset}, {}};
}

std::string slotName(const Slot& slot) {
    return slot.kind == SlotKind::Slide
               ? "slide " + std::to_string(slot.index)
               : std::string(slot.index == 0 ? "left" : "right") + " splash picture";
}

std::string describe(const Slot& slot) {
    return slotName(slot) + " (" + hexAddress(slot.address) + ")";
}

// Matches start addresses exactly: 0x0C210000 finds slide 0, 0x0C210004 finds nothing. The pointer
// refers to the static table and stays valid for the whole run.
const Slot* slotAt(std::uint32_t address) {
    for (const Slot& slot : kSlots) {
        if (slot.address == address) return &slot;
    }
    return nullptr;
}

std::uint32_t parseAddress(const std::string& text) {
    // std::stoull would skip leading blanks and accept a sign, wrapping "-1" to a huge value, so
    // these are refused first.
    if (text.empty() || text[0] == '-' || text[0] == '+' ||
        std::isspace(static_cast<unsigned char>(text[0])))
        throw std::invalid_argument("not an address: " + text);
    std::size_t used = 0;
    unsigned long long value = 0;
    try {
        value = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;  // no digits, or beyond 64 bits
    }
    // A partly read text is refused as well: in "089" the leading 0 selects octal, reading stops
    // at the 8, and used is 1 instead of 3.
    if (used == 0 || used != text.size() || value > 0xFFFFFFFFull)
        throw std::invalid_argument("not an address: " + text);
    return static_cast<std::uint32_t>(value);
}

std::string hexAddress(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

std::vector<ManifestEntry> parseManifest(std::string_view text) {
    // Includes '\r', so lines ending in CR LF do not leave a carriage return on the file name.
    constexpr std::string_view kBlanks = " \t\r\f\v";
    std::vector<ManifestEntry> entries;
    unsigned number = 0;
    while (!text.empty()) {
        // Counted before blank lines are skipped, so the number matches what an editor shows.
        ++number;
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        line = line.substr(0, line.find('#'));
        const std::size_t start = line.find_first_not_of(kBlanks);
        if (start == std::string_view::npos) continue;  // blank or comment
        line = line.substr(start, line.find_last_not_of(kBlanks) + 1 - start);
        const std::size_t blank = line.find_first_of(kBlanks);
        const std::string addressText(line.substr(0, blank));
        if (blank == std::string_view::npos) {
            throw ManifestError(number, "an address without a file name");
        }
        // The file name is the rest of the line, blanks inside it included.
        const std::string file(line.substr(line.find_first_not_of(kBlanks, blank)));
        try {
            entries.push_back({number, parseAddress(addressText), file});
        } catch (const std::exception&) {
            throw ManifestError(number, "not an address: " + addressText);
        }
    }
    return entries;
}

}  // namespace emu::album
