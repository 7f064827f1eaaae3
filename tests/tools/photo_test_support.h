// Helpers of the converter tests: synthetic pictures written as PNG or JPEG files, the
// converter run as a user runs it, and the bitmap read back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace photo_test {

// A scratch directory for one test, removed with the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::filesystem::path file(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// An 8-bit RGBA picture, rgba(x, y) -> {r, g, b, a}.
struct Rgba {
    std::uint8_t r, g, b, a;
};
using Painter = std::function<Rgba(int x, int y)>;
void writePng(const std::filesystem::path& path, int width, int height, const Painter& paint);
void writeJpeg(const std::filesystem::path& path, int width, int height, const Painter& paint);
// A JPEG as a camera writes it: `width` x `height` pixels as stored, with an EXIF segment
// whose orientation tag (1..8) says how to turn them for viewing.
void writeJpegWithOrientation(const std::filesystem::path& path, int width, int height,
                              const Painter& paint, int orientation);

struct RunResult {
    int status;          // exit status
    std::string output;  // standard output and standard error
};
// Runs s3cev40-photo with the arguments (each quoted for the shell).
RunResult runConverter(const std::vector<std::string>& args);

std::vector<std::uint8_t> readFile(const std::filesystem::path& path);

// A 4-bit bitmap as a reader that honours its header sees it.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> index;                    // palette index per pixel, top row first
    double mean(int x0, int y0, int x1, int y1) const;  // mean index over [x0,x1) x [y0,y1)
};
Bitmap decodeBitmap(const std::vector<std::uint8_t>& file);

std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at);
std::uint16_t le16(const std::vector<std::uint8_t>& bytes, std::size_t at);

}  // namespace photo_test
