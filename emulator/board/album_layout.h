// The album contract between the slideshow firmware and everything on the host that makes,
// checks or places an album: which bitmap the firmware reads at which SDRAM address, what
// each bitmap must be (size, depth, compression, row order), what else lives in SDRAM that
// no bitmap may cover, and the manifest `album.txt` that lists an album's files.
//
// The firmware holds the same addresses in its photo tables; a test reads them out of the
// firmware image by symbol and fails when the two differ. This file depends on nothing but
// the standard library so that every tool (converter, loader, load-script generators) can
// use it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace emu::album {

// --- SDRAM ----------------------------------------------------------------------------------

inline constexpr std::uint32_t kSdramBegin = 0x0C000000;
inline constexpr std::uint32_t kSdramEnd = 0x0C800000;  // one past the last byte

// A range of SDRAM, [begin, end).
struct Region {
    std::uint32_t begin;
    std::uint32_t end;
    std::string_view what;
};

// Where the firmware image is linked: from its entry point up to the first bitmap.
inline constexpr Region kImageRegion{0x0C100000, 0x0C210000, "the firmware image"};

// The slideshow keeps its album of up to 40 photos (38400 bytes each, with an effect pointer
// and a hold time) on the supervisor stack, whose top is 0x0C7FF100; the other modes' stacks
// sit just above it, up to 0x0C7FF500. The region reaches down past the album with room for
// the call frames beneath it.
inline constexpr std::uint32_t kAlbumStackBytes = 4 + 40 * (38400 + 4 + 4);
inline constexpr std::uint32_t kSupervisorStackTop = 0x0C7FF100;
inline constexpr Region kStacks{0x0C670000, 0x0C7FF500, "the stacks"};
static_assert(kStacks.begin + kAlbumStackBytes + 0x8000 <= kSupervisorStackTop);

// The handler-address table that the boot firmware fills at reset.
inline constexpr Region kHandlerTable{0x0C7FFF00, 0x0C800000, "the handler-address table"};

// What no bitmap may overlap besides the firmware image's own segments (which a loader
// knows exactly from the ELF file).
inline constexpr std::array<Region, 2> kReserved{kStacks, kHandlerTable};

// --- Bitmaps --------------------------------------------------------------------------------

// Windows bitmap, information header of at least 40 bytes, 4 bits per pixel, uncompressed,
// rows stored bottom-up (positive height). The firmware reads only the pixel-data offset
// (bytes 10..13) and then width/2 bytes per row with no padding, so the width must be a
// multiple of 8 for its rows to land where the file's do.
struct BitmapSize {
    int width;
    int height;
    bool operator==(const BitmapSize&) const = default;
};
inline constexpr BitmapSize kSlideSize{320, 240};
inline constexpr BitmapSize kSplashSize{128, 96};
inline constexpr int kBitsPerPixel = 4;
// The pixel-data offset of the bitmaps the converter writes: 14-byte file header, 40-byte
// information header, 16-entry palette.
inline constexpr std::uint32_t kPixelDataOffset = 14 + 40 + 16 * 4;

// Bytes of a row in the file (padded to 4) and of the whole file the converter writes.
constexpr std::uint32_t rowBytes(int width) {
    return (static_cast<std::uint32_t>(width) / 2 + 3) / 4 * 4;
}
constexpr std::uint32_t bitmapFileBytes(BitmapSize size) {
    return kPixelDataOffset + rowBytes(size.width) * static_cast<std::uint32_t>(size.height);
}

struct BitmapHeader {
    BitmapSize size;
    std::uint32_t pixelDataOffset;
};

// Checks that `file` is a bitmap the firmware shows as the file's own pixels, and when
// `expected` is given that it has that size. Returns the problem in words ("a PNG picture,
// not a bitmap", "8 bits per pixel; the slideshow reads 4") or the header when all is well.
struct BitmapCheck {
    std::optional<BitmapHeader> header;
    std::string problem;  // empty when header is set
};
BitmapCheck checkBitmap(std::span<const std::uint8_t> file,
                        std::optional<BitmapSize> expected = std::nullopt);

// --- Slots ----------------------------------------------------------------------------------

enum class SlotKind { Slide, Splash };

struct Slot {
    SlotKind kind;
    int index;              // slide 0..13; splash 0 (left) or 1 (right)
    std::uint32_t address;  // where the firmware reads the bitmap
    BitmapSize size;        // kSlideSize or kSplashSize
    int seconds;            // a slide's time on screen after its transition; 0 for splash
    std::string_view file;  // the file name `s3cev40-photo album` gives the bitmap
    std::uint32_t end() const { return address + bitmapFileBytes(size); }
};
// "slide 3", "left splash picture"; describe() adds the address: "slide 3 (0x0C240000)".
std::string slotName(const Slot& slot);
std::string describe(const Slot& slot);

// The slideshow's fourteen slides in the order it shows them (slides 1 and 2 come from
// descending addresses), then its two splash pictures, drawn at (20, 20) and (168, 20).
inline constexpr std::array<Slot, 16> kSlots{{
    {SlotKind::Slide, 0, 0x0C210000, kSlideSize, 1, "slide-00.bmp"},
    {SlotKind::Slide, 1, 0x0C230000, kSlideSize, 3, "slide-01.bmp"},
    {SlotKind::Slide, 2, 0x0C220000, kSlideSize, 3, "slide-02.bmp"},
    {SlotKind::Slide, 3, 0x0C240000, kSlideSize, 3, "slide-03.bmp"},
    {SlotKind::Slide, 4, 0x0C250000, kSlideSize, 3, "slide-04.bmp"},
    {SlotKind::Slide, 5, 0x0C260000, kSlideSize, 3, "slide-05.bmp"},
    {SlotKind::Slide, 6, 0x0C270000, kSlideSize, 3, "slide-06.bmp"},
    {SlotKind::Slide, 7, 0x0C280000, kSlideSize, 3, "slide-07.bmp"},
    {SlotKind::Slide, 8, 0x0C290000, kSlideSize, 3, "slide-08.bmp"},
    {SlotKind::Slide, 9, 0x0C300000, kSlideSize, 3, "slide-09.bmp"},
    {SlotKind::Slide, 10, 0x0C310000, kSlideSize, 3, "slide-10.bmp"},
    {SlotKind::Slide, 11, 0x0C320000, kSlideSize, 3, "slide-11.bmp"},
    {SlotKind::Slide, 12, 0x0C340000, kSlideSize, 3, "slide-12.bmp"},
    {SlotKind::Slide, 13, 0x0C350000, kSlideSize, 3, "slide-13.bmp"},
    {SlotKind::Splash, 0, 0x0C368000, kSplashSize, 0, "splash-left.bmp"},
    {SlotKind::Splash, 1, 0x0C360000, kSplashSize, 0, "splash-right.bmp"},
}};
inline constexpr std::size_t kSlideCount = 14;

// The slot whose bitmap starts at `address`, or null.
const Slot* slotAt(std::uint32_t address);

// --- Manifest -------------------------------------------------------------------------------
//
// `album.txt`, one line per bitmap: an address (0x hexadecimal, decimal or 0 octal), blanks,
// and a file name relative to the album's directory: the rest of the line, which may hold
// blanks itself (not '#', which starts a comment). Blank lines are ignored.

struct ManifestEntry {
    unsigned line;  // 1-based
    std::uint32_t address;
    std::string file;
};

// A line of the manifest that cannot be read.
class ManifestError : public std::runtime_error {
public:
    ManifestError(unsigned line, const std::string& problem)
        : std::runtime_error(problem), line_(line) {}
    unsigned line() const { return line_; }

private:
    unsigned line_;
};

// Throws ManifestError.
std::vector<ManifestEntry> parseManifest(std::string_view text);

// Parses "0x0C210000", "202440704" or "01410410000". Throws std::invalid_argument when the
// text is not a 32-bit number.
std::uint32_t parseAddress(const std::string& text);

// "0x0C210000".
std::string hexAddress(std::uint64_t value);

}  // namespace emu::album
