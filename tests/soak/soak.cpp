// s3cev40-soak: the whole slideshow for a long stretch of board time with a user who will not
// leave it alone: keypad keys, both push-buttons and contact bounce at random board times
// (seeded, so a run can be repeated). It checks as it goes that
//   - no fault happens: no access where nothing answers, no boot-firmware default handler,
//     no watchdog reset;
//   - the show never stops advancing: each transition settles within a bounded board time
//     after the one before, unless the show is paused (key F); a pause is ended with one
//     more F, as key F's contact bounce can toggle it an odd number of times;
//   - whenever a transition has settled - its effect has returned to the show loop, which
//     then calls sw_delay_s for the slide's hold - the frame buffer is exactly the photo the
//     transition was bringing on, and that photo is one of the album's.
// It prints progress and ends with "N slides, F faults, M mismatches"; exit status 0 when
// both counts are 0, 1 otherwise, 2 for bad arguments.
//
//   s3cev40-soak [--slides N] [--seed S] [--progress K]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "board/album_layout.h"
#include "board/board.h"
#include "harness/harness.h"

namespace {

using emu::harness::Button;
using emu::harness::Firmware;
using emu::harness::FirmwareOptions;

constexpr std::size_t kPictureSize = 38400;  // one frame buffer, in its layout
constexpr std::uint32_t kEffects = 15;       // entries of the show's effect table
constexpr double kStallSeconds = 120.0;      // board time a slide may take at the slowest pace
constexpr double kPauseCheckSeconds = 10.0;  // how often a show that does not advance is looked at
struct Arguments {
    unsigned long slides = 10000;
    unsigned long seed = 1;
    unsigned long progress = 100;
};

bool parseArguments(int argc, char** argv, Arguments& arguments) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return false;
        char* end = nullptr;
        const unsigned long value = std::strtoul(argv[++i], &end, 10);
        if (end == argv[i] || *end != '\0') return false;
        if (option == "--slides") {
            arguments.slides = value;
        } else if (option == "--seed") {
            arguments.seed = value;
        } else if (option == "--progress") {
            arguments.progress = value == 0 ? 1 : value;
        } else {
            return false;
        }
    }
    return true;
}

// The photo a 320x240 bitmap converts to: rows flipped, every byte complemented.
std::vector<std::uint8_t> photoOfBitmap(Firmware& fw, std::uint32_t bitmap) {
    const auto header = fw.readBytes(bitmap, 14);
    const std::uint32_t offset = header[10] | (header[11] << 8) | (header[12] << 16) |
                                 (static_cast<std::uint32_t>(header[13]) << 24);
    const auto pixels = fw.readBytes(bitmap + offset, kPictureSize);
    std::vector<std::uint8_t> photo(kPictureSize);
    for (std::size_t row = 0; row < 240; ++row) {
        for (std::size_t column = 0; column < 160; ++column)
            photo[row * 160 + column] =
                static_cast<std::uint8_t>(~pixels[(239 - row) * 160 + column]);
    }
    return photo;
}

class Soak {
public:
    explicit Soak(const Arguments& arguments) : arguments_(arguments), random_(arguments.seed) {
        FirmwareOptions options;
        options.loadAlbum = true;
        options.keyBounce = true;
        fw_ = std::make_unique<Firmware>(options);
    }

    int run() {
        Firmware& fw = *fw_;
        fw.boot();
        for (const emu::album::Slot& slot : emu::album::kSlots) {
            if (slot.kind == emu::album::SlotKind::Slide)
                albumPhotos_.push_back(photoOfBitmap(fw, slot.address));
        }
        const std::uint32_t main = fw.symbol("main");
        const std::uint32_t mainEnd = main + fw.symbolSize("main");
        const std::uint32_t frameBuffer = fw.symbol("lcd_buffer");
        const auto fromShow = [&fw, main, mainEnd] {
            const std::uint32_t lr = fw.reg(14);
            return lr >= main && lr < mainEnd;
        };
        // A transition begins: main calls the slide's effect with its photo in r0 (the random
        // pick's tail call enters a second effect with the same photo: one transition).
        // The effects are the entries of the show's table `functions` (keys 0 to E).
        const std::uint32_t functions = fw.symbol("functions");
        for (std::uint32_t i = 0; i < kEffects; ++i) {
            fw.onAddress(fw.read32(functions + 4 * i) & ~1u, [this, &fw, fromShow] {
                if (!fromShow() || inTransition_) return;
                inTransition_ = true;
                target_ = fw.reg(0);
            });
        }
        // It has settled: the effect returned and main begins the slide's hold.
        fw.onEntry("sw_delay_s", [this, &fw, fromShow, frameBuffer] {
            if (!fromShow() || !inTransition_) return;
            inTransition_ = false;
            ++slides_;
            const auto screen = fw.readBytes(frameBuffer, kPictureSize);
            const auto expected = fw.readBytes(target_, kPictureSize);
            bool inAlbum = false;
            for (const auto& photo : albumPhotos_) inAlbum = inAlbum || photo == screen;
            if (screen != expected || !inAlbum) {
                ++mismatches_;
                std::printf("mismatch: slide %lu at %.6f s: the settled frame %s\n", slides_,
                            fw.seconds(),
                            screen != expected ? "differs from its transition's photo"
                                               : "is none of the album's photos");
            }
        });

        const auto wallStart = std::chrono::steady_clock::now();
        // The splash screen waits for a key.
        if (!fw.runUntilSymbol("keypad_pressed", 10.0)) return fail("the splash screen never came");
        fw.pressKey(0, fw.seconds(), 0.05);
        while (slides_ < arguments_.slides) {
            const unsigned long before = slides_;
            scheduleInputs(fw.seconds());
            if (!waitForTheNextSlide(before)) break;
            if (slides_ % arguments_.progress == 0) {
                const double wall =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart)
                        .count();
                std::printf(
                    "%lu/%lu slides, board time %.1f s, wall %.1f s, %lu key and %lu "
                    "button presses, %lu faults, %lu mismatches\n",
                    slides_, arguments_.slides, fw.seconds(), wall, keys_, buttons_, faults_,
                    mismatches_);
                std::fflush(stdout);
            }
        }
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        std::printf(
            "board time %.1f s, wall time %.1f s (%.3f s per slide), %lu key and %lu "
            "button presses, %lu of them F to end a pause that bounce left\n",
            fw.seconds(), wall, slides_ > 0 ? wall / static_cast<double>(slides_) : 0.0, keys_,
            buttons_, resumes_);
        return summary();
    }

private:
    // Runs until the slide after `before` has settled; false after a fault, or when the show
    // has not advanced for kStallSeconds although it is not paused. Key F's contact bounce can
    // toggle the pause an odd number of times (the handler scans at every falling edge of the
    // key-down line), so a paused show is resumed as a user would: with one more F.
    bool waitForTheNextSlide(unsigned long before) {
        Firmware& fw = *fw_;
        const std::uint32_t pauseFlag = fw.symbol("stop");
        double since = fw.seconds();
        for (;;) {
            if (fw.runUntilCondition([&] { return slides_ > before || faultSeen(); },
                                     kPauseCheckSeconds, 0.01)) {
                return !faultSeen();
            }
            if (fw.read8(pauseFlag) != 0) {
                fw.pressKey(15, fw.seconds(), 0.15);
                ++keys_;
                ++resumes_;
                since = fw.seconds();
            } else if (fw.seconds() - since >= kStallSeconds) {
                ++faults_;
                const std::uint32_t pc = fw.reg(15);
                const auto* function = fw.board().image()->containing(pc);
                std::printf(
                    "fault: no transition settled between %.3f s and %.3f s; the CPU is at "
                    "0x%08x (%s), CPSR 0x%08x\n",
                    since, fw.seconds(), pc,
                    function != nullptr ? function->demangled.c_str() : "?", fw.cpsr());
                return false;
            }
        }
    }

    // The next few seconds of a restless user: a few keys and button presses at random times
    // and of random lengths. Key F (pause) always comes twice, so that the show runs on.
    void scheduleInputs(double now) {
        Firmware& fw = *fw_;
        std::uniform_real_distribution<double> when(0.0, 3.0);
        std::uniform_real_distribution<double> hold(0.002, 0.3);
        std::uniform_int_distribution<unsigned> count(0, 3);
        std::uniform_int_distribution<unsigned> key(0, 15);
        for (unsigned n = count(random_); n > 0; --n) {
            const unsigned k = key(random_);
            const double at = now + when(random_);
            fw.pressKey(k, at, hold(random_));
            ++keys_;
            if (k == 15) {
                fw.pressKey(15, at + 0.5 + when(random_) / 3, hold(random_));
                ++keys_;
            }
        }
        for (unsigned n = count(random_); n > 0; --n) {
            fw.pressButton(random_() % 2 == 0 ? Button::Left : Button::Right, now + when(random_),
                           hold(random_));
            ++buttons_;
        }
    }

    // Faults are counted from the device history as they appear.
    bool faultSeen() {
        const auto& events = fw_->events();
        for (; eventsSeen_ < events.size(); ++eventsSeen_) {
            const auto& event = events[eventsSeen_];
            if (event.device == "abort" || event.device == "boot" || event.device == "reset") {
                ++faults_;
                std::printf("fault: %.6f s: %s %s\n", event.time, event.device.c_str(),
                            event.state.c_str());
            }
        }
        return faults_ > 0;
    }

    int fail(const char* why) {
        ++faults_;
        std::printf("fault: %s\n", why);
        return summary();
    }

    int summary() {
        std::printf("%lu slides, %lu faults, %lu mismatches\n", slides_, faults_, mismatches_);
        return faults_ == 0 && mismatches_ == 0 && slides_ >= arguments_.slides ? 0 : 1;
    }

    Arguments arguments_;
    std::mt19937 random_;
    std::unique_ptr<Firmware> fw_;
    std::vector<std::vector<std::uint8_t>> albumPhotos_;
    bool inTransition_ = false;
    std::uint32_t target_ = 0;
    unsigned long slides_ = 0;
    unsigned long faults_ = 0;
    unsigned long mismatches_ = 0;
    unsigned long keys_ = 0;
    unsigned long buttons_ = 0;
    unsigned long resumes_ = 0;  // presses of F to end a pause that bounce left behind
    std::size_t eventsSeen_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!parseArguments(argc, argv, arguments)) {
        std::fprintf(stderr, "usage: s3cev40-soak [--slides N] [--seed S] [--progress K]\n");
        return 2;
    }
    try {
        Soak soak(arguments);
        return soak.run();
    } catch (const std::exception& error) {
        std::printf("fault: %s\n0 slides, 1 faults, 0 mismatches\n", error.what());
        return 1;
    }
}
