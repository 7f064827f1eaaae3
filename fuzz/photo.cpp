// Fuzz target: the photo converter's decoding, scaling and dithering. The first byte picks the
// target size (slide or splash); the rest is the picture file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "photo/photo_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    using namespace tools::photo;
    const TargetSize target = (data[0] & 1) != 0 ? kSplashSize : kSlideSize;
    try {
        convertPhoto(std::span(data + 1, size - 1), "fuzz", target);
    } catch (const PhotoError&) {
    }
    return 0;
}
