#include "photo/photo_converter.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>
// clang-format on
#include <libexif/exif-data.h>
#include <stb_image.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <memory>

#include "photo/bitmap.h"

namespace tools::photo {
namespace {

bool hasPrefix(std::span<const std::uint8_t> file, std::initializer_list<std::uint8_t> magic) {
    return file.size() >= magic.size() && std::equal(magic.begin(), magic.end(), file.begin());
}

struct StbFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

// A JPEG Huffman table holds at most 256 codes. libjpeg refuses one that holds more as a
// "bogus Huffman table definition"; the segments are walked here first so that the message
// names the defect. Those between and after the scans are walked too: each DHT segment holds
// tables of a class byte, 16 code counts and the symbols, for as long as its length runs.
bool jpegHuffmanTablesFit(std::span<const std::uint8_t> file) {
    const auto byte = [&](std::size_t at) -> unsigned { return at < file.size() ? file[at] : 0; };
    std::size_t at = 2;  // after the start-of-image marker
    while (at + 1 < file.size()) {
        const unsigned marker = file[at + 1];
        // Entropy-coded data, fill bytes, stuffed zeros and restart markers carry no length.
        if (file[at] != 0xFF || marker == 0xFF || marker == 0x00 || marker == 0x01 ||
            (marker >= 0xD0 && marker <= 0xD7)) {
            at += file[at] == 0xFF && marker != 0xFF ? 2 : 1;
            continue;
        }
        if (marker == 0xD9) break;  // end of image
        const std::size_t end = at + 2 + (byte(at + 2) << 8 | byte(at + 3));
        if (marker == 0xC4) {
            for (std::size_t table = at + 4; table < end;) {
                std::size_t codes = 0;
                for (std::size_t i = 1; i <= 16; ++i) codes += byte(table + i);
                if (codes > 256) return false;
                table += 17 + codes;
            }
        }
        at = std::max(end, at + 2);
    }
    return true;
}

bool pictureTooLarge(long width, long height) {
    return width > kMaxPictureSide || height > kMaxPictureSide ||
           width * height > kMaxPicturePixels;
}

PhotoError tooLargeError(const std::string& name, int width, int height) {
    return PhotoError(name + ": the picture is " + std::to_string(width) + "x" +
                      std::to_string(height) + " pixels, more than the converter takes (" +
                      std::to_string(kMaxPictureSide) + " on a side, " +
                      std::to_string(kMaxPicturePixels / 1'000'000) +
                      " megapixels in all); scale it down first");
}

// More progressive scans than any encoder writes; each one walks the whole picture, so a
// small corrupt file of many scans would take minutes.
constexpr int kMaxJpegScans = 1000;

// libjpeg's error handling: on an error, the message is kept and control jumps back to
// decodeJpegPixels, which releases the decoder. The manager is the first member, so that
// libjpeg's pointer to it is a pointer to the whole.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegErrorExit(j_common_ptr decoder) {
    auto* errors = reinterpret_cast<JpegErrors*>(decoder->err);
    errors->manager.format_message(decoder, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings (extraneous bytes, a file cut short and padded) are not printed; the picture is
// decoded as libjpeg recovers it.
void jpegIgnoreMessage(j_common_ptr) {}

void jpegCountScans(j_common_ptr decoder) {
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(decoder);
    if (decompress->input_scan_number > kMaxJpegScans) {
        auto* errors = reinterpret_cast<JpegErrors*>(decoder->err);
        std::snprintf(errors->message, sizeof errors->message, "more than %d scans", kMaxJpegScans);
        std::longjmp(errors->jump, 1);
    }
}

// Everything decodeJpegPixels works with, owned by its caller: no object of the function
// itself is changed between setjmp and longjmp, and none has a destructor.
struct JpegDecoding {
    jpeg_decompress_struct decoder;
    JpegErrors errors;
    jpeg_progress_mgr progress;
    bool tooLarge;
    int width;
    int height;
    int channels;           // 3 (RGB) or 4 (CMYK as Adobe stores it)
    unsigned char* pixels;  // width x height x channels, std::malloc'ed; the caller frees it
};

// Decodes a JPEG with libjpeg, in C style: libjpeg reports errors by longjmp. False with
// errors.message set when it fails; false with tooLarge set, before anything is decoded, when
// the header names a picture larger than the converter takes.
bool decodeJpegPixels(const unsigned char* file, unsigned long size, JpegDecoding* d) {
    d->tooLarge = false;
    d->pixels = nullptr;
    d->errors.message[0] = '\0';
    d->decoder.err = jpeg_std_error(&d->errors.manager);
    d->errors.manager.error_exit = jpegErrorExit;
    d->errors.manager.output_message = jpegIgnoreMessage;
    if (setjmp(d->errors.jump) != 0) {
        jpeg_destroy_decompress(&d->decoder);
        std::free(d->pixels);
        d->pixels = nullptr;
        return false;
    }
    jpeg_create_decompress(&d->decoder);
    d->progress.progress_monitor = jpegCountScans;
    d->decoder.progress = &d->progress;
    jpeg_mem_src(&d->decoder, file, size);
    jpeg_read_header(&d->decoder, TRUE);
    d->width = static_cast<int>(d->decoder.image_width);
    d->height = static_cast<int>(d->decoder.image_height);
    if (pictureTooLarge(d->width, d->height)) {
        d->tooLarge = true;
        jpeg_destroy_decompress(&d->decoder);
        return false;
    }
    const bool cmyk =
        d->decoder.jpeg_color_space == JCS_CMYK || d->decoder.jpeg_color_space == JCS_YCCK;
    d->decoder.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    d->channels = cmyk ? 4 : 3;
    jpeg_start_decompress(&d->decoder);
    const std::size_t stride =
        static_cast<std::size_t>(d->width) * static_cast<std::size_t>(d->channels);
    d->pixels =
        static_cast<unsigned char*>(std::malloc(stride * static_cast<std::size_t>(d->height)));
    if (d->pixels == nullptr) {
        std::snprintf(d->errors.message, sizeof d->errors.message, "out of memory");
        jpeg_destroy_decompress(&d->decoder);
        return false;
    }
    while (d->decoder.output_scanline < d->decoder.output_height) {
        JSAMPROW row = d->pixels + stride * d->decoder.output_scanline;
        jpeg_read_scanlines(&d->decoder, &row, 1);
    }
    jpeg_finish_decompress(&d->decoder);
    jpeg_destroy_decompress(&d->decoder);
    return true;
}

struct Free {
    void operator()(unsigned char* pixels) const { std::free(pixels); }
};

// 8-bit RGB or RGBA pixels, top row first, to luminance in linear light laid over white.
GreyImage greyFromPixels(const unsigned char* p, int width, int height, int channels) {
    // One table for the 256 encoded values of each channel.
    std::array<float, 256> linear{};
    for (std::size_t v = 0; v < linear.size(); ++v) {
        linear[v] = srgbToLinear(static_cast<float>(v) / 255.0f);
    }
    GreyImage image;
    image.width = width;
    image.height = height;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    image.linear.resize(count);
    const auto step = static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < count; ++i, p += step) {
        const float luminance =
            0.2126f * linear[p[0]] + 0.7152f * linear[p[1]] + 0.0722f * linear[p[2]];
        const float alpha = static_cast<float>(channels == 4 ? p[3] : 255) / 255.0f;
        image.linear[i] = luminance * alpha + (1.0f - alpha);  // over white
    }
    return image;
}

GreyImage decodeJpeg(std::span<const std::uint8_t> file, const std::string& name) {
    JpegDecoding decoding{};
    const bool decoded = decodeJpegPixels(file.data(), file.size(), &decoding);
    std::unique_ptr<unsigned char, Free> pixels(decoding.pixels);
    if (decoding.tooLarge) throw tooLargeError(name, decoding.width, decoding.height);
    if (!decoded) {
        throw PhotoError(name + ": cannot decode the JPEG picture (" + decoding.errors.message +
                         ")");
    }
    if (decoding.channels == 4) {
        // CMYK as Adobe stores it (inverted), or YCCK turned into it: each colour times the
        // black, rounded, to RGB (stb_image's conversion).
        unsigned char* p = pixels.get();
        const std::size_t count =
            static_cast<std::size_t>(decoding.width) * static_cast<std::size_t>(decoding.height);
        for (std::size_t i = 0; i < count; ++i, p += 4) {
            for (int c = 0; c < 3; ++c) {
                const unsigned t = unsigned{p[c]} * unsigned{p[3]} + 128;
                p[c] = static_cast<unsigned char>((t + (t >> 8)) >> 8);
            }
            p[3] = 255;
        }
    }
    return greyFromPixels(pixels.get(), decoding.width, decoding.height, decoding.channels);
}

}  // namespace

float srgbToLinear(float encoded) {
    return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb(float linear) {
    linear = std::clamp(linear, 0.0f, 1.0f);
    return linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

GreyImage decodePhoto(std::span<const std::uint8_t> file, const std::string& name) {
    const bool png = hasPrefix(file, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    const bool jpeg = hasPrefix(file, {0xFF, 0xD8, 0xFF});
    if (!png && !jpeg) {
        throw PhotoError(name + ": unsupported format (expected a PNG or JPEG picture)");
    }
    if (file.size() > static_cast<std::size_t>(INT32_MAX)) {
        throw PhotoError(name + ": file too large");
    }
    if (jpeg && !jpegHuffmanTablesFit(file)) {
        throw PhotoError(name +
                         ": cannot decode the JPEG picture (a Huffman table holds more than 256 "
                         "codes: the file is corrupt)");
    }
    if (jpeg) return applyOrientation(decodeJpeg(file, name), exifOrientation(file));
    int width = 0;
    int height = 0;
    int channels = 0;
    const auto cannotDecode = [&] {
        const char* reason = stbi_failure_reason();
        return PhotoError(name + ": cannot decode the PNG picture (" +
                          (reason != nullptr && *reason != '\0' ? reason : "truncated or corrupt") +
                          ")");
    };
    if (stbi_info_from_memory(file.data(), static_cast<int>(file.size()), &width, &height,
                              &channels) == 0) {
        throw cannotDecode();
    }
    if (pictureTooLarge(width, height)) throw tooLargeError(name, width, height);
    std::unique_ptr<stbi_uc, StbFree> pixels(stbi_load_from_memory(
        file.data(), static_cast<int>(file.size()), &width, &height, &channels, 4));
    if (!pixels) throw cannotDecode();
    return greyFromPixels(pixels.get(), width, height, 4);
}

int exifOrientation(std::span<const std::uint8_t> file) {
    if (file.size() > UINT_MAX) return 1;
    ExifData* data = exif_data_new_from_data(file.data(), static_cast<unsigned>(file.size()));
    if (data == nullptr) return 1;
    int orientation = 1;
    if (ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
        entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1) {
        orientation = exif_get_short(entry->data, exif_data_get_byte_order(data));
    }
    exif_data_unref(data);
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

GreyImage applyOrientation(const GreyImage& image, int orientation) {
    if (orientation <= 1 || orientation > 8) return image;
    const int w = image.width;
    const int h = image.height;
    const bool swapped = orientation >= 5;  // 5..8 turn the picture by a quarter
    GreyImage out;
    out.width = swapped ? h : w;
    out.height = swapped ? w : h;
    out.linear.resize(image.linear.size());
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // The stored pixel that shows at (x, y) once the picture is upright.
            int sx = x;
            int sy = y;
            switch (orientation) {
                case 2:
                    sx = w - 1 - x;
                    break;  // mirrored
                case 3:
                    sx = w - 1 - x;
                    sy = h - 1 - y;
                    break;  // upside down
                case 4:
                    sy = h - 1 - y;
                    break;  // mirrored upside down
                case 5:
                    sx = y;
                    sy = x;
                    break;  // transposed
                case 6:
                    sx = y;
                    sy = h - 1 - x;
                    break;  // turned left: turn right
                case 7:
                    sx = w - 1 - y;
                    sy = h - 1 - x;
                    break;  // transversed
                case 8:
                    sx = w - 1 - y;
                    sy = x;
                    break;  // turned right: turn left
                default:
                    break;
            }
            out.linear[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
                       static_cast<std::size_t>(x)] =
                image.linear[static_cast<std::size_t>(sy) * static_cast<std::size_t>(w) +
                             static_cast<std::size_t>(sx)];
        }
    }
    return out;
}

namespace {

// Area average of the source over [x0, x1) x [y0, y1) (source pixel units).
float areaMean(const GreyImage& src, double x0, double x1, double y0, double y1) {
    const int firstX = static_cast<int>(std::floor(x0));
    const int lastX = std::min(src.width - 1, static_cast<int>(std::ceil(x1)) - 1);
    const int firstY = static_cast<int>(std::floor(y0));
    const int lastY = std::min(src.height - 1, static_cast<int>(std::ceil(y1)) - 1);
    double sum = 0.0;
    double weight = 0.0;
    for (int y = firstY; y <= lastY; ++y) {
        const double wy = std::min(y1, y + 1.0) - std::max(y0, static_cast<double>(y));
        if (wy <= 0.0) continue;
        const float* row =
            src.linear.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(src.width);
        for (int x = firstX; x <= lastX; ++x) {
            const double wx = std::min(x1, x + 1.0) - std::max(x0, static_cast<double>(x));
            if (wx <= 0.0) continue;
            sum += wx * wy * row[x];
            weight += wx * wy;
        }
    }
    return weight > 0.0 ? static_cast<float>(sum / weight) : 0.0f;
}

// Bilinear sample at source position (x, y) in pixel-centre coordinates.
float bilinear(const GreyImage& src, double x, double y) {
    x = std::clamp(x, 0.0, static_cast<double>(src.width - 1));
    y = std::clamp(y, 0.0, static_cast<double>(src.height - 1));
    const int x0 = static_cast<int>(x);
    const int y0 = static_cast<int>(y);
    const int x1 = std::min(x0 + 1, src.width - 1);
    const int y1 = std::min(y0 + 1, src.height - 1);
    const double fx = x - x0;
    const double fy = y - y0;
    auto at = [&](int px, int py) {
        return static_cast<double>(
            src.linear[static_cast<std::size_t>(py) * static_cast<std::size_t>(src.width) +
                       static_cast<std::size_t>(px)]);
    };
    const double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
    const double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
    return static_cast<float>(top * (1 - fy) + bottom * fy);
}

}  // namespace

GreyImage fillTo(const GreyImage& image, TargetSize size) {
    if (image.width <= 0 || image.height <= 0) {
        throw PhotoError("empty picture");
    }
    // Source pixels per output pixel: the smaller ratio, so that the picture covers the
    // whole target; the other dimension overflows and is cropped evenly.
    const double step = std::min(static_cast<double>(image.width) / size.width,
                                 static_cast<double>(image.height) / size.height);
    const double left = (image.width - step * size.width) / 2.0;
    const double top = (image.height - step * size.height) / 2.0;
    GreyImage out;
    out.width = size.width;
    out.height = size.height;
    out.linear.resize(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const double x0 = left + x * step;
            const double y0 = top + y * step;
            float value;
            if (step > 1.0) {
                value = areaMean(image, x0, x0 + step, y0, y0 + step);
            } else {
                value = bilinear(image, x0 + step / 2 - 0.5, y0 + step / 2 - 0.5);
            }
            out.linear[static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) +
                       static_cast<std::size_t>(x)] = value;
        }
    }
    return out;
}

GreyImage fitTo(const GreyImage& image, TargetSize size) {
    if (image.width <= 0 || image.height <= 0) {
        throw PhotoError("empty picture");
    }
    // The larger ratio, so that the whole picture fits; the other dimension gets bars.
    const double step = std::max(static_cast<double>(image.width) / size.width,
                                 static_cast<double>(image.height) / size.height);
    const TargetSize inner{
        std::clamp(static_cast<int>(std::lround(image.width / step)), 1, size.width),
        std::clamp(static_cast<int>(std::lround(image.height / step)), 1, size.height)};
    const GreyImage scaled = fillTo(image, inner);
    GreyImage out;
    out.width = size.width;
    out.height = size.height;
    out.linear.assign(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height),
                      0.0f);
    const int left = (size.width - inner.width) / 2;
    const int top = (size.height - inner.height) / 2;
    for (int y = 0; y < inner.height; ++y) {
        std::copy_n(scaled.linear.begin() + static_cast<std::ptrdiff_t>(y) * inner.width,
                    inner.width,
                    out.linear.begin() + static_cast<std::ptrdiff_t>(y + top) * size.width + left);
    }
    return out;
}

std::vector<std::uint8_t> ditherTo16Greys(const GreyImage& image) {
    const auto width = static_cast<std::size_t>(image.width);
    const auto height = static_cast<std::size_t>(image.height);
    // Encoded values in units of one level (0 .. 15), with room for the diffused error.
    std::vector<float> value(width * height);
    for (std::size_t i = 0; i < value.size(); ++i) {
        value[i] = linearToSrgb(image.linear[i]) * 15.0f;
    }
    std::vector<std::uint8_t> indices(width * height);
    for (std::size_t y = 0; y < height; ++y) {
        // Serpentine: even rows left to right, odd rows right to left.
        const bool forwards = y % 2 == 0;
        for (std::size_t n = 0; n < width; ++n) {
            const std::size_t x = forwards ? n : width - 1 - n;
            const std::size_t i = y * width + x;
            const float level = std::clamp(std::round(value[i]), 0.0f, 15.0f);
            indices[i] = static_cast<std::uint8_t>(level);
            const float error = value[i] - level;
            auto spread = [&](std::ptrdiff_t dx, std::size_t dy, float share) {
                const std::ptrdiff_t tx = static_cast<std::ptrdiff_t>(x) + (forwards ? dx : -dx);
                if (tx < 0 || tx >= static_cast<std::ptrdiff_t>(width) || y + dy >= height) return;
                value[(y + dy) * width + static_cast<std::size_t>(tx)] += error * share;
            };
            spread(1, 0, 7.0f / 16);
            spread(-1, 1, 3.0f / 16);
            spread(0, 1, 5.0f / 16);
            spread(1, 1, 1.0f / 16);
        }
    }
    return indices;
}

std::vector<std::uint8_t> convertImage(const GreyImage& image, TargetSize size, Framing framing) {
    const GreyImage framed = framing == Framing::Fill ? fillTo(image, size) : fitTo(image, size);
    return encodeBitmap(ditherTo16Greys(framed), size.width, size.height);
}

std::vector<std::uint8_t> convertPhoto(std::span<const std::uint8_t> file, const std::string& name,
                                       TargetSize size, Framing framing) {
    return convertImage(decodePhoto(file, name), size, framing);
}

PanelImage panelImage(std::span<const std::uint8_t> bitmap, const std::string& name) {
    const emu::album::BitmapCheck check = emu::album::checkBitmap(bitmap);
    if (!check.header) throw PhotoError(name + ": " + check.problem);
    PanelImage panel;
    panel.width = check.header->size.width;
    panel.height = check.header->size.height;
    const auto width = static_cast<std::size_t>(panel.width);
    const std::size_t stride = emu::album::rowBytes(panel.width);
    panel.grey.resize(width * static_cast<std::size_t>(panel.height));
    for (std::size_t y = 0; y < static_cast<std::size_t>(panel.height); ++y) {
        // The first stored row is the bottom one.
        const std::size_t stored = static_cast<std::size_t>(panel.height) - 1 - y;
        const std::uint8_t* row = bitmap.data() + check.header->pixelDataOffset + stored * stride;
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t index = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
            panel.grey[y * width + x] = static_cast<std::uint8_t>(15 - index);
        }
    }
    return panel;
}

}  // namespace tools::photo
