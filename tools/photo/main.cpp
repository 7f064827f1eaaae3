// s3cev40-photo: converts PNG or JPEG photographs into the 4-bit grey bitmaps the slideshow
// shows, one at a time or as a whole album, and draws an album's contact sheet. Exit status
// 0 on success, 1 when a contact sheet found problems, 2 on any error (with a message on
// stderr).
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "photo/album.h"
#include "photo/files.h"
#include "photo/photo_converter.h"

namespace {

using tools::photo::PhotoError;
using tools::photo::TargetSize;

// A command line that cannot be understood; the message is followed by a pointer to --help.
class UsageError : public PhotoError {
public:
    using PhotoError::PhotoError;
};

// The slide count and sizes are written out here, so a change to the album layout needs a change
// to this text too.
constexpr const char* kUsage =
    "Usage: s3cev40-photo [--size slide|splash] INPUT OUTPUT.bmp\n"
    "       s3cev40-photo album [--fit|--fill] [--first] PHOTO... -o DIR\n"
    "       s3cev40-photo sheet DIR -o SHEET.png\n"
    "\n"
    "Converts a PNG or JPEG picture into a 16-grey, 4-bit Windows bitmap for the S3CEV40\n"
    "slideshow: turned upright by its EXIF orientation, scaled to fill the target (area\n"
    "averaging in linear light) and cropped evenly, then Floyd-Steinberg dithered onto the\n"
    "panel's 16 grey levels.\n"
    "\n"
    "  --size slide    320x240, a full-screen slide (default)\n"
    "  --size splash   128x96, a splash-screen picture\n"
    "  --fill          scale to cover the target and crop the overflow (default)\n"
    "  --fit           scale to fit inside the target, with black bars\n"
    "  --help          show this text\n"
    "\n"
    "album: converts the photos into a complete album in DIR (created if needed): the 14\n"
    "slides slide-00.bmp .. slide-13.bmp in order, the splash pictures splash-left.bmp and\n"
    "splash-right.bmp from the first two photos, and the manifest album.txt. Fewer than 14\n"
    "photos are repeated in order; more are refused unless --first uses the first 14.\n"
    "Show it with: s3cev40-emu --album DIR proyecto.elf\n"
    "\n"
    "sheet: draws every slot of the album in DIR as the panel shows it, labelled, into an\n"
    "8-bit grey PNG; empty slots and bitmaps the slideshow would not show are marked.\n"
    "\n"
    "No output ever replaces an input. Exit status: 0 done, 1 the contact sheet is written\n"
    "but found problems, 2 bad arguments, unreadable or unsupported input, or unwritable\n"
    "output.\n";

// Convert has no keyword of its own; it applies when the first argument is neither `album` nor
// `sheet`.
enum class Command { Convert, Album, Sheet };

// What `files` holds depends on the command: input and output for Convert, the photos for Album,
// the album directory for Sheet. `output` is a directory for Album, a PNG file for Sheet, and
// stays empty for Convert.
struct Arguments {
    Command command = Command::Convert;
    bool help = false;
    TargetSize size = tools::photo::kSlideSize;
    tools::photo::Framing framing = tools::photo::Framing::Fill;
    bool first = false;
    std::string output;  // -o
    std::vector<std::string> files;
};

TargetSize parseSize(std::string_view name) {
    if (name == "slide") return tools::photo::kSlideSize;
    if (name == "splash") return tools::photo::kSplashSize;
    throw UsageError("--size: unknown target size '" + std::string(name) +
                     "' (expected slide or splash)");
}

// Reads the options in one pass, then checks the number of files for the chosen command. Throws
// UsageError for anything it does not accept.
Arguments parse(int argc, char** argv) {
    Arguments args;
    int i = 1;
    // The command is recognised only as the very first argument. An input picture that is itself
    // called "album" can be given as ./album.
    if (argc > 1 && std::string_view(argv[1]) == "album") {
        args.command = Command::Album;
        ++i;
    } else if (argc > 1 && std::string_view(argv[1]) == "sheet") {
        args.command = Command::Sheet;
        ++i;
    }
    bool optionsEnded = false;
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A lone "-" is one character long and so counts as a file name, as does everything after
        // "--".
        if (optionsEnded || arg.size() <= 1 || arg[0] != '-') {
            args.files.emplace_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            args.help = true;
        } else if (arg == "--fit" && args.command != Command::Sheet) {
            // Each option is accepted only for the commands that use it; elsewhere it falls
            // through to "unknown option". When --fit and --fill are both given, the last one
            // wins.
            args.framing = tools::photo::Framing::Fit;
        } else if (arg == "--fill" && args.command != Command::Sheet) {
            args.framing = tools::photo::Framing::Fill;
        } else if (arg == "--first" && args.command == Command::Album) {
            args.first = true;
        } else if ((arg == "-o" || arg == "--output") && args.command != Command::Convert) {
            if (i + 1 >= argc) throw UsageError(std::string(arg) + " needs a value");
            // The next argument is taken as it stands, even when it begins with a dash: "-o --fit"
            // names the output "--fit".
            args.output = argv[++i];
        } else if (arg == "--size" && args.command == Command::Convert) {
            if (i + 1 >= argc) throw UsageError("--size needs a value (slide or splash)");
            args.size = parseSize(argv[++i]);
        } else if (arg.starts_with("--size=") && args.command == Command::Convert) {
            // Skips the 7 characters of "--size="; an empty value is then refused by parseSize.
            args.size = parseSize(arg.substr(7));
        } else {
            throw UsageError("unknown option '" + std::string(arg) + "'");
        }
    }
    // Returns before the file counts are checked, so --help works alone. An unknown option has
    // already thrown by then, even next to --help.
    if (args.help) return args;
    switch (args.command) {
        case Command::Convert:
            if (args.files.size() != 2) {
                throw UsageError("expected an input picture and an output bitmap, got " +
                                 std::to_string(args.files.size()) + " file name(s)");
            }
            break;
        case Command::Album:
            // An empty `output` means that -o was not given, or was given an empty value; both are
            // refused.
            if (args.files.empty()) throw UsageError("album: expected one or more photos");
            if (args.output.empty()) throw UsageError("album: -o DIR names the album's directory");
            break;
        case Command::Sheet:
            if (args.files.size() != 1) throw UsageError("sheet: expected one album directory");
            if (args.output.empty()) throw UsageError("sheet: -o SHEET.png names the output");
            break;
    }
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tools::photo;
    // Errors from parsing and from the work itself all end in the handlers below, which set exit
    // status 2.
    try {
        const Arguments args = parse(argc, argv);
        if (args.help) {
            // Requested help goes to standard output, while progress and errors go to standard
            // error.
            std::cout << kUsage;
            return 0;
        }
        switch (args.command) {
            case Command::Convert: {
                // Has to come before the write, which would truncate the photo if both names meant
                // the same file.
                refuseOverwritingInputs(args.files[1], {args.files[0]});
                const std::vector<std::uint8_t> input = readInputFile(args.files[0]);
                // The conversion is evaluated before the output is opened, so a photo that cannot
                // be converted leaves an existing output file untouched.
                writeOutputFile(args.files[1],
                                convertPhoto(input, args.files[0], args.size, args.framing));
                return 0;
            }
            case Command::Album:
                // The values follow the field order of AlbumRequest: photos, directory, framing,
                // first.
                buildAlbum({args.files, args.output, args.framing, args.first}, std::cerr);
                return 0;
            case Command::Sheet: {
                const SheetReport report = writeContactSheet(args.files[0], args.output);
                // The sheet is already on disk here; the problems are listed afterwards and only
                // change the exit status.
                for (const std::string& problem : report.problems) {
                    std::cerr << "s3cev40-photo: " << problem << "\n";
                }
                std::cerr << "s3cev40-photo: contact sheet written to " << args.output << "\n";
                return report.problems.empty() ? 0 : 1;
            }
        }
        return 0;
    } catch (const UsageError& error) {
        // This handler must stay ahead of the PhotoError one: UsageError derives from PhotoError,
        // and the first matching handler is taken, so the hint about --help would otherwise be
        // lost.
        std::cerr << "s3cev40-photo: " << error.what() << "\nTry 's3cev40-photo --help'.\n";
        return 2;
    } catch (const PhotoError& error) {
        std::cerr << "s3cev40-photo: " << error.what() << "\n";
        return 2;
    } catch (const std::exception& error) {
        // Catches what is not a PhotoError, such as running out of memory or the
        // std::invalid_argument of encodeBitmap.
        std::cerr << "s3cev40-photo: " << error.what() << "\n";
        return 2;
    }
}
