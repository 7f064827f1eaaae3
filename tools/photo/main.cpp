// s3cev40-photo: converts a PNG or JPEG photograph into the 4-bit grey bitmap the
// slideshow shows. Exit status 0 on success, 2 on any error (with a message on stderr).
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "photo/photo_converter.h"

namespace {

using tools::photo::PhotoError;
using tools::photo::TargetSize;

// A command line that cannot be understood; the message is followed by a pointer to --help.
class UsageError : public PhotoError {
public:
    using PhotoError::PhotoError;
};

constexpr const char* kUsage =
    "Usage: s3cev40-photo [--size slide|splash] INPUT OUTPUT.bmp\n"
    "\n"
    "Converts a PNG or JPEG picture into a 16-grey, 4-bit Windows bitmap for the S3CEV40\n"
    "slideshow: scaled to fill the target (area averaging in linear light) and cropped\n"
    "evenly, then Floyd-Steinberg dithered onto the panel's 16 grey levels.\n"
    "\n"
    "  --size slide    320x240, a full-screen slide (default)\n"
    "  --size splash   128x96, a splash-screen picture\n"
    "  --help          show this text\n"
    "\n"
    "Exit status: 0 done, 2 bad arguments, unreadable or unsupported input, or unwritable\n"
    "output.\n";

struct Arguments {
    bool help = false;
    TargetSize size = tools::photo::kSlideSize;
    std::vector<std::string> files;
};

TargetSize parseSize(std::string_view name) {
    if (name == "slide") return tools::photo::kSlideSize;
    if (name == "splash") return tools::photo::kSplashSize;
    throw UsageError("--size: unknown target size '" + std::string(name) +
                     "' (expected slide or splash)");
}

Arguments parse(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            args.help = true;
        } else if (arg == "--size") {
            if (i + 1 >= argc) throw UsageError("--size needs a value (slide or splash)");
            args.size = parseSize(argv[++i]);
        } else if (arg.starts_with("--size=")) {
            args.size = parseSize(arg.substr(7));
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError("unknown option '" + std::string(arg) + "'");
        } else {
            args.files.emplace_back(arg);
        }
    }
    if (!args.help && args.files.size() != 2) {
        throw UsageError("expected an input picture and an output bitmap, got " +
                         std::to_string(args.files.size()) + " file name(s)");
    }
    return args;
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw PhotoError(path + ": cannot open the input file (" + std::strerror(errno) + ")");
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception& error) {
        // The stream library reports a read error (a directory, say) by throwing.
        throw PhotoError(path + ": cannot read the input file (" + error.what() + ")");
    }
    if (in.bad()) throw PhotoError(path + ": cannot read the input file");
    return bytes;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw PhotoError(path + ": cannot create the output file (" + std::strerror(errno) + ")");
    }
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw PhotoError(path + ": cannot write the output file");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Arguments args = parse(argc, argv);
        if (args.help) {
            std::cout << kUsage;
            return 0;
        }
        const std::vector<std::uint8_t> input = readFile(args.files[0]);
        writeFile(args.files[1], tools::photo::convertPhoto(input, args.files[0], args.size));
        return 0;
    } catch (const UsageError& error) {
        std::cerr << "s3cev40-photo: " << error.what() << "\nTry 's3cev40-photo --help'.\n";
        return 2;
    } catch (const PhotoError& error) {
        std::cerr << "s3cev40-photo: " << error.what() << "\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "s3cev40-photo: " << error.what() << "\n";
        return 2;
    }
}
