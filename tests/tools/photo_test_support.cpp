/*
 * Makes test pictures, runs the converter as a child process and reads its bitmap back. A painter
 * function is sampled into RGBA bytes and encoded as PNG or JPEG; for an oriented JPEG the plain
 * file is written first, read back and rewritten with an EXIF segment inserted. The converter's
 * exit status and text return together, and the produced file can be decoded into palette indexes
 * to compare or average. Failures to write a picture, open a file or start the shell throw
 * std::runtime_error.
 */
#include "photo_test_support.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace photo_test {

// The name joins the process id with the running test's suite and name, so test processes running
// side by side do not share a directory. Outside a test there is no test info and the process id
// stands alone. Use one object per test: a second one gets the same path and empties it.
ScratchDir::ScratchDir() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "s3cev40-photo-test-" + std::to_string(::getpid());
    if (info != nullptr) name += std::string("-") + info->test_suite_name() + "-" + info->name();
    // Parameterised tests have slashes in their names, which would otherwise turn the name into
    // nested directories.
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    path_ = std::filesystem::temp_directory_path() / name;
    // A process id can come round again, so leftovers under the same name are removed before the
    // test starts.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    // A destructor must not throw, so the overload with an error code is used and a failed removal
    // is passed over.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

namespace {
// Packs rows from the top, four bytes a pixel and no padding between rows, which is why writePng
// passes width * 4 as the row length.
std::vector<std::uint8_t> paintAll(int width, int height, const Painter& paint) {
    std::vector<std::uint8_t> pixels;
    // Each factor is widened before multiplying, so the size is not computed in int.
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba p = paint(x, y);
            pixels.insert(pixels.end(), {p.r, p.g, p.b, p.a});
        }
    }
    return pixels;
}
}  // namespace

void writePng(const std::filesystem::path& path, int width, int height, const Painter& paint) {
    const std::vector<std::uint8_t> pixels = paintAll(width, height, paint);
    if (stbi_write_png(path.c_str(), width, height, 4, pixels.data(), width * 4) == 0) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void writeJpeg(const std::filesystem::path& path, int width, int height, const Painter& paint) {
    const std::vector<std::uint8_t> pixels = paintAll(width, height, paint);
    // JPEG stores no alpha, so the fourth channel is ignored. Quality 95 keeps the compression
    // loss small.
    if (stbi_write_jpg(path.c_str(), width, height, 4, pixels.data(), 95) == 0) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void writeJpegWithOrientation(const std::filesystem::path& path, int width, int height,
                              const Painter& paint, int orientation) {
    writeJpeg(path, width, height, paint);
    std::vector<std::uint8_t> jpeg = readFile(path);
    // APP1 "Exif": a big-endian TIFF header and IFD0 with the one orientation entry (tag
    // 0x0112, SHORT, count 1), inserted right after the start-of-image marker.
    const std::vector<std::uint8_t> app1 = {0xFF, 0xE1,
                                            0x00, 0x22,
                                            'E',  'x',
                                            'i',  'f',
                                            0,    0,  // marker, length 34
                                            'M',  'M',
                                            0x00, 0x2A,
                                            0x00, 0x00,
                                            0x00, 0x08,  // TIFF header
                                            0x00, 0x01,  // one entry
                                            0x01, 0x12,
                                            0x00, 0x03,
                                            0x00, 0x00,
                                            0x00, 0x01,  // orientation, SHORT, 1
                                            0x00, static_cast<std::uint8_t>(orientation),
                                            0x00, 0x00,  // its value
                                            0x00, 0x00,
                                            0x00, 0x00};  // no next IFD
    // Offset 2 is just past the two-byte start-of-image marker. The segment is 36 bytes long while
    // its length field says 34 (0x22), because that field does not count the FF E1 before it. A
    // different entry layout needs a new length.
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(jpeg.data()),
              static_cast<std::streamsize>(jpeg.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

RunResult runConverter(const std::vector<std::string>& args) {
    // PHOTO_TOOL has to be a string literal, since the quotes are joined to it at compile time.
    std::string command = "'" PHOTO_TOOL "'";
    for (const std::string& arg : args) {
        // Single quotes keep spaces and shell characters literal, so an argument must not contain
        // a single quote itself.
        command += " '" + arg + "'";
    }
    // popen captures standard output alone; folding standard error into it lets a test look for
    // error messages as well.
    command += " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    RunResult result{-1, {}};
    std::array<char, 512> buffer{};
    std::size_t got = 0;
    // Reading to the end before pclose lets the converter finish its output, however much it
    // prints.
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.output.append(buffer.data(), got);
    }
    const int status = ::pclose(pipe);
    // A process that did not exit normally gives -1, which lies outside the 0 to 255 of real exit
    // statuses.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Least significant byte first: FE FF FF FF gives 0xFFFFFFFE, which decodeBitmap turns into -2 for
// a height. A position past the end throws std::out_of_range from at().
std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes.at(at) | bytes.at(at + 1) << 8 |
                                      bytes.at(at + 2) << 16 | bytes.at(at + 3) << 24);
}

std::uint16_t le16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

// Takes the start of the pixel data, the width and the height from their fixed places in the BMP
// header. The depth is not read: the file must hold uncompressed 4-bit pixels.
Bitmap decodeBitmap(const std::vector<std::uint8_t>& file) {
    Bitmap bitmap;
    const std::uint32_t offset = le32(file, 10);
    bitmap.width = static_cast<int>(le32(file, 18));
    // A negative height marks a bitmap stored from the top row down. The sign picks the row order
    // below, and the result keeps the absolute value.
    const auto height = static_cast<std::int32_t>(le32(file, 22));
    bitmap.height = height < 0 ? -height : height;
    const std::size_t stride = (static_cast<std::size_t>(bitmap.width) / 2 + 3) / 4 * 4;
    bitmap.index.resize(static_cast<std::size_t>(bitmap.width) *
                        static_cast<std::size_t>(bitmap.height));
    for (int y = 0; y < bitmap.height; ++y) {
        // Positive height: the first stored row is the bottom one.
        const int stored = height > 0 ? bitmap.height - 1 - y : y;
        for (int x = 0; x < bitmap.width; ++x) {
            // Two pixels share a byte, the left one in the high half: x = 4 and x = 5 are the high
            // and low halves of byte 2 of the row.
            const std::uint8_t byte = file.at(offset + static_cast<std::size_t>(stored) * stride +
                                              static_cast<std::size_t>(x) / 2);
            bitmap.index[static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.width) +
                         static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(x % 2 == 0 ? byte >> 4 : byte & 0x0F);
        }
    }
    return bitmap;
}

// The rectangle must not be empty, since 0 / 0 gives no number, and must lie inside the picture
// because index is read without a range check. From (0, 0) to (2, 2) it averages four pixels.
double Bitmap::mean(int x0, int y0, int x1, int y1) const {
    double sum = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            sum += index[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x)];
        }
    }
    return sum / ((x1 - x0) * (y1 - y0));
}

}  // namespace photo_test
