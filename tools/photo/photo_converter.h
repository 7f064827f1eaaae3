// Turns a photograph (PNG or JPEG) into the 16-grey picture the slideshow shows.
//
// 1. Decoding (stb_image) to 8-bit RGB(A); transparent parts are laid over white.
// 2. Luminance in linear light (sRGB decoded, Rec. 709 weights).
// 3. Scaling to cover the target and cropping the overflow equally on both sides ("fill"),
//    in linear light: area averaging (each output pixel the exact coverage-weighted mean of
//    the source pixels under it) when shrinking, bilinear interpolation when enlarging.
// 4. Back to sRGB-encoded values, then Floyd-Steinberg error diffusion onto the 16 levels
//    0, 17, ..., 255 in that encoded (gamma) space, in serpentine order. The levels are
//    evenly spaced in encoded value as the panel shows them, so diffusing the error there
//    keeps local means equal to the picture's encoded means.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tools::photo {

// Every failure the converter reports to its user: unreadable or undecodable input, an
// unsupported format, a bad option, an unwritable output. The message names the culprit.
class PhotoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TargetSize {
    int width;
    int height;
};
constexpr TargetSize kSlideSize{320, 240};
constexpr TargetSize kSplashSize{128, 96};

// Luminance in linear light, 0 (black) .. 1 (white), row-major, top row first.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<float> linear;
};

// Decodes a PNG or JPEG file held in memory; `name` is only used in messages.
GreyImage decodePhoto(std::span<const std::uint8_t> file, const std::string& name);

// Scales `image` to cover width x height and crops the overflow evenly.
GreyImage fillTo(const GreyImage& image, TargetSize size);

// Error-diffuses the picture onto palette indices 0 (black) .. 15 (white), row-major.
std::vector<std::uint8_t> ditherTo16Greys(const GreyImage& image);

// The whole conversion: file bytes in, bitmap file bytes out.
std::vector<std::uint8_t> convertPhoto(std::span<const std::uint8_t> file, const std::string& name,
                                       TargetSize size);

// sRGB transfer function and its inverse, on 0..1.
float srgbToLinear(float encoded);
float linearToSrgb(float linear);

}  // namespace tools::photo
