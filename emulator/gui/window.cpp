/*
 * Runs the emulated board in an SDL window, with Dear ImGui drawing the controls and the console.
 * One loop on one thread takes host input, lets the debugger act, runs a short chunk of board time
 * and redraws about sixty times a second. Keys and mouse presses become actions in the key router:
 * contacts go on to the Session, commands come back to the window. The pacer ties board time to
 * wall time, so code here that makes board time jump must start the pacer again. Buttons are
 * handled while they are drawn, so the board can be replaced in the middle of a frame.
 */
#include "gui/window.h"

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "board/seven_segment.h"
#include "frontend/pacer.h"
#include "gui/imgui_layer.h"
#include "gui/key_map.h"
#include "gui/layout.h"

namespace emu::gui {

namespace {

// Caps one pass of the loop, so input is still looked at when the pacer asks for much more. At 10x
// speed this means about 1000 passes per wall second.
constexpr double kChunkSeconds = 0.01;       // board time run between looks at the input
constexpr double kFramePeriod = 1.0 / 60.0;  // wall seconds between redraws
constexpr double kMessageSeconds = 4.0;      // how long a status message stays

// Holds SDL's video subsystem for as long as the window lives. The destructor does not run when
// the constructor throws, so the constructor must undo a successful SDL_Init itself before it
// throws.
struct SdlLibrary {
    SdlLibrary() {
        const char* requested = SDL_getenv("SDL_VIDEODRIVER");
        // A driver named in SDL_VIDEODRIVER switches off both display checks below, so "dummy" or
        // "offscreen" can be chosen on purpose to run without a screen. An empty variable counts
        // as not set, here and for the two display variables.
        const bool asked = requested != nullptr && *requested != '\0';
        const char* display = SDL_getenv("DISPLAY");
        const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
        const bool noDisplay =
            (display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0');
        if (!asked && noDisplay) throw WindowError(noDisplayMessage("DISPLAY is not set"));
        if (SDL_Init(SDL_INIT_VIDEO) != 0) throw WindowError(noDisplayMessage(SDL_GetError()));
        // SDL falls back on drivers that show nothing; a window nobody sees is no window.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!asked && driver != nullptr &&
            (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
            // SDL_Init has succeeded by now and the destructor will not run after the throw, so
            // SDL is shut down by hand.
            SDL_Quit();
            throw WindowError(noDisplayMessage("only SDL's invisible video driver is available"));
        }
    }
    ~SdlLibrary() { SDL_Quit(); }
    SdlLibrary(const SdlLibrary&) = delete;
    SdlLibrary& operator=(const SdlLibrary&) = delete;

    static std::string noDisplayMessage(const std::string& why) {
        return "cannot open a window: no display (" + why +
               "); to run the board without a window use s3cev40-emu with the same image and "
               "options";
    }
};

// The SDL destroy function is a template argument, not a stored pointer, so the deleter has no
// state and a null handle destroys nothing.
template <typename T, void (*Destroy)(T*)>
struct SdlDeleter {
    void operator()(T* object) const { Destroy(object); }
};
using WindowHandle = std::unique_ptr<SDL_Window, SdlDeleter<SDL_Window, SDL_DestroyWindow>>;
using RendererHandle = std::unique_ptr<SDL_Renderer, SdlDeleter<SDL_Renderer, SDL_DestroyRenderer>>;
using TextureHandle = std::unique_ptr<SDL_Texture, SdlDeleter<SDL_Texture, SDL_DestroyTexture>>;

// Passes a created SDL object through, or throws with SDL's reason. It must wrap the creating call
// directly: SDL_GetError holds the latest error, which another SDL call in between could replace.
template <typename T>
T* checked(T* object, const char* what) {
    if (object == nullptr) throw WindowError(std::string(what) + ": " + SDL_GetError());
    return object;
}

std::string fileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// Seconds on a clock that never goes back, even when the system time is changed. Its zero point is
// arbitrary, so only differences between two readings mean anything.
double wallSeconds() {
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Swaps red and blue, and leaves alpha and green where they are. For example 0xFF112233 keeps
// 0xFF002200, moves 0x11 down and 0x33 up, and becomes 0xFF332211.
ImU32 imColour(std::uint32_t argb) {
    // ImGui packs A B G R from the high byte down.
    return (argb & 0xFF00FF00u) | (argb & 0x00FF0000u) >> 16 | (argb & 0x000000FFu) << 16;
}

ImVec2 corner(const Rect& rect) {
    return {static_cast<float>(rect.x), static_cast<float>(rect.y)};
}
ImVec2 farCorner(const Rect& rect) {
    return {static_cast<float>(rect.right()), static_cast<float>(rect.bottom())};
}
ImVec2 size(const Rect& rect) {
    return {static_cast<float>(rect.width), static_cast<float>(rect.height)};
}

// Measures the text without wrapping and puts half of it on either side of the centre. Nothing is
// clipped, so text larger than the rectangle sticks out equally on opposite sides.
void centredText(ImDrawList* list, ImFont* font, const Rect& rect, const char* text,
                 std::uint32_t colour) {
    const ImVec2 extent = font->CalcTextSizeA(font->FontSize, 1e9f, 0, text);
    list->AddText(font, font->FontSize,
                  {static_cast<float>(rect.centreX()) - extent.x / 2,
                   static_cast<float>(rect.centreY()) - extent.y / 2},
                  imColour(colour), text);
}

// Emulated instructions per wall second, over the last half second or so.
class SpeedMeter {
public:
    // Call it once per redraw. The figure changes only when half a second has passed: 10,000,000
    // instructions in 0.5 s give 20 MIPS, and calls in between return the same number. A count
    // lower than the last one means the board was reset or restored to an earlier state; the
    // measurement then starts afresh and the old figure stays until the next interval ends.
    double mips(double wall, std::uint64_t instructions) {
        if (instructions < instructions_ || wall - wall_ >= 0.5) {
            if (instructions >= instructions_ && wall > wall_)
                mips_ = static_cast<double>(instructions - instructions_) / (wall - wall_) / 1e6;
            wall_ = wall;
            instructions_ = instructions;
        }
        return mips_;
    }

private:
    double wall_ = 0;
    std::uint64_t instructions_ = 0;
    double mips_ = 0;
};

// Owns the SDL objects and the interface state, and borrows the Session, which must outlive it.
// SDL must be initialised before it is constructed and stay so until it is destroyed.
class Window {
public:
    // Any failure here leaves as an exception, and the handles already filled are released by
    // their own destructors. title() can be called in the body because it needs only the session
    // and the pacer, which are initialised first.
    explicit Window(Session& session) : session_(session), pacer_(session.options().speed) {
        const auto [width, height] = windowSizeFor(static_cast<int>(session.options().scale));
        window_.reset(
            checked(SDL_CreateWindow(title().c_str(), SDL_WINDOWPOS_UNDEFINED,
                                     SDL_WINDOWPOS_UNDEFINED, width, height, SDL_WINDOW_RESIZABLE),
                    "cannot open a window"));
        const auto minimum = minimumWindowSize();
        SDL_SetWindowMinimumSize(window_.get(), minimum[0], minimum[1]);
        renderer_.reset(checked(SDL_CreateRenderer(window_.get(), -1, 0), "no renderer"));
        // The texture keeps the panel's own size whatever the size of the window; draw() refills
        // it and the renderer scales it.
        panel_.reset(
            checked(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                      SDL_TEXTUREACCESS_STREAMING, WindowLayout::kPanelWidth,
                                      WindowLayout::kPanelHeight),
                    "no texture"));
        // Nearest-pixel scaling keeps the enlarged panel pixels sharp instead of blurring them
        // together.
        SDL_SetTextureScaleMode(panel_.get(), SDL_ScaleModeNearest);
        try {
            ui_ = std::make_unique<ImGuiLayer>(window_.get(), renderer_.get());
        } catch (const std::runtime_error& error) {
            // Turned into a WindowError so that a caller has one type to catch for a window that
            // cannot be opened.
            throw WindowError(error.what());
        }
        // The style belongs to the ImGui context, so it can be set only after the layer above
        // exists.
        ImGuiStyle& style = ImGui::GetStyle();
        style.Colors[ImGuiCol_WindowBg] = ImGui::ColorConvertU32ToFloat4(imColour(colours::kBoard));
        style.WindowBorderSize = 0;
        // Comes last, so the time spent opening the window does not count as board time that is
        // due.
        pacer_.start(wallSeconds(), board().seconds());
    }

    // Loops until the user quits, the time limit is reached or the debugger kills the program. The
    // order matters: input is applied before the board runs, so a key press takes effect in the
    // very next chunk, and drawing follows the run, so it shows the newest state.
    void run(const std::function<void(Session&)>& afterDraw) {
        const auto limit = session_.options().time;
        // One period in the past, so the first pass draws at once.
        double lastDraw = -kFramePeriod;
        while (!quit_) {
            SDL_Event event;
            while (SDL_PollEvent(&event) != 0) handle(event);
            if (quit_) break;

            // A kill from the debugger leaves at once, without a last redraw or a call of
            // afterDraw.
            if (session_.serviceDebugger() == Session::Debugger::Quit) break;
            if (session_.debugger() == Session::Debugger::Held) {
                // Board time stands while the debugger holds the CPU, and is not caught up.
                pacer_.start(wallSeconds(), board().seconds());
            } else {
                // The earliest of three times wins. With the board at 2.000 s, a pacer target of
                // 2.040 s and a limit of 2.005 s, the chunk cap gives 2.010 s and the limit cuts
                // that to 2.005 s.
                double target = std::min(pacer_.target(wallSeconds(), board().seconds()),
                                         board().seconds() + kChunkSeconds);
                if (limit) target = std::min(target, *limit);
                session_.runUntil(target);
            }
            // Only sets the flag, so the pass still reaches the redraw below, which quit_ forces.
            // The final state is therefore drawn and afterDraw sees it.
            if (limit && board().seconds() >= *limit) quit_ = true;

            double wall = wallSeconds();
            if (wall - lastDraw >= kFramePeriod || quit_) {
                draw();
                // The time from before the drawing, so the period runs from start to start and
                // slow drawing does not lower the redraw rate further.
                lastDraw = wall;
                if (afterDraw) afterDraw(session_);
                // Drawing and afterDraw take time, so the clock is read again before working out
                // how long to sleep.
                wall = wallSeconds();
            }

            // Sleep until the board is due or the next redraw, whichever is first; input
            // wakes the loop at once. A debugger's packets are looked at every 10 ms.
            double sleep =
                std::min(pacer_.sleepFor(wall, board().seconds()), lastDraw + kFramePeriod - wall);
            if (session_.debugger() == Session::Debugger::Held) sleep = std::min(sleep, 0.01);
            // SDL waits in whole milliseconds: 0.0167 s becomes 16 ms, and a rest of 1 ms or less
            // is not worth a wait. The call takes the event off the queue, so it must be handled
            // here or it would be lost.
            if (!quit_ && sleep > 0.001 &&
                SDL_WaitEventTimeout(&event, static_cast<int>(sleep * 1000)) != 0)
                handle(event);
        }
    }

private:
    board::Board& board() { return session_.board(); }

    // The debugger's hold is named before a pause, since the board can be in both states and
    // resuming would not free it from the debugger.
    std::string title() const {
        std::string text = "s3cev40-gui: " + fileName(session_.options().image);
        if (session_.debugger() == Session::Debugger::Held)
            text += " (stopped by debugger)";
        else if (pacer_.paused())
            text += " (paused)";
        return text;
    }

    // Replaces the message being shown and starts its four seconds again. No timer clears it;
    // drawStatus() stops showing it once the time is past.
    void message(const std::string& text) {
        message_ = text;
        messageUntil_ = wallSeconds() + kMessageSeconds;
    }

    // The meeting point of keyboard and mouse actions: commands are carried out here in the
    // window, the rest change contacts on the board. command() may call back into this to release
    // held keys.
    void apply(const std::vector<InputAction>& actions) {
        for (const InputAction& action : actions) {
            if (action.kind == InputAction::Kind::Command)
                command(action.command);
            else
                session_.apply(action);
        }
    }

    void handle(const SDL_Event& event) {
        // ImGui sees the event first, whatever it is, because its widgets need the mouse, text and
        // key events that are not handled below.
        ui_->processEvent(event);
        switch (event.type) {
            case SDL_QUIT:
                quit_ = true;
                break;
            case SDL_KEYDOWN: {
                const SDL_Keycode key = event.key.keysym.sym;
                if (ImGui::GetIO().WantTextInput) {
                    // Typing into the console line: only the function keys act.
                    if (key == SDLK_F1 || key == SDLK_F5 || key == SDLK_F9 || key == SDLK_F12)
                        apply(router_.press(key, event.key.repeat != 0));
                    break;
                }
                apply(router_.press(key, event.key.repeat != 0));
                break;
            }
            case SDL_KEYUP:
                // Releases are passed on even while the console line has the keyboard. A keypad
                // key pressed before the line took focus would otherwise stay closed.
                apply(router_.release(event.key.keysym.sym));
                break;
            case SDL_WINDOWEVENT:
                // Once another window has the focus, the key-up events go there, so held keys are
                // let go now.
                if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) apply(router_.releaseAll());
                break;
            default:
                break;
        }
    }

    bool held() const { return session_.debugger() == Session::Debugger::Held; }

    // Without the pause the main loop would run the board on past the step. The board stays paused
    // afterwards until it is resumed, and further steps leave the pause as it is.
    void pauseForStep() {
        if (!pacer_.paused()) pacer_.pause(wallSeconds(), board().seconds());
    }

    void command(Command what) {
        const double wall = wallSeconds();
        switch (what) {
            case Command::Pause:
                pacer_.togglePause(wall, board().seconds());
                break;
            case Command::StepInstruction:
                if (held()) break;  // the debugger steps
                pauseForStep();
                session_.stepInstruction();
                break;
            case Command::StepFrame:
                if (held()) break;
                pauseForStep();
                session_.stepFrame();
                break;
            case Command::Slower:
                pacer_.setSpeed(slowerSpeed(pacer_.speed()), wall, board().seconds());
                break;
            case Command::Faster:
                pacer_.setSpeed(fasterSpeed(pacer_.speed()), wall, board().seconds());
                break;
            case Command::Reset:
                // Lets go of held keys while the old board is still there, so the router does not
                // carry them over to the new one.
                apply(router_.releaseAll());
                session_.reset();
                // Board time is back at the start, so the pacer must forget the time it had
                // reached before.
                pacer_.start(wall, board().seconds());
                message("reset to power-on");
                break;
            case Command::Screenshot:
                // An empty path means the screenshot failed, and the status line then shows no
                // message.
                if (const std::string path = session_.saveScreenshot(); !path.empty())
                    message("saved " + fileName(path));
                break;
            case Command::Record: {
                // Read before the toggle, because afterwards the answer is the opposite. It
                // chooses between "recorded" for a finished file and "recording" for a new one.
                const bool was = session_.recording();
                const std::string path = session_.toggleRecording();
                if (!path.empty()) message((was ? "recorded " : "recording ") + fileName(path));
                break;
            }
            case Command::SaveSnapshot:
                message(session_.saveSnapshot());
                break;
            case Command::RestoreSnapshot:
                // The host's held keys let go first: the restored board has its own contacts.
                apply(router_.releaseAll());
                message(session_.restoreSnapshot());
                // A restore can move board time either way, so the pacer takes the present board
                // time as its new start.
                pacer_.start(wall, board().seconds());
                break;
            case Command::Help:
                help_ = !help_;
                break;
            case Command::Quit:
                // With the help open the first press only closes it, and a second one quits.
                // Closing the window itself does not come through here and quits directly.
                if (help_)
                    help_ = false;
                else
                    quit_ = true;
                break;
        }
    }

    // Builds and shows one frame. The Reset button acts inside drawControls(), so do not keep a
    // reference to the board across that call; fetch it again through board().
    void draw() {
        int width = 0, height = 0;
        SDL_GetWindowSize(window_.get(), &width, &height);
        const WindowLayout layout = layoutFor(width, height);
        const auto pixels = panelPixels(board().panel());
        // The last argument is the length of a row in bytes, four for each pixel.
        SDL_UpdateTexture(panel_.get(), nullptr, pixels.data(),
                          WindowLayout::kPanelWidth * static_cast<int>(sizeof(std::uint32_t)));

        ui_->newFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({static_cast<float>(width), static_cast<float>(height)});
        // One ImGui window covers the whole SDL window and carries everything except the help. It
        // must not come to the front when clicked, or it would hide the help window.
        ImGui::Begin("board", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                         ImGuiWindowFlags_NoScrollWithMouse);
        ImDrawList* list = ImGui::GetWindowDrawList();

        const Rect& panel = layout.panel;
        list->AddRectFilled(
            {static_cast<float>(panel.x - 3), static_cast<float>(panel.y - 3)},
            {static_cast<float>(panel.right() + 3), static_cast<float>(panel.bottom() + 3)},
            imColour(colours::kDigitFrame));
        ui_->drawTexture(list, panel_.get(), panel.x, panel.y, panel.width, panel.height);

        drawDevices(list, layout);
        drawControls(layout);
        drawConsole(layout);
        drawStatus(layout);
        ImGui::End();
        // Drawn after End() so that it is a window of its own on top of the board.
        if (help_) drawHelp(layout);

        SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
        SDL_RenderClear(renderer_.get());
        ui_->render();
        SDL_RenderPresent(renderer_.get());
        const std::string now = title();
        // The title is set only when its text has changed, which spares a window system call on
        // most frames.
        if (now != shownTitle_) {
            shownTitle_ = now;
            SDL_SetWindowTitle(window_.get(), now.c_str());
        }
    }

    void drawDevices(ImDrawList* list, const WindowLayout& layout) {
        // The seven-segment digit and the LEDs, as the board shows them now.
        list->AddRectFilled(corner(layout.digit), farCorner(layout.digit),
                            imColour(colours::kDigitFrame));
        const auto lit = board::SevenSegment::segments(board().segsLatch());
        const std::pair<char, bool> segments[] = {{'a', lit.a}, {'b', lit.b}, {'c', lit.c},
                                                  {'d', lit.d}, {'e', lit.e}, {'f', lit.f},
                                                  {'g', lit.g}, {'p', lit.dp}};
        for (const auto& [name, on] : segments) {
            const Rect box = segmentBox(layout.digit, name);
            list->AddRectFilled(corner(box), farCorner(box),
                                imColour(on ? colours::kSegmentLit : colours::kSegmentDark));
        }
        const auto leds = board().ledsLit();
        const char* ledNames[] = {"LED PB9", "LED PB10"};
        for (std::size_t index = 0; index < 2; ++index) {
            const Rect& led = layout.leds[index];
            list->AddRectFilled(corner(led), farCorner(led),
                                imColour(leds[index] ? colours::kLedLit : colours::kLedDark));
            // The label is 20 pixels wider than the LED on both sides, so it keeps the LED's
            // centre: an LED at x 100 and 16 wide has a label from 80 to 136, both centred on 108.
            const Rect label{led.x - 20, led.bottom() + 4, led.width + 40, 16};
            centredText(list, ImGui::GetFont(), label, ledNames[index], colours::kText);
        }

        // The keypad and the push-buttons: drawn pressed while their contact is closed,
        // held by the mouse while it is pressed on them.
        std::optional<KeyBinding> pointed;
        for (unsigned key = 0; key < 16; ++key) {
            const Rect& rect = layout.keys[key];
            ImGui::SetCursorScreenPos(corner(rect));
            // The sixteen buttons share the name "key"; the pushed number gives each its own ImGui
            // identity.
            ImGui::PushID(static_cast<int>(key));
            ImGui::InvisibleButton("key", size(rect));
            ImGui::PopID();
            // A button stays active from the press until the mouse is released, even if the
            // pointer slides off it, so the contact stays closed for that long.
            if (ImGui::IsItemActive())
                pointed =
                    KeyBinding{KeyBinding::Kind::Keypad, key, board::Button::Left, Command::Quit};
            // The colour follows the board's contact, not the mouse, so keys pressed on the
            // keyboard show too. A mouse press is applied after the drawing and so shows one frame
            // later.
            const bool down = board().keypad().contact(key);
            list->AddRectFilled(corner(rect), farCorner(rect),
                                imColour(down ? colours::kKeyDown : colours::kKeyUp), 4.0f);
            const char legend[2] = {"0123456789ABCDEF"[key], '\0'};
            centredText(list, ui_->legendFont(), rect, legend, colours::kLegend);
        }
        const board::Button buttons[] = {board::Button::Left, board::Button::Right};
        const char* buttonNames[] = {"left button", "right button"};
        for (std::size_t index = 0; index < 2; ++index) {
            const Rect& rect = layout.buttons[index];
            ImGui::SetCursorScreenPos(corner(rect));
            ImGui::InvisibleButton(buttonNames[index], size(rect));
            if (ImGui::IsItemActive())
                pointed = KeyBinding{KeyBinding::Kind::Button, 0, buttons[index], Command::Quit};
            const bool down = board().buttons().contact(buttons[index]);
            list->AddRectFilled(corner(rect), farCorner(rect),
                                imColour(down ? colours::kKeyDown : colours::kKeyUp), 4.0f);
            centredText(list, ImGui::GetFont(), rect, buttonNames[index], colours::kLegend);
        }
        // Runs on each frame, pressed or not. A frame with no active button is how the router
        // learns that the mouse has let go.
        apply(pointed ? router_.pointerPress(*pointed) : router_.pointerRelease());
    }

    void drawControls(const WindowLayout& layout) {
        const bool paused = pacer_.paused();
        // The table below keeps only a pointer into this string, so it must live until the buttons
        // are drawn.
        const std::string speed = "Speed " + speedName(pacer_.speed());
        const struct {
            const char* label;
            const char* tip;
            Command command;
        } controls[kControls] = {
            {paused ? "Resume" : "Pause", "pause or resume board time (Space, P)", Command::Pause},
            {"Step", "run one instruction (I)", Command::StepInstruction},
            {"Frame", "run one panel frame (N)", Command::StepFrame},
            {speed.c_str(), "real time, 2x, 10x, as fast as possible (- and +)", Command::Faster},
            {"Reset", "reset the whole board to power-on (R)", Command::Reset},
            {"Screenshot", "save the panel as a PNG (F12, S)", Command::Screenshot},
            {session_.recording() ? "Stop rec." : "Record", "record the panel as a GIF (G)",
             Command::Record},
            {"Help", "the keys (F1, ?)", Command::Help},
        };
        // Entries and rectangles are paired by index, so the table's order must match that of
        // layout.controls.
        for (unsigned index = 0; index < kControls; ++index) {
            const Rect& rect = layout.controls[index];
            ImGui::SetCursorScreenPos(corner(rect));
            ImGui::PushID(static_cast<int>(index));
            const bool clicked = ImGui::Button(controls[index].label, size(rect));
            ImGui::PopID();
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", controls[index].tip);
            if (!clicked) continue;
            // The button cycles through the speeds: from the unlimited speed, which is infinite,
            // it goes back to the first. The keyboard's Faster goes through command() and does not
            // take this turn.
            if (controls[index].command == Command::Faster && std::isinf(pacer_.speed()))
                pacer_.setSpeed(kSpeeds.front(), wallSeconds(), board().seconds());
            else
                command(controls[index].command);
        }
    }

    void drawConsole(const WindowLayout& layout) {
        ImGui::SetCursorScreenPos(corner(layout.console));
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.05f, 0.05f, 0.05f, 1.0f));
        ImGui::BeginChild("console", size(layout.console), true,
                          ImGuiWindowFlags_HorizontalScrollbar);
        const std::string& text = session_.consoleText();
        // Given by its start and end, the text is not read as a format, so a percent sign in the
        // output is harmless.
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        // Follow new output while the view is at the bottom; stay put while scrolled back.
        const bool atBottom = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f;
        // ImGui's scroll limit still describes the content of the frame before, so a view that was
        // at the bottom counts as such even when new lines have just arrived.
        if (text.size() != shownConsole_ && (atBottom || followConsole_))
            ImGui::SetScrollHereY(1.0f);
        followConsole_ = false;
        shownConsole_ = text.size();
        ImGui::EndChild();
        ImGui::PopStyleColor();

        ImGui::SetCursorScreenPos(corner(layout.consoleLine));
        ImGui::SetNextItemWidth(static_cast<float>(layout.consoleLine.width));
        // True only in the frame in which Enter is pressed; until then the edits gather in line_.
        // An empty line is sent as well and reaches the board as a bare line feed.
        if (ImGui::InputTextWithHint("##line", "type a line for UART0; Enter sends it", &line_,
                                     ImGuiInputTextFlags_EnterReturnsTrue)) {
            session_.typeLine(line_);
            line_.clear();
            // Minus one means the item just drawn, so the input line keeps the keyboard and the
            // next line can be typed at once.
            ImGui::SetKeyboardFocusHere(-1);
        }
        ImGui::SetCursorScreenPos(corner(layout.copyButton));
        if (ImGui::Button("Copy", size(layout.copyButton))) {
            ImGui::SetClipboardText(text.c_str());
            message("console output copied");
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("copy the console's output");
    }

    void drawStatus(const WindowLayout& layout) {
        const double wall = wallSeconds();
        ImGui::SetCursorScreenPos(corner(layout.statusTime));
        ImGui::TextUnformatted(("board " + formatBoardTime(board().seconds())).c_str());
        char mips[32];
        std::snprintf(mips, sizeof mips, "%.1f MIPS   ", meter_.mips(wall, board().instructions()));
        std::string text = mips;
        if (held())
            text += "stopped by debugger";
        else
            text += pacer_.paused() ? "paused" : "running " + speedName(pacer_.speed());
        if (const std::string endpoint = session_.debuggerEndpoint(); !endpoint.empty())
            text += "   gdb " + endpoint;
        if (session_.recording()) text += "   recording " + fileName(session_.recordingPath());
        if (wall < messageUntil_) text += "   " + message_;
        // The text begins at the right edge of the time's rectangle, so it does not shift as the
        // time gets longer.
        ImGui::SetCursorScreenPos(
            {static_cast<float>(layout.statusTime.right()), static_cast<float>(layout.status.y)});
        ImGui::TextUnformatted(text.c_str());
    }

    // Centred by placing the window's own middle on the middle of the layout. ImGui clears help_
    // when the close box is clicked; the keys reach it through command().
    void drawHelp(const WindowLayout& layout) {
        ImGui::SetNextWindowPos(
            {static_cast<float>(layout.width) / 2, static_cast<float>(layout.height) / 2},
            ImGuiCond_Always, {0.5f, 0.5f});
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.1f, 0.1f, 0.12f, 0.96f));
        ImGui::Begin("Keys (F1 or Esc closes)", &help_,
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
        // EndTable() belongs only to a table that was begun, while End() below is due in any case.
        if (ImGui::BeginTable("keys", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV)) {
            for (const HelpLine& line : helpLines()) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(line.keys);
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(line.meaning);
            }
            ImGui::EndTable();
        }
        ImGui::End();
        ImGui::PopStyleColor();
    }

    Session& session_;
    frontend::Pacer pacer_;
    KeyRouter router_;
    // The order of these handles is a rule: members are destroyed from last to first, so the
    // texture goes before its renderer and the renderer before its window.
    WindowHandle window_;
    RendererHandle renderer_;
    TextureHandle panel_;
    std::unique_ptr<ImGuiLayer> ui_;  // after the renderer: goes first
    SpeedMeter meter_;
    std::string line_;
    std::string message_;
    double messageUntil_ = 0;
    std::string shownTitle_;
    // Length of the console text when last drawn; a different length is taken as new output.
    std::size_t shownConsole_ = 0;
    bool followConsole_ = true;  // the first output is followed whatever the scroll
    bool help_ = false;
    bool quit_ = false;
};

}  // namespace

// Throws WindowError if no window can be opened. SDL is declared first so that it is shut down
// after the window's objects are gone. The session is not finished here and can still be used
// after the return; an empty afterDraw is allowed.
void runWindow(Session& session, const std::function<void(Session&)>& afterDraw) {
    const SdlLibrary sdl;
    Window window(session);
    window.run(afterDraw);
}

}  // namespace emu::gui
