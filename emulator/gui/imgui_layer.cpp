#include "gui/imgui_layer.h"

#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <string>
#include <utility>

namespace emu::gui {

namespace {

// A free font from Debian's fonts-dejavu-core when it is installed; Dear ImGui's own
// built-in font otherwise.
constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBoldFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

bool readable(const char* path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

ImGuiLayer::ImGuiLayer(SDL_Window* window, SDL_Renderer* renderer) : renderer_(renderer) {
    IMGUI_CHECKVERSION();
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no imgui.ini written into the user's directory
    io.LogFilename = nullptr;
    io.BackendRendererName = "s3cev40-gui SDL_Renderer";
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    ImGui::StyleColorsDark();
    ImGui::GetStyle().WindowRounding = 0;

    if (readable(kFontPath)) {
        io.Fonts->AddFontFromFileTTF(kFontPath, 15.0f);
    } else {
        io.Fonts->AddFontDefault();
    }
    legendFont_ = readable(kBoldFontPath) ? io.Fonts->AddFontFromFileTTF(kBoldFontPath, 22.0f)
                                          : io.Fonts->Fonts[0];

    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // RGBA bytes in memory are SDL's ABGR8888 on a little-endian host, RGBA8888 otherwise.
    const Uint32 format =
        SDL_BYTEORDER == SDL_LIL_ENDIAN ? SDL_PIXELFORMAT_ABGR8888 : SDL_PIXELFORMAT_RGBA8888;
    fontTexture_ = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STATIC, width, height);
    if (fontTexture_ == nullptr) {
        ImGui::DestroyContext(context_);
        throw std::runtime_error(std::string("no font texture: ") + SDL_GetError());
    }
    SDL_UpdateTexture(fontTexture_, nullptr, pixels, 4 * width);
    SDL_SetTextureBlendMode(fontTexture_, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(fontTexture_, SDL_ScaleModeLinear);
    io.Fonts->SetTexID(static_cast<ImTextureID>(fontTexture_));

    ImGui_ImplSDL2_InitForSDLRenderer(window);
}

ImGuiLayer::~ImGuiLayer() {
    ImGui_ImplSDL2_Shutdown();
    ImGui::GetIO().Fonts->SetTexID(nullptr);
    SDL_DestroyTexture(fontTexture_);
    ImGui::DestroyContext(context_);
}

void ImGuiLayer::processEvent(const SDL_Event& event) {
    if (event.type == SDL_MOUSEMOTION) {
        pointer_ = ImVec2(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
    } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_LEAVE) {
        pointer_ = ImVec2(-FLT_MAX, -FLT_MAX);
    }
    if (event.type == SDL_KEYDOWN) {
        pressedThisFrame_.push_back(event.key.keysym.scancode);
    } else if (event.type == SDL_KEYUP &&
               std::find(pressedThisFrame_.begin(), pressedThisFrame_.end(),
                         event.key.keysym.scancode) != pressedThisFrame_.end()) {
        heldBack_.push_back(event);
        return;
    }
    ImGui_ImplSDL2_ProcessEvent(&event);
}

void ImGuiLayer::newFrame() {
    copies_.clear();
    ImGui_ImplSDL2_NewFrame();
    // The backend asks SDL for the pointer only while the window has the keyboard or SDL
    // thinks the pointer is over it, which misses moves made without a window manager; the
    // last motion event is always right.
    if (pointer_) ImGui::GetIO().MousePos = *pointer_;
    ImGui::NewFrame();
    // This frame has seen the presses; their releases count from the next one.
    pressedThisFrame_.clear();
    for (const SDL_Event& event : std::exchange(heldBack_, {})) ImGui_ImplSDL2_ProcessEvent(&event);
}

void ImGuiLayer::drawTexture(ImDrawList* list, SDL_Texture* texture, int x, int y, int width,
                             int height) {
    copies_.push_back({renderer_, texture, {x, y, width, height}});
    list->AddCallback(
        [](const ImDrawList*, const ImDrawCmd* command) {
            const auto* copy = static_cast<const TextureCopy*>(command->UserCallbackData);
            SDL_RenderCopy(copy->renderer, copy->texture, nullptr, &copy->target);
        },
        &copies_.back());
}

// SDL's software renderer fills triangles pixel by pixel, which makes large solid areas (the
// window's background, panes, buttons) cost most of a frame; Dear ImGui draws those as
// quads of one colour, which are filled here as rectangles instead. Everything else (text,
// rounded corners, anti-aliased edges) goes to SDL_RenderGeometryRaw in runs, in order.
void ImGuiLayer::drawTriangles(const ImDrawList* list, const ImDrawCmd& command,
                               const ImDrawVert* vertices, const ImDrawIdx* indices) {
    auto* texture = static_cast<SDL_Texture*>(command.TextureId);
    const int vertexCount = list->VtxBuffer.Size - static_cast<int>(command.VtxOffset);
    const auto flush = [&](unsigned from, unsigned to) {
        if (to <= from) return;
        SDL_RenderGeometryRaw(renderer_, texture, &vertices->pos.x, sizeof(ImDrawVert),
                              reinterpret_cast<const SDL_Color*>(&vertices->col),
                              sizeof(ImDrawVert), &vertices->uv.x, sizeof(ImDrawVert), vertexCount,
                              indices + from, static_cast<int>(to - from), sizeof(ImDrawIdx));
    };
    unsigned pending = 0;
    for (unsigned index = 0; index + 6 <= command.ElemCount;) {
        const ImDrawIdx* quad = indices + index;
        // Dear ImGui's rectangles: corners a b c d (clockwise from top-left) as a-b-c, a-c-d.
        const ImDrawVert& a = vertices[quad[0]];
        const ImDrawVert& b = vertices[quad[1]];
        const ImDrawVert& c = vertices[quad[2]];
        const ImDrawVert& d = vertices[quad[5]];
        const bool rectangle = quad[3] == quad[0] && quad[4] == quad[2] && a.pos.y == b.pos.y &&
                               b.pos.x == c.pos.x && c.pos.y == d.pos.y && d.pos.x == a.pos.x &&
                               a.pos.x < c.pos.x && a.pos.y < c.pos.y && a.col == b.col &&
                               a.col == c.col && a.col == d.col && a.uv.x == c.uv.x &&
                               a.uv.y == c.uv.y && a.uv.x == b.uv.x && a.uv.y == d.uv.y;
        if (!rectangle) {
            index += 3;
            continue;
        }
        flush(pending, index);
        SDL_SetRenderDrawColor(renderer_, static_cast<Uint8>(a.col), static_cast<Uint8>(a.col >> 8),
                               static_cast<Uint8>(a.col >> 16), static_cast<Uint8>(a.col >> 24));
        const SDL_FRect fill{a.pos.x, a.pos.y, c.pos.x - a.pos.x, c.pos.y - a.pos.y};
        SDL_RenderFillRectF(renderer_, &fill);
        index += 6;
        pending = index;
    }
    flush(pending, command.ElemCount);
}

void ImGuiLayer::render() {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    ImGui::Render();
    const ImDrawData* data = ImGui::GetDrawData();
    SDL_RenderSetClipRect(renderer_, nullptr);
    for (int listIndex = 0; listIndex < data->CmdListsCount; ++listIndex) {
        const ImDrawList* list = data->CmdLists[listIndex];
        const ImDrawVert* vertices = list->VtxBuffer.Data;
        const ImDrawIdx* indices = list->IdxBuffer.Data;
        for (const ImDrawCmd& command : list->CmdBuffer) {
            const ImVec2 origin = data->DisplayPos;
            const SDL_Rect clip{static_cast<int>(command.ClipRect.x - origin.x),
                                static_cast<int>(command.ClipRect.y - origin.y),
                                static_cast<int>(command.ClipRect.z - command.ClipRect.x),
                                static_cast<int>(command.ClipRect.w - command.ClipRect.y)};
            if (clip.w <= 0 || clip.h <= 0) continue;
            SDL_RenderSetClipRect(renderer_, &clip);
            if (command.UserCallback != nullptr) {
                if (command.UserCallback != ImDrawCallback_ResetRenderState)
                    command.UserCallback(list, &command);
                continue;
            }
            drawTriangles(list, command, vertices + command.VtxOffset, indices + command.IdxOffset);
        }
    }
    SDL_RenderSetClipRect(renderer_, nullptr);
}

}  // namespace emu::gui
