/*
 * Fills an album directory from a list of photos, and reads such a directory back to draw a
 * labelled picture of its slots. Both directions walk `album::kSlots`, whose order fixes the
 * output names, the manifest lines and the cells of the sheet. Building goes in stages: checks,
 * conversion in memory, bitmaps, then the manifest. Drawing starts from the manifest and matches
 * files to slots by address; a bitmap that cannot be shown becomes a line in the report, while a
 * bad manifest ends the work.
 */
#include "photo/album.h"

#include <stb_easy_font.h>
#include <stb_image_write.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "board/album_layout.h"
#include "photo/files.h"

namespace tools::photo {
namespace {

namespace album = emu::album;
namespace fs = std::filesystem;

// A file name as it may appear in a comment line of the manifest.
std::string commentSafe(std::string text) {
    // A line break in a file name would end the comment and put the rest of the name on a manifest
    // line of its own: "a\nb.jpg" becomes "a?b.jpg".
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = '?';
    }
    return text;
}

}  // namespace

// `sourceOfSlot` runs parallel to `album::kSlots`; a shorter list makes `at` throw
// std::out_of_range.
std::string albumManifest(const std::vector<std::string>& sourceOfSlot) {
    std::string text =
        "# Album written by s3cev40-photo: the slideshow's 14 slides in the order it shows\n"
        "# them, then its two splash pictures. Each line: SDRAM address, bitmap file.\n";
    for (std::size_t i = 0; i < album::kSlots.size(); ++i) {
        const album::Slot& slot = album::kSlots[i];
        text += album::hexAddress(slot.address) + " " + std::string(slot.file) + "  # " +
                album::slotName(slot) + ": " + commentSafe(sourceOfSlot.at(i)) + "\n";
    }
    return text;
}

void buildAlbum(const AlbumRequest& request, std::ostream& log) {
    // Also keeps `count` above zero, which the modulo in the writing loop needs.
    if (request.photos.empty()) throw PhotoError("album: no photos given");
    std::size_t count = request.photos.size();
    if (count > album::kSlideCount) {
        if (!request.first) {
            throw PhotoError("album: " + std::to_string(count) + " photos for the album's " +
                             std::to_string(album::kSlideCount) + " slides; choose " +
                             std::to_string(album::kSlideCount) + " or fewer, or pass --first " +
                             "to use the first " + std::to_string(album::kSlideCount));
        }
        log << "s3cev40-photo: note: using the first " << album::kSlideCount << " of " << count
            << " photos (--first)\n";
        count = album::kSlideCount;
    } else if (count < album::kSlideCount) {
        log << "s3cev40-photo: note: " << count << " photo" << (count == 1 ? "" : "s") << " for "
            << album::kSlideCount << " slides: repeating them in order\n";
    }
    // Only these photos are converted, but the overwrite guard below still checks the whole
    // request, so photos left out by --first are protected too.
    const std::vector<std::string> used(
        request.photos.begin(), request.photos.begin() + static_cast<std::ptrdiff_t>(count));

    std::error_code error;
    // A missing directory passes here and is created after the conversion.
    if (fs::exists(request.directory, error) && !fs::is_directory(request.directory, error)) {
        throw PhotoError(request.directory + ": exists and is not a directory");
    }
    const fs::path directory(request.directory);
    // outputs[i] belongs to kSlots[i] and the manifest comes last; the writing loop and
    // `outputs.back()` rely on that order.
    std::vector<std::string> outputs;
    for (const album::Slot& slot : album::kSlots)
        outputs.push_back((directory / slot.file).string());
    outputs.push_back((directory / "album.txt").string());
    for (const std::string& output : outputs) refuseOverwritingInputs(output, request.photos);

    // Every photo converted before anything is written: a bad one leaves the directory alone.
    std::vector<std::vector<std::uint8_t>> slides(count);
    // With a single photo the second entry stays empty and is never read, because every index
    // modulo 1 is 0.
    std::vector<std::vector<std::uint8_t>> splashes(2);
    for (std::size_t i = 0; i < count; ++i) {
        // Flushed so that the photo's name is visible while it is being decoded, and stands before
        // any error about it.
        log << "s3cev40-photo: [" << i + 1 << "/" << count << "] " << used[i] << "\n" << std::flush;
        const GreyImage image = decodePhoto(readInputFile(used[i]), used[i]);
        slides[i] = convertImage(image, kSlideSize, request.framing);
        // Made from the decoded photo, not from the slide, so it is scaled and dithered only once.
        if (i < 2) splashes[i] = convertImage(image, kSplashSize, request.framing);
    }

    fs::create_directories(directory, error);
    // The error code is tested rather than the return value, which is false for a directory that
    // already exists.
    if (error)
        throw PhotoError(request.directory + ": cannot create the directory (" + error.message() +
                         ")");
    std::vector<std::string> sources;
    for (std::size_t i = 0; i < album::kSlots.size(); ++i) {
        const album::Slot& slot = album::kSlots[i];
        // Repeats the photos in order: with 5 photos, slide 7 takes photo 2 (counted from 0).
        const std::size_t photo = static_cast<std::size_t>(slot.index) % count;
        writeOutputFile(outputs[i],
                        slot.kind == album::SlotKind::Slide ? slides[photo] : splashes[photo]);
        sources.push_back(used[photo]);
    }
    const std::string manifest = albumManifest(sources);
    // Reached only when every bitmap has been written, since writeOutputFile throws on failure.
    writeOutputFile(outputs.back(), std::vector<std::uint8_t>(manifest.begin(), manifest.end()));
    log << "s3cev40-photo: album written to " << request.directory << " (" << album::kSlideCount
        << " slides, 2 splash pictures, album.txt)\n";
}

namespace {

// Each cell carries its margin on the right and below; the sheet adds one more on the left and at
// the top.
constexpr int kMargin = 8;
constexpr int kLabelHeight = 36;  // two lines of twice-size text
constexpr int kColumns = 4;
constexpr int kCellWidth = album::kSlideSize.width + kMargin;
constexpr int kCellHeight = album::kSlideSize.height + kLabelHeight + kMargin;

// An 8-bit grey picture, 0 black .. 255 white, as the runner's screenshots store the panel.
struct Canvas {
    // `pixels` must hold width x height bytes before anything is drawn; the constructor does not
    // size it.
    int width;
    int height;
    std::vector<std::uint8_t> pixels;
    // Clipped to the canvas, so a rectangle may start at a negative position or run past an edge.
    // A zero or negative size paints nothing.
    void fill(int x0, int y0, int w, int h, std::uint8_t value) {
        for (int y = std::max(0, y0); y < std::min(height, y0 + h); ++y) {
            for (int x = std::max(0, x0); x < std::min(width, x0 + w); ++x) {
                pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(x)] = value;
            }
        }
    }
    // Text in stb_easy_font's little vector font, drawn twice its size.
    void text(int x, int y, const std::string& line) {
        // 16 floats (64 bytes) per quad, a few quads per character.
        std::vector<float> quads(line.size() * 256 + 16);
        // The library takes a non-const pointer, hence the copy.
        std::string copy = line;
        // Returns the number of quads written. The buffer size is passed in bytes, not floats.
        const int count = stb_easy_font_print(0, 0, copy.data(), nullptr, quads.data(),
                                              static_cast<int>(quads.size() * sizeof(float)));
        const float* vertex = quads.data();
        for (int q = 0; q < count; ++q, vertex += 16) {
            // Four vertices of x, y, z and a packed colour; the first and third are corners.
            const int left = x + static_cast<int>(vertex[0] * 2);
            const int top = y + static_cast<int>(vertex[1] * 2);
            const int right = x + static_cast<int>(vertex[8] * 2);
            const int bottom = y + static_cast<int>(vertex[9] * 2);
            fill(left, top, right - left, bottom - top, 0);
        }
    }
};

}  // namespace

// Problems with single bitmaps are collected and the sheet goes on; only manifest, overwrite and
// PNG errors throw.
SheetReport writeContactSheet(const std::string& directory, const std::string& output) {
    const std::string manifestPath = (fs::path(directory) / "album.txt").string();
    const std::vector<std::uint8_t> text = readInputFile(manifestPath);
    std::vector<album::ManifestEntry> entries;
    try {
        entries = album::parseManifest(
            std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    } catch (const album::ManifestError& e) {
        throw PhotoError(manifestPath + ":" + std::to_string(e.line()) + ": " + e.what());
    }
    // The manifest and every bitmap it lists count as inputs, so the sheet cannot replace part of
    // the album.
    std::vector<std::string> inputs{manifestPath};
    for (const auto& entry : entries) inputs.push_back((fs::path(directory) / entry.file).string());
    refuseOverwritingInputs(output, inputs);

    // Rounds up: 16 slots in 4 columns give (16 + 3) / 4 = 4 rows.
    const int rows = static_cast<int>((album::kSlots.size() + kColumns - 1) / kColumns);
    Canvas sheet{kColumns * kCellWidth + kMargin, rows * kCellHeight + kMargin, {}};
    sheet.pixels.assign(
        static_cast<std::size_t>(sheet.width) * static_cast<std::size_t>(sheet.height), 255);
    SheetReport report;
    for (std::size_t i = 0; i < album::kSlots.size(); ++i) {
        const album::Slot& slot = album::kSlots[i];
        const int x0 = kMargin + static_cast<int>(i % kColumns) * kCellWidth;
        const int y0 = kMargin + static_cast<int>(i / kColumns) * kCellHeight;
        // Looked up by address, so the manifest's lines may stand in any order; the first match
        // wins.
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [&](const auto& e) { return e.address == slot.address; });
        // Two lines: which slot, and what fills it.
        const std::string title =
            (slot.kind == album::SlotKind::Slide
                 ? "slide " + std::to_string(slot.index)
                 : std::string(slot.index == 0 ? "splash left" : "splash right")) +
            "  " + album::hexAddress(slot.address);
        std::string content;
        // Stays unset for an empty or unusable slot, which selects the hatching below.
        std::optional<PanelImage> panel;
        if (entry == entries.end()) {
            content = "EMPTY";
            report.problems.push_back(album::describe(slot) + ": empty");
        } else {
            const std::string file = (fs::path(directory) / entry->file).string();
            content = entry->file;
            try {
                const std::vector<std::uint8_t> bytes = readInputFile(file);
                const album::BitmapCheck check = album::checkBitmap(bytes, slot.size);
                // Thrown to reach the catch below, so a rejected bitmap is reported like an
                // unreadable one.
                if (!check.header) throw PhotoError(file + ": " + check.problem);
                panel = panelImage(bytes, file);
            } catch (const PhotoError& problem) {
                content = "NOT SHOWN: " + entry->file;
                report.problems.push_back(album::describe(slot) + ": " + problem.what());
            }
        }
        // The panel's frame, and inside it the picture (a splash picture where the splash
        // screen puts it), or grey hatching for a slot the slideshow would show black.
        sheet.fill(x0 - 1, y0 - 1, album::kSlideSize.width + 2, album::kSlideSize.height + 2, 0);
        // Leaves a one-pixel black line around a white panel; the white stays visible around a
        // splash picture.
        sheet.fill(x0, y0, album::kSlideSize.width, album::kSlideSize.height, 255);
        // At 128 pixels wide, the splash pictures cover columns 20..147 and 168..295 of the panel.
        const int px =
            x0 + (slot.kind == album::SlotKind::Splash ? (slot.index == 0 ? 20 : 168) : 0);
        const int py = y0 + (slot.kind == album::SlotKind::Splash ? 20 : 0);
        for (int y = 0; y < slot.size.height; ++y) {
            for (int x = 0; x < slot.size.width; ++x) {
                // Diagonal bands 8 pixels wide: x + y = 7 gives 96, 8 gives 160.
                std::uint8_t value = ((x + y) / 8) % 2 == 0 ? 96 : 160;
                if (panel) {
                    // Indexed over the slot's size, so the picture must be at least that large.
                    const std::uint8_t grey =
                        panel->grey[static_cast<std::size_t>(y) *
                                        static_cast<std::size_t>(panel->width) +
                                    static_cast<std::size_t>(x)];
                    // Panel level 0 is white: 0 becomes 255, 5 becomes 170, 15 becomes 0.
                    value = static_cast<std::uint8_t>(255 - 17 * grey);
                }
                sheet.fill(px + x, py + y, 1, 1, value);
            }
        }
        constexpr std::size_t kLabelChars = 26;  // what fits under a panel at twice the size
        // A longer text keeps its first 23 characters, so a cut "NOT SHOWN: " line shows 12
        // characters of the file name.
        if (content.size() > kLabelChars) content = content.substr(0, kLabelChars - 3) + "...";
        sheet.text(x0, y0 + album::kSlideSize.height + 4, title);
        sheet.text(x0, y0 + album::kSlideSize.height + 20, content);
    }
    // Rows are stored without padding, so the stride equals the width.
    if (stbi_write_png(output.c_str(), sheet.width, sheet.height, 1, sheet.pixels.data(),
                       sheet.width) == 0) {
        throw PhotoError(output + ": cannot write the contact sheet");
    }
    return report;
}

}  // namespace tools::photo
