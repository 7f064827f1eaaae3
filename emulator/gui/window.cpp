#include "gui/window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "gui/key_map.h"
#include "gui/pacer.h"
#include "gui/screen.h"

namespace emu::gui {

namespace {

constexpr double kChunkSeconds = 0.01;       // board time run between looks at the keyboard
constexpr double kFramePeriod = 1.0 / 60.0;  // wall seconds between redraws

struct SdlLibrary {
    SdlLibrary() {
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            throw WindowError(std::string("cannot open a window: ") + SDL_GetError());
    }
    ~SdlLibrary() { SDL_Quit(); }
    SdlLibrary(const SdlLibrary&) = delete;
    SdlLibrary& operator=(const SdlLibrary&) = delete;
};

template <typename T, void (*Destroy)(T*)>
struct SdlDeleter {
    void operator()(T* object) const { Destroy(object); }
};
using WindowHandle = std::unique_ptr<SDL_Window, SdlDeleter<SDL_Window, SDL_DestroyWindow>>;
using RendererHandle = std::unique_ptr<SDL_Renderer, SdlDeleter<SDL_Renderer, SDL_DestroyRenderer>>;
using TextureHandle = std::unique_ptr<SDL_Texture, SdlDeleter<SDL_Texture, SDL_DestroyTexture>>;

template <typename T>
T* checked(T* object, const char* what) {
    if (object == nullptr) throw WindowError(std::string(what) + ": " + SDL_GetError());
    return object;
}

double wallSeconds() {
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

std::string title(const Session& session, bool paused) {
    std::string text =
        "s3cev40-gui: " + std::filesystem::path(session.options().image).filename().string();
    if (paused) text += " (paused)";
    return text;
}

}  // namespace

void runWindow(Session& session, const std::function<void(Session&)>& afterDraw) {
    const SdlLibrary sdl;
    Screen screen(session.options().scale);
    WindowHandle window(
        checked(SDL_CreateWindow(title(session, false).c_str(), SDL_WINDOWPOS_UNDEFINED,
                                 SDL_WINDOWPOS_UNDEFINED, static_cast<int>(screen.width()),
                                 static_cast<int>(screen.height()), 0),
                "cannot open a window"));
    RendererHandle renderer(checked(SDL_CreateRenderer(window.get(), -1, 0), "no renderer"));
    TextureHandle texture(checked(
        SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                          static_cast<int>(screen.width()), static_cast<int>(screen.height())),
        "no texture"));

    board::Board& board = session.board();
    const auto limit = session.options().time;
    Pacer pacer(session.options().speed);
    pacer.start(wallSeconds(), board.seconds());
    KeyRouter router;
    bool quit = false;
    bool titlePaused = false;

    const auto handle = [&](const SDL_Event& event) {
        std::vector<InputAction> actions;
        switch (event.type) {
            case SDL_QUIT:
                quit = true;
                break;
            case SDL_KEYDOWN:
                actions = router.press(event.key.keysym.sym, event.key.repeat != 0);
                break;
            case SDL_KEYUP:
                actions = router.release(event.key.keysym.sym);
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) actions = router.releaseAll();
                break;
            default:
                break;
        }
        for (const InputAction& action : actions) {
            if (action.kind != InputAction::Kind::Command) {
                session.apply(action);
            } else if (action.command == Command::Pause) {
                pacer.togglePause(wallSeconds(), board.seconds());
            } else if (action.command == Command::Screenshot) {
                session.saveScreenshot();
            } else {
                quit = true;
            }
        }
    };

    double lastDraw = -kFramePeriod;
    while (!quit) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) handle(event);
        if (quit) break;

        double target =
            std::min(pacer.target(wallSeconds(), board.seconds()), board.seconds() + kChunkSeconds);
        if (limit) target = std::min(target, *limit);
        session.runUntil(target);
        if (limit && board.seconds() >= *limit) quit = true;

        double wall = wallSeconds();
        if (wall - lastDraw >= kFramePeriod || quit) {
            screen.render(board.panel(), session.status(pacer.paused()));
            SDL_UpdateTexture(texture.get(), nullptr, screen.pixels().data(),
                              static_cast<int>(screen.width() * sizeof(std::uint32_t)));
            SDL_RenderClear(renderer.get());
            SDL_RenderCopy(renderer.get(), texture.get(), nullptr, nullptr);
            SDL_RenderPresent(renderer.get());
            if (titlePaused != pacer.paused()) {
                titlePaused = pacer.paused();
                SDL_SetWindowTitle(window.get(), title(session, titlePaused).c_str());
            }
            lastDraw = wall;
            if (afterDraw) afterDraw(session);
            wall = wallSeconds();
        }

        // Sleep until the board is due or the next redraw, whichever is first; a key wakes
        // the loop at once.
        const double sleep =
            std::min(pacer.sleepFor(wall, board.seconds()), lastDraw + kFramePeriod - wall);
        if (!quit && sleep > 0.001 && SDL_WaitEventTimeout(&event, static_cast<int>(sleep * 1000)))
            handle(event);
    }
}

}  // namespace emu::gui
