// Turns a photograph (PNG or JPEG) into the 16-grey picture the slideshow shows.
//
// 1. Decoding to 8-bit RGB(A), PNG with stb_image and JPEG with libjpeg; transparent parts
//    are laid over white; a JPEG's EXIF orientation (libexif) is applied, so a camera's
//    portrait photo stands upright.
// 2. Luminance in linear light (sRGB decoded, Rec. 709 weights).
// 3. Scaling to cover the target and cropping the overflow equally on both sides ("fill"),
//    or to fit inside it with black bars on the two free sides ("fit"), in linear light: area
//    averaging (each output pixel the exact coverage-weighted mean of the source pixels under it)
//    when shrinking, bilinear interpolation when enlarging.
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

#include "board/album_layout.h"

namespace tools::photo {

// Every failure the converter reports to its user: unreadable or undecodable input, an
// unsupported format, a bad option, an unwritable output. The message names the culprit.
class PhotoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using TargetSize = emu::album::BitmapSize;
constexpr TargetSize kSlideSize = emu::album::kSlideSize;
constexpr TargetSize kSplashSize = emu::album::kSplashSize;

// How a photo of another shape meets the target: cropped to cover it, or shown whole.
enum class Framing { Fill, Fit };

// Luminance in linear light, 0 (black) .. 1 (white), row-major, top row first.
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<float> linear;
};

// The largest picture decoded: kMaxPictureSide pixels on either side and kMaxPicturePixels in
// all (a 50-megapixel camera's photographs fit). Bigger ones are refused from their header,
// before anything is decoded: decoding takes 8 bytes per pixel.
constexpr int kMaxPictureSide = 16384;
constexpr long kMaxPicturePixels = 50'000'000;

// Decodes a PNG or JPEG file held in memory; `name` is only used in messages.
GreyImage decodePhoto(std::span<const std::uint8_t> file, const std::string& name);

// Scales `image` to cover width x height and crops the overflow evenly.
GreyImage fillTo(const GreyImage& image, TargetSize size);
// Scales `image` to fit inside width x height, centred on black.
GreyImage fitTo(const GreyImage& image, TargetSize size);

// The EXIF orientation tag of a JPEG file (1..8), 1 when there is none.
int exifOrientation(std::span<const std::uint8_t> file);
// Turns a picture stored with EXIF orientation `orientation` upright.
GreyImage applyOrientation(const GreyImage& image, int orientation);

// Error-diffuses the picture onto palette indices 0 (black) .. 15 (white), row-major.
std::vector<std::uint8_t> ditherTo16Greys(const GreyImage& image);

// The whole conversion: file bytes in, bitmap file bytes out.
std::vector<std::uint8_t> convertPhoto(std::span<const std::uint8_t> file, const std::string& name,
                                       TargetSize size, Framing framing = Framing::Fill);
// The same from a decoded picture.
std::vector<std::uint8_t> convertImage(const GreyImage& image, TargetSize size, Framing framing);

// A 4-bit bitmap as the slideshow puts it on the panel: width x height grey levels, 0 white
// .. 15 black, row-major from the top (palette index i shows as 15 - i). Throws PhotoError
// for a file the slideshow would not show.
struct PanelImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> grey;
};
PanelImage panelImage(std::span<const std::uint8_t> bitmap, const std::string& name);

// sRGB transfer function and its inverse, on 0..1.
float srgbToLinear(float encoded);
float linearToSrgb(float linear);

}  // namespace tools::photo
