// s3cev40-gui on a real X server (Xvfb), driven as a person would with xdotool: mouse clicks
// on the drawn keypad, push-buttons and run controls, keys, and typing into the console
// line. At each step the board is paused, the panel saved with F12, and the whole window
// captured with xwd: the panel region must be that PNG scaled, and the digit and LEDs drawn
// must be the device states that the --events log gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/seven_segment.h"
#include "gui/layout.h"
#include "gui_test_support.h"

extern char** environ;

namespace fs = std::filesystem;
using emu::gui::Rect;
using emu::gui::WindowLayout;

namespace {

using emu::gui::test::slurp;
using emu::gui::test::TempDirectory;

void sleepFor(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

bool onPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A child with its standard output and error in files, its environment that of the test
// with DISPLAY set, SDL's driver choice removed and leak checks off; killed when the test
// lets go of it.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::string& display,
            const std::string& out, const std::string& err, int extraFd = -1) {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            if (text.starts_with("DISPLAY=") || text.starts_with("SDL_VIDEODRIVER=") ||
                text.starts_with("LSAN_OPTIONS="))
                continue;
            environment.push_back(text);
        }
        if (!display.empty()) environment.push_back("DISPLAY=" + display);
        // In the sanitizer build: the system's X11 and D-Bus libraries that SDL loads keep
        // their set-up allocations to the end. Our own code's leaks are checked by the tests
        // that run the window in-process on SDL's dummy driver.
        environment.push_back("LSAN_OPTIONS=detect_leaks=0");
        std::vector<char*> envp, args;
        for (auto& text : environment) envp.push_back(text.data());
        envp.push_back(nullptr);
        std::vector<std::string> argCopies = argv;
        for (auto& text : argCopies) args.push_back(text.data());
        args.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        if (extraFd >= 0) posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
        const int failed =
            posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) pid_ = -1;
    }
    ~Process() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    // The exit status after SIGTERM (or -1 when it did not end in time and was killed).
    int terminate(double seconds) {
        ::kill(pid_, SIGTERM);
        return wait(seconds);
    }
    int wait(double seconds) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return *status_;
            }
            sleepFor(0.02);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Xvfb on a display it picks itself (-displayfd).
class XServer {
public:
    XServer() : dir_("xvfb") {
        int fds[2];
        if (::pipe(fds) != 0) return;
        server_ = std::make_unique<Process>(
            std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1400x1100x24",
                                     "-nolisten", "tcp"},
            "", dir_ / "xvfb.out", dir_ / "xvfb.err", fds[1]);
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    const std::string& display() const { return display_; }

private:
    TempDirectory dir_;
    std::unique_ptr<Process> server_;
    std::string display_;
};

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

std::uint32_t rgb(std::uint32_t argb) {
    return argb & 0x00FFFFFFu;
}

// An xwd dump of a 24-bit TrueColor window: big-endian header, window name, colour map,
// then the pixels, 32 bits each in the dump's byte order.
Image readXwd(const std::string& data) {
    const auto field = [&](int index) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(data.data()) + 4 * index;
        return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
               std::uint32_t{bytes[2]} << 8 | bytes[3];
    };
    Image image;
    if (data.size() < 100) return image;
    const std::uint32_t headerSize = field(0), width = field(4), height = field(5);
    const std::uint32_t byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12);
    const std::uint32_t colours = field(19);
    const std::size_t start = headerSize + std::size_t{colours} * 12;
    if (bitsPerPixel != 32 || data.size() < start + std::size_t{bytesPerLine} * height)
        return image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.resize(std::size_t{width} * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + start +
                            y * bytesPerLine + 4 * x;
            const std::uint32_t value =
                byteOrder == 0 ? (std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0])
                               : (std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]);
            image.pixels[std::size_t{y} * width + x] = value;
        }
    }
    return image;
}

std::string run(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string output;
    char buffer[65536];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, count);
    ::pclose(pipe);
    return output;
}

// The last state of each device in an --events log.
struct DeviceStates {
    std::uint8_t segs = 0xFF;
    std::array<bool, 2> leds{};
    std::vector<std::pair<double, std::string>> ledChanges;
};

DeviceStates readEvents(const std::string& path) {
    DeviceStates states;
    std::istringstream in(slurp(path));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        double time;
        std::string device, state;
        fields >> time >> device;
        std::getline(fields, state);
        if (!state.empty() && state[0] == ' ') state.erase(0, 1);
        if (device == "segs")
            states.segs = static_cast<std::uint8_t>(std::stoul(state, nullptr, 16));
        if (device == "leds") {
            states.leds = {state[0] == '1', state[2] == '1'};
            states.ledChanges.emplace_back(time, state);
        }
    }
    return states;
}

// The window of one s3cev40-gui run, driven through xdotool and captured with xwd.
class Desktop {
public:
    Desktop(const XServer& x, const std::vector<std::string>& arguments, const TempDirectory& dir)
        : x_(x), dir_(dir) {
        std::vector<std::string> argv = {S3CEV40_GUI};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        argv.insert(argv.end(), {"--events", events(), "--screenshot-dir", dir_ / "shots",
                                 "--console", console()});
        fs::create_directories(dir_ / "shots");
        gui_ = std::make_unique<Process>(argv, x.display(), dir_ / "stdout", dir_ / "stderr");
        window_ =
            run("DISPLAY=" + x.display() +
                " timeout 30 xdotool search --sync --name '^s3cev40-gui' 2>/dev/null | head -1");
        while (!window_.empty() && window_.back() == '\n') window_.pop_back();
        if (!window_.empty()) xdotool("windowfocus " + window_);
        sleepFor(0.3);
    }

    bool open() const { return !window_.empty(); }
    std::string events() const { return dir_ / "events.txt"; }
    std::string console() const { return dir_ / "console.txt"; }
    std::string diagnostics() const { return slurp(dir_ / "stderr"); }
    int terminate() { return gui_->terminate(20); }

    void xdotool(const std::string& arguments) const {
        run("DISPLAY=" + x_.display() + " timeout 20 xdotool " + arguments + " 2>&1");
    }

    Image capture() const {
        return readXwd(run("DISPLAY=" + x_.display() + " timeout 20 xwd -silent -id " + window_));
    }
    WindowLayout layout() const {
        const Image image = capture();
        return emu::gui::layoutFor(image.width, image.height);
    }

    void press(const Rect& where) const { xdotool(move(where) + " mousedown 1"); }
    void release(const Rect& where) const { xdotool(move(where) + " mouseup 1"); }
    void click(const Rect& where, double hold = 0.3) const {
        press(where);
        sleepFor(hold);
        release(where);
        sleepFor(0.2);
    }
    void key(const std::string& name) const {
        xdotool("key --clearmodifiers " + name);
        sleepFor(0.2);
    }

    // Waits (up to `seconds` of wall time) for `done` to hold of the window's picture.
    bool waitFor(const std::function<bool(const Image&, const WindowLayout&)>& done,
                 double seconds) const {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            const Image image = capture();
            if (image.width > 0 && done(image, emu::gui::layoutFor(image.width, image.height)))
                return true;
            sleepFor(0.25);
        }
        return false;
    }

    // With the board paused: F12 saves the panel, and the window must show that PNG in the
    // panel region, pixel for pixel scaled, and the digit and LEDs as the event log has them.
    // Returns the capture (empty when the step could not be taken).
    Image checkPausedStep(const std::string& step) {
        xdotool(move({layout().width - 2, layout().height - 2, 1, 1}));  // no tooltip in view
        key("F12");
        const std::string png = dir_ / ("shots/s3cev40-" + number(++shots_) + ".png");
        int width = 0, height = 0, channels = 0;
        unsigned char* grey = nullptr;
        for (int tries = 0; tries < 100 && grey == nullptr; ++tries) {
            sleepFor(0.1);
            grey = stbi_load(png.c_str(), &width, &height, &channels, 1);
        }
        EXPECT_NE(grey, nullptr) << step << ": F12 saved no " << png << "\n" << diagnostics();
        if (grey == nullptr) return {};
        sleepFor(0.3);  // a redraw or two after the key
        const Image image = capture();
        const WindowLayout layout = emu::gui::layoutFor(image.width, image.height);
        const int scale = layout.scale;
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, 240);
        unsigned mismatches = 0;
        for (int y = 0; y < 240 * scale && mismatches < 5; ++y) {
            for (int x = 0; x < 320 * scale && mismatches < 5; ++x) {
                const std::uint32_t level = grey[(y / scale) * 320 + x / scale];
                const std::uint32_t expected = level << 16 | level << 8 | level;
                const std::uint32_t shown = image.at(layout.panel.x + x, layout.panel.y + y);
                if (shown != expected) {
                    ++mismatches;
                    ADD_FAILURE() << step << ": panel pixel " << x << "," << y << " shows "
                                  << std::hex << shown << ", the PNG has " << expected;
                }
            }
        }
        stbi_image_free(grey);

        const DeviceStates states = readEvents(events());
        const auto lit = emu::board::SevenSegment::segments(states.segs);
        const std::pair<char, bool> segments[] = {{'a', lit.a}, {'b', lit.b}, {'c', lit.c},
                                                  {'d', lit.d}, {'e', lit.e}, {'f', lit.f},
                                                  {'g', lit.g}, {'p', lit.dp}};
        for (const auto& [name, on] : segments) {
            const Rect box = emu::gui::segmentBox(layout.digit, name);
            EXPECT_EQ(image.at(box.centreX(), box.centreY()),
                      rgb(on ? emu::gui::colours::kSegmentLit : emu::gui::colours::kSegmentDark))
                << step << ": segment " << name << " of latch 0x" << std::hex << int{states.segs};
        }
        for (std::size_t index = 0; index < 2; ++index) {
            const Rect& led = layout.leds[index];
            EXPECT_EQ(
                image.at(led.centreX(), led.centreY()),
                rgb(states.leds[index] ? emu::gui::colours::kLedLit : emu::gui::colours::kLedDark))
                << step << ": LED " << index;
        }
        // Paused: nothing in the window moves, the board time in the status line included.
        sleepFor(0.3);
        const Image later = capture();
        EXPECT_TRUE(same(image, later, layout.statusTime))
            << step << ": the board time moved while paused";
        EXPECT_TRUE(same(image, later, layout.panel)) << step << ": the panel moved while paused";
        return image;
    }

    static bool same(const Image& a, const Image& b, const Rect& region) {
        if (a.width != b.width || a.height != b.height) return false;
        for (int y = region.y; y < region.bottom(); ++y)
            for (int x = region.x; x < region.right(); ++x)
                if (a.at(x, y) != b.at(x, y)) return false;
        return true;
    }

private:
    static std::string number(unsigned value) {
        char text[8];
        std::snprintf(text, sizeof text, "%04u", value);
        return text;
    }
    std::string move(const Rect& where) const {
        return "mousemove --window " + window_ + " " + std::to_string(where.centreX()) + " " +
               std::to_string(where.centreY());
    }

    const XServer& x_;
    const TempDirectory& dir_;
    std::unique_ptr<Process> gui_;
    std::string window_;
    unsigned shots_ = 0;
};

bool toolsInstalled() {
    return onPath("Xvfb") && onPath("xdotool") && onPath("xwd");
}

// Ink on the splash screen's prompt line (panel rows 178..193), in the window.
bool promptShown(const Image& image, const WindowLayout& layout) {
    for (int y = 178 * layout.scale; y < 194 * layout.scale; ++y)
        for (int x = 20 * layout.scale; x < 316 * layout.scale; ++x)
            if (image.at(layout.panel.x + x, layout.panel.y + y) != 0xFFFFFF) return true;
    return false;
}

void writePng(const std::string& path, const Image& image) {
    std::vector<unsigned char> bytes;
    for (const std::uint32_t pixel : image.pixels) {
        bytes.push_back(static_cast<unsigned char>(pixel >> 16));
        bytes.push_back(static_cast<unsigned char>(pixel >> 8));
        bytes.push_back(static_cast<unsigned char>(pixel));
    }
    stbi_write_png(path.c_str(), image.width, image.height, 3, bytes.data(), image.width * 3);
}

TEST(Desktop, TheSlideshowIsDrivenByClicksAndTheWindowShowsWhatTheBoardHolds) {
    if (!toolsInstalled())
        GTEST_SKIP() << "needs Xvfb, xdotool and xwd (Debian xvfb, xdotool, x11-apps)";
    const XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    TempDirectory dir;
    Desktop desktop(x, {SLIDESHOW_IMAGE, "--scale", "2"}, dir);
    ASSERT_TRUE(desktop.open()) << "no window appeared\n" << desktop.diagnostics();
    const WindowLayout layout = desktop.layout();
    ASSERT_EQ(layout.scale, 2);
    const Rect& pause = layout.controls[static_cast<std::size_t>(emu::gui::Control::Pause)];

    ASSERT_TRUE(desktop.waitFor(promptShown, 90)) << "the splash screen's prompt never showed";
    desktop.click(pause);
    const Image splash = desktop.checkPausedStep("splash");
    desktop.click(pause);

    // A click on a keypad key leaves the splash screen: the show starts.
    desktop.click(layout.keys[5]);
    ASSERT_TRUE(desktop.waitFor(
        [&](const Image& image, const WindowLayout& now) {
            return !Desktop::same(image, splash, now.panel);
        },
        90))
        << "the splash screen stayed after the click on key 5";
    desktop.click(pause);
    desktop.checkPausedStep("show");
    desktop.click(pause);

    desktop.click(layout.keys[3]);
    sleepFor(1.0);
    desktop.click(pause);
    const Image afterKey3 = desktop.checkPausedStep("key 3");
    desktop.click(pause);
    if (afterKey3.width > 0) writePng("gui-window.png", afterKey3);  // the README's picture

    desktop.click(layout.buttons[1]);
    sleepFor(0.5);
    desktop.key("p");  // the host key pauses as the button does
    const Image paused = desktop.checkPausedStep("right button");
    // F1 lays the key map over the window; Esc takes it away again.
    desktop.key("F1");
    sleepFor(0.3);
    const Rect middle{layout.width / 2 - 40, layout.height / 2 - 20, 80, 40};
    EXPECT_FALSE(Desktop::same(paused, desktop.capture(), middle)) << "F1 showed no help";
    desktop.key("Escape");
    sleepFor(0.3);
    EXPECT_TRUE(Desktop::same(paused, desktop.capture(), middle)) << "Esc left the help shown";
    desktop.key("p");

    // Resumed: board time moves again.
    const Image resumed = desktop.capture();
    sleepFor(0.5);
    EXPECT_FALSE(Desktop::same(resumed, desktop.capture(), layout.statusTime))
        << "the status line's board time stood still after the resume";

    EXPECT_EQ(desktop.terminate(), 0) << desktop.diagnostics();
    EXPECT_NE(slurp(desktop.console()).find("Equipo S3CEV40"), std::string::npos);
}

// F5 keeps the whole board in the --snapshot file and F9 brings it back: after the show has
// moved on, the window shows the saved panel, digit, LEDs and board time again, and a second
// F5 writes the very bytes of the first.
TEST(Desktop, F5SavesTheWholeBoardAndF9BringsTheWindowBackToIt) {
    if (!toolsInstalled())
        GTEST_SKIP() << "needs Xvfb, xdotool and xwd (Debian xvfb, xdotool, x11-apps)";
    const XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    TempDirectory dir;
    const std::string snapshot = dir / "board.snap";
    Desktop desktop(x, {SLIDESHOW_IMAGE, "--scale", "1", "--snapshot", snapshot}, dir);
    ASSERT_TRUE(desktop.open()) << "no window appeared\n" << desktop.diagnostics();
    const WindowLayout layout = desktop.layout();
    const auto waitForFile = [](const std::function<bool()>& done) {
        for (int tries = 0; tries < 100 && !done(); ++tries) sleepFor(0.05);
        return done();
    };

    ASSERT_TRUE(desktop.waitFor(promptShown, 90)) << "the splash screen's prompt never showed";
    desktop.key("p");
    desktop.key("F5");
    ASSERT_TRUE(waitForFile([&] { return fs::exists(snapshot); })) << "F5 saved no snapshot\n"
                                                                   << desktop.diagnostics();
    const Image saved = desktop.checkPausedStep("saved");
    sleepFor(0.3);  // the file is whole once the key's message is drawn
    const std::string savedBytes = slurp(snapshot);

    // The show moves on from the save point.
    desktop.key("p");
    desktop.click(layout.keys[5]);
    ASSERT_TRUE(desktop.waitFor(
        [&](const Image& image, const WindowLayout& now) {
            return !Desktop::same(image, saved, now.panel);
        },
        90))
        << "the splash screen stayed after the click on key 5";
    desktop.key("p");

    desktop.key("F9");
    sleepFor(0.3);
    const Image restored = desktop.capture();
    EXPECT_TRUE(Desktop::same(saved, restored, layout.panel)) << "F9 did not restore the panel";
    EXPECT_TRUE(Desktop::same(saved, restored, layout.digit)) << "F9 did not restore the digit";
    for (const Rect& led : layout.leds)
        EXPECT_TRUE(Desktop::same(saved, restored, led)) << "F9 did not restore the LEDs";
    EXPECT_TRUE(Desktop::same(saved, restored, layout.statusTime))
        << "F9 did not take the board time back";
    std::filesystem::remove(snapshot);
    desktop.key("F5");
    ASSERT_TRUE(waitForFile([&] { return slurp(snapshot).size() == savedBytes.size(); }))
        << "the second F5 saved no snapshot\n"
        << desktop.diagnostics();
    EXPECT_TRUE(slurp(snapshot) == savedBytes) << "the restored board differs from the saved one";

    EXPECT_EQ(desktop.terminate(), 0) << desktop.diagnostics();
    EXPECT_NE(desktop.diagnostics().find("snapshot restored from " + snapshot), std::string::npos)
        << desktop.diagnostics();
}

TEST(Desktop, ALineTypedIntoTheConsolePaneIsEchoedAndHeldButtonsLightTheLeds) {
    if (!toolsInstalled())
        GTEST_SKIP() << "needs Xvfb, xdotool and xwd (Debian xvfb, xdotool, x11-apps)";
    const XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    TempDirectory dir;
    // Bounce over 20 ms: the image polls the button between console writes that may wait on
    // a full transmit FIFO for a millisecond or more, so that a shorter bounce can come and
    // go unseen, depending on where the press falls among its writes.
    Desktop desktop(x, {HELLO_IMAGE, "--no-album", "--bounce", "20", "--scale", "1"}, dir);
    ASSERT_TRUE(desktop.open()) << "no window appeared\n" << desktop.diagnostics();
    const WindowLayout layout = desktop.layout();
    const Rect& pause = layout.controls[static_cast<std::size_t>(emu::gui::Control::Pause)];
    for (int tries = 0;
         tries < 300 && slurp(desktop.console()).find("display on") == std::string::npos; ++tries)
        sleepFor(0.1);
    ASSERT_NE(slurp(desktop.console()).find("display on"), std::string::npos);

    // The right button held by the mouse lights the LED on PB10 (the image's doing), and
    // the contact bounces as a scripted press does under --bounce.
    desktop.press(layout.buttons[1]);
    sleepFor(0.5);
    desktop.key("p");
    desktop.checkPausedStep("right button held");
    const DeviceStates held = readEvents(desktop.events());
    EXPECT_TRUE(held.leds[1]) << "the LED on PB10 is lit while the button is down";
    desktop.release(layout.buttons[1]);
    desktop.key("p");
    ASSERT_FALSE(held.ledChanges.empty());
    unsigned bounces = 0;
    for (const auto& [time, state] : held.ledChanges)
        if (time - held.ledChanges.front().first < 0.025) ++bounces;
    EXPECT_GE(bounces, 3u) << "the click's contact bounced, and the LED followed it\n"
                           << slurp(desktop.events());

    // A line typed into the console line reaches UART0; the image echoes each character.
    desktop.click(layout.consoleLine);
    desktop.xdotool("type --delay 40 'hi 42'");
    desktop.key("Return");
    const std::string echo = "rx h\nrx i\nrx  \nrx 4\nrx 2\nrx \n\n";
    for (int tries = 0; tries < 300 && slurp(desktop.console()).find(echo) == std::string::npos;
         ++tries)
        sleepFor(0.1);
    EXPECT_NE(slurp(desktop.console()).find(echo), std::string::npos)
        << "no echo of the typed line; the console:\n"
        << slurp(desktop.console());
    desktop.click(pause);
    desktop.checkPausedStep("console line");
    desktop.click(pause);

    EXPECT_EQ(desktop.terminate(), 0) << desktop.diagnostics();
}

TEST(Desktop, WithoutADisplayTheWindowFrontEndExitsOneAndNamesTheHeadlessRunner) {
    TempDirectory dir;
    Process gui({S3CEV40_GUI, SLIDESHOW_IMAGE}, "", dir / "stdout", dir / "stderr");
    ASSERT_TRUE(gui.started());
    EXPECT_EQ(gui.wait(30), 1);
    const std::string message = slurp(dir / "stderr");
    EXPECT_NE(message.find("no display"), std::string::npos) << message;
    EXPECT_NE(message.find("s3cev40-emu"), std::string::npos) << message;
}

}  // namespace
