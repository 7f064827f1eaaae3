// The window: SDL video and keyboard around a Session. The only file that calls SDL.
#pragma once

#include <functional>
#include <stdexcept>

#include "gui/session.h"

namespace emu::gui {

class WindowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Shows the session in a window until Esc, the window's close button, SIGINT or --time.
// `afterDraw` (for tests) is called after every redraw, on the loop's thread. Throws
// WindowError when no window can be opened.
void runWindow(Session& session, const std::function<void(Session&)>& afterDraw = {});

}  // namespace emu::gui
