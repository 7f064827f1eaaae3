// Dear ImGui on an SDL window and renderer: the library's context (Dear ImGui keeps its
// current context in one process-wide pointer; this object owns it for the window's life),
// its SDL2 platform backend (from Debian's libimgui-dev) and a renderer of its draw lists on
// SDL_Renderer. Debian ships the SDL_Renderer backend only as example source, so the
// drawing is done here with SDL_RenderGeometryRaw; a draw-list callback made by
// drawTexture() copies a texture with SDL_RenderCopy instead, pixel-exact, which is how the
// panel is shown with sharp, integer-scaled pixels.
#pragma once

#include <SDL2/SDL.h>
#include <imgui.h>

#include <deque>
#include <optional>
#include <stdexcept>
#include <vector>

namespace emu::gui {

class ImGuiLayer {
public:
    // Throws std::runtime_error when the font texture cannot be made.
    ImGuiLayer(SDL_Window* window, SDL_Renderer* renderer);
    ~ImGuiLayer();
    ImGuiLayer(const ImGuiLayer&) = delete;
    ImGuiLayer& operator=(const ImGuiLayer&) = delete;

    // Passes an event on to Dear ImGui. This version of Dear ImGui reads keys as states once
    // a frame, so a key released in the frame it went down in (a quick tap, or a scripted
    // one) would be lost: such a release is held back until the next frame has begun.
    void processEvent(const SDL_Event& event);
    void newFrame();
    void render();

    // The large font for key legends (the normal font when no larger one could be loaded).
    ImFont* legendFont() const { return legendFont_; }

    // Adds to `list` a copy of `texture` to the window rectangle (x, y, width, height),
    // nearest-neighbour, drawn in its place among the list's other commands.
    void drawTexture(ImDrawList* list, SDL_Texture* texture, int x, int y, int width, int height);

private:
    struct TextureCopy {
        SDL_Renderer* renderer;
        SDL_Texture* texture;
        SDL_Rect target;
    };

    void drawTriangles(const ImDrawList* list, const ImDrawCmd& command, const ImDrawVert* vertices,
                       const ImDrawIdx* indices);

    SDL_Renderer* renderer_;
    ImGuiContext* context_ = nullptr;
    SDL_Texture* fontTexture_ = nullptr;
    ImFont* legendFont_ = nullptr;
    std::deque<TextureCopy> copies_;  // this frame's texture copies (stable addresses)
    std::vector<SDL_Scancode> pressedThisFrame_;
    std::vector<SDL_Event> heldBack_;  // key releases for the next frame
    std::optional<ImVec2> pointer_;    // where the last motion event put the mouse
};

}  // namespace emu::gui
