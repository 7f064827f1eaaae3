// s3cev40-patterns: draws the procedurally generated pictures of the default album as
// 8-bit grey PNG files, deterministically (the same file on every run), to be converted by
// s3cev40-photo like any photograph.
//
//   s3cev40-patterns NAME OUTPUT.png [WIDTH HEIGHT]     (default 640x480)
//
// NAME: mandelbrot, julia, zoneplate, testchart, clouds, hills. Exit status 2 on errors.
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Canvas {
    int width;
    int height;
    std::vector<std::uint8_t> grey;  // 0 black .. 255 white, row-major, top row first

    void set(int x, int y, double value) {
        grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
             static_cast<std::size_t>(x)] =
            static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
    }
};

// Smooth escape-time colouring of z -> z^2 + c, 0 inside the set; full brightness at
// `bright` iterations.
double escape(std::complex<double> z, std::complex<double> c, int limit, double bright) {
    for (int i = 0; i < limit; ++i) {
        z = z * z + c;
        const double r2 = std::norm(z);
        if (r2 > 256.0) {
            const double smooth = i + 1 - std::log2(std::log2(r2) / 2.0);
            return std::sqrt(std::min(1.0, smooth / bright));
        }
    }
    return 0.0;
}

// Hash-based value noise, summed over octaves (fractal clouds), 0..1.
double lattice(int x, int y, std::uint32_t seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8DA6B343u ^
                      static_cast<std::uint32_t>(y) * 0xD8163841u ^ seed;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return (h & 0xFFFFu) / 65535.0;
}

double valueNoise(double x, double y, std::uint32_t seed) {
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    auto fade = [](double t) { return t * t * (3 - 2 * t); };
    const double fx = fade(x - x0);
    const double fy = fade(y - y0);
    const double top = lattice(x0, y0, seed) * (1 - fx) + lattice(x0 + 1, y0, seed) * fx;
    const double bottom = lattice(x0, y0 + 1, seed) * (1 - fx) + lattice(x0 + 1, y0 + 1, seed) * fx;
    return top * (1 - fy) + bottom * fy;
}

double fractalNoise(double x, double y, std::uint32_t seed) {
    double sum = 0;
    double amplitude = 0.5;
    double total = 0;
    for (int octave = 0; octave < 6; ++octave) {
        sum += amplitude * valueNoise(x, y, seed + static_cast<std::uint32_t>(octave) * 101u);
        total += amplitude;
        x *= 2;
        y *= 2;
        amplitude /= 2;
    }
    return sum / total;
}

using Painter = std::function<double(double u, double v, const Canvas&)>;

// u, v: 0..1 across and down the picture.
const std::map<std::string, Painter>& painters() {
    static const std::map<std::string, Painter> table = {
        {"mandelbrot",
         [](double u, double v, const Canvas& c) {
             const double aspect = static_cast<double>(c.width) / c.height;
             const std::complex<double> point(-0.75 + (u - 0.5) * 0.9 * aspect,
                                              0.25 + (v - 0.5) * 0.9);
             return escape(0, point, 600, 60.0);
         }},
        {"julia",
         [](double u, double v, const Canvas& c) {
             const double aspect = static_cast<double>(c.width) / c.height;
             const std::complex<double> z((u - 0.5) * 3.2 * aspect / 1.333, (v - 0.5) * 2.4);
             return escape(z, {-0.8, 0.156}, 300, 300.0);
         }},
        {"zoneplate",
         [](double u, double v, const Canvas& c) {
             const double x = (u - 0.5) * c.width / c.height;
             const double y = v - 0.5;
             return 0.5 + 0.5 * std::cos(kPi * 90.0 * (x * x + y * y));
         }},
        {"testchart",
         [](double u, double v, const Canvas&) {
             // Sixteen grey steps across the top half, a smooth ramp below, black and white
             // borders; a white disc on the black step in the top-left corner marks the
             // orientation.
             if (std::hypot((u - 0.06) * 1.333, v - 0.1) < 0.05) return 1.0;
             if (u < 0.02 || u > 0.98 || v < 0.02 || v > 0.98) return 1.0;
             if (v < 0.5) return std::floor(u * 16.0) / 15.0;
             return u;
         }},
        {"clouds",
         [](double u, double v, const Canvas& c) {
             const double n = fractalNoise(u * 6.0 * c.width / c.height, v * 6.0, 7u);
             // Brighter sky toward the top, clouds more contrasted.
             return std::clamp(0.35 + 0.35 * (1 - v) + (n - 0.5) * 1.4, 0.0, 1.0);
         }},
        {"hills",
         [](double u, double v, const Canvas&) {
             // Three ranges of hills under a sky with a low sun.
             const double sun = std::hypot((u - 0.72) * 1.333, v - 0.3);
             double value = 0.9 - 0.4 * v;  // the sky darkens toward the horizon
             if (sun < 0.07)
                 value = 1.0;
             else
                 value += 0.25 * std::exp(-sun * 8.0);
             for (int range = 0; range < 3; ++range) {
                 const double base = 0.5 + range * 0.15;
                 const double ridge =
                     base - 0.12 * fractalNoise(u * (2.0 + range * 2.0), range * 3.7,
                                                40u + static_cast<std::uint32_t>(range));
                 if (v > ridge)
                     value = 0.55 - range * 0.2 - 0.1 * fractalNoise(u * 20, v * 20, 90u);
             }
             return value;
         }},
    };
    return table;
}

int run(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        throw std::invalid_argument("usage: s3cev40-patterns NAME OUTPUT.png [WIDTH HEIGHT]");
    }
    const auto found = painters().find(argv[1]);
    if (found == painters().end()) {
        throw std::invalid_argument(std::string("unknown pattern '") + argv[1] +
                                    "' (mandelbrot, julia, zoneplate, testchart, clouds, hills)");
    }
    Canvas canvas{640, 480, {}};
    if (argc == 5) {
        canvas.width = std::stoi(argv[3]);
        canvas.height = std::stoi(argv[4]);
        if (canvas.width <= 0 || canvas.height <= 0 || canvas.width > 8192 ||
            canvas.height > 8192) {
            throw std::invalid_argument("size out of range (1..8192)");
        }
    }
    canvas.grey.resize(static_cast<std::size_t>(canvas.width) *
                       static_cast<std::size_t>(canvas.height));
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            canvas.set(x, y,
                       found->second((x + 0.5) / canvas.width, (y + 0.5) / canvas.height, canvas));
        }
    }
    if (stbi_write_png(argv[2], canvas.width, canvas.height, 1, canvas.grey.data(), canvas.width) ==
        0) {
        throw std::runtime_error(std::string(argv[2]) + ": cannot write the PNG file");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "s3cev40-patterns: " << error.what() << "\n";
        return 2;
    }
}
