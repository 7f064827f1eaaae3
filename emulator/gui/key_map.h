// What the host keyboard does on the board: the keypad on 0-9 and A-F (the numeric pad's
// digits too), the push-buttons on the Left and Right arrows, and the front end's own
// commands (pause, steps, speed, reset, screenshot, recording, snapshots, help, quit). A mouse
// press on a key or button drawn in the window holds it through the same router. Keycodes are SDL's
// (SDL_Keycode values), which are plain integers: this file needs SDL's key constants only, never a
// display.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "board/push_buttons.h"

namespace emu::gui {

enum class Command {
    Pause,
    StepInstruction,
    StepFrame,
    Slower,
    Faster,
    Reset,
    Screenshot,
    Record,
    SaveSnapshot,
    RestoreSnapshot,
    Help,
    Quit,
};

// One line per host key of a command, for the help overlay: keys, then what they do.
struct HelpLine {
    const char* keys;
    const char* meaning;
};
const std::vector<HelpLine>& helpLines();

// What one host key stands for.
struct KeyBinding {
    enum class Kind { Keypad, Button, Command } kind;
    unsigned keypadKey = 0;  // Kind::Keypad: 0..15
    board::Button button = board::Button::Left;
    Command command = Command::Quit;

    bool operator==(const KeyBinding&) const = default;
};

// The binding of an SDL keycode, or nothing for a key the front end ignores.
std::optional<KeyBinding> bindingFor(std::int32_t keycode);

// A change the board must see, or a command to carry out.
struct InputAction {
    enum class Kind { KeypadContact, ButtonContact, Command } kind;
    unsigned keypadKey = 0;
    board::Button button = board::Button::Left;
    bool down = false;
    Command command = Command::Quit;

    bool operator==(const InputAction&) const = default;
};

// Turns host key presses and releases into board contacts and commands. A board key is down
// while any host key bound to it is held (so '1' and the numeric pad's 1 together release
// only when both are up); auto-repeat neither presses again nor repeats a command; losing
// the keyboard focus releases everything, so no key stays stuck down on the board.
class KeyRouter {
public:
    std::vector<InputAction> press(std::int32_t keycode, bool repeat);
    std::vector<InputAction> release(std::int32_t keycode);
    std::vector<InputAction> releaseAll();
    // The mouse holds `binding` (a keypad key or a button) down, or lets go of what it held.
    std::vector<InputAction> pointerPress(const KeyBinding& binding);
    std::vector<InputAction> pointerRelease();

private:
    std::vector<InputAction> contactChange(const KeyBinding& binding, int delta);

    std::vector<std::int32_t> held_;     // host keys down now (bound to a key or button)
    std::optional<KeyBinding> pointer_;  // what the mouse holds
    std::array<int, 16> keypadHolds_{};
    std::array<int, 2> buttonHolds_{};
};

}  // namespace emu::gui
