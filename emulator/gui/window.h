// The window: the board drawn as it sits on the desk, with its keys and buttons clickable,
// the console pane and the run controls, around a Session (Dear ImGui over SDL2).
#pragma once

#include <functional>
#include <stdexcept>

#include "gui/session.h"

namespace emu::gui {

class WindowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Shows the session in a window until Esc, the window's close button, gdb's kill or --time.
// `afterDraw` (for tests) is called after every redraw, on the loop's thread. Throws
// WindowError when no window can be opened: no display, or only SDL's invisible drivers
// (those run only when SDL_VIDEODRIVER asks for them).
void runWindow(Session& session, const std::function<void(Session&)>& afterDraw = {});

}  // namespace emu::gui
