/*
 * Maps host keys to bindings and turns presses, releases and mouse holds into the changes the
 * board must see. bindingFor() is a fixed lookup; KeyRouter adds the state: which host keys are
 * down, what the mouse holds, and a hold count for each keypad key and push-button. Keyboard and
 * mouse both go through contactChange(), which reports a contact only when its count leaves or
 * returns to zero. Commands bypass the counts and are never held.
 */
#include "gui/key_map.h"

#include <SDL2/SDL_keycode.h>

#include <algorithm>
#include <utility>

namespace emu::gui {

namespace {

// The fields a kind does not use get the same values as the struct's defaults, so bindings for the
// same key compare equal in pointerPress().
KeyBinding keypad(unsigned key) {
    return {KeyBinding::Kind::Keypad, key, board::Button::Left, Command::Quit};
}
KeyBinding button(board::Button which) {
    return {KeyBinding::Kind::Button, 0, which, Command::Quit};
}
KeyBinding command(Command what) {
    return {KeyBinding::Kind::Command, 0, board::Button::Left, what};
}

unsigned buttonIndex(board::Button which) {
    return which == board::Button::Left ? 0 : 1;
}

}  // namespace

// This text is written by hand, apart from bindingFor(), so a changed key has to be changed in
// both.
const std::vector<HelpLine>& helpLines() {
    static const std::vector<HelpLine> lines = {
        {"0-9, A-F, numeric pad", "keypad keys, held while the host key is held"},
        {"Left, Right arrows", "left and right push-buttons, likewise"},
        {"mouse on a key or button", "pressed for as long as the mouse button is down"},
        {"Space, P", "pause or resume board time"},
        {"I", "step one instruction (while paused)"},
        {"N", "step one panel frame (while paused)"},
        {"-  and  + (=)", "speed: real time, 2x, 10x, as fast as possible"},
        {"R", "reset the whole board to power-on"},
        {"F12, S", "save the panel as a PNG"},
        {"G", "start or stop recording the panel as a GIF"},
        {"F5", "save a snapshot of the whole board"},
        {"F9", "restore the board from that snapshot"},
        {"F1, H, ?", "show or hide this help"},
        {"Esc", "close the help, leave the console line, or quit"},
        {"console line + Enter", "send the line (and a line feed) to UART0"},
    };
    return lines;
}

std::optional<KeyBinding> bindingFor(std::int32_t keycode) {
    // SDL keycodes of printable keys are their (lower-case) characters.
    if (keycode >= SDLK_0 && keycode <= SDLK_9)
        return keypad(static_cast<unsigned>(keycode - SDLK_0));
    // Letters a to f belong to the keypad, and these tests run before the switch, so a command
    // cannot use them. For example, c gives 10 + 2 = 12.
    if (keycode >= SDLK_a && keycode <= SDLK_f)
        return keypad(10 + static_cast<unsigned>(keycode - SDLK_a));
    // The numeric pad's digits are not contiguous in SDL's numbering (1-9, then 0).
    if (keycode == SDLK_KP_0) return keypad(0);
    if (keycode >= SDLK_KP_1 && keycode <= SDLK_KP_9)
        return keypad(1 + static_cast<unsigned>(keycode - SDLK_KP_1));
    switch (keycode) {
        case SDLK_LEFT:
            return button(board::Button::Left);
        case SDLK_RIGHT:
            return button(board::Button::Right);
        case SDLK_SPACE:
        case SDLK_p:
            return command(Command::Pause);
        case SDLK_i:
            return command(Command::StepInstruction);
        case SDLK_n:
            return command(Command::StepFrame);
        case SDLK_MINUS:
        case SDLK_KP_MINUS:
            return command(Command::Slower);
        // SDL reports the key without Shift applied, so + on a layout that shares it with =
        // arrives as SDLK_EQUALS.
        case SDLK_EQUALS:
        case SDLK_PLUS:
        case SDLK_KP_PLUS:
            return command(Command::Faster);
        case SDLK_r:
            return command(Command::Reset);
        case SDLK_s:
        case SDLK_F12:
            return command(Command::Screenshot);
        case SDLK_g:
            return command(Command::Record);
        case SDLK_F5:
            return command(Command::SaveSnapshot);
        case SDLK_F9:
            return command(Command::RestoreSnapshot);
        case SDLK_F1:
        case SDLK_h:
        case SDLK_SLASH:  // '?' on most layouts
        case SDLK_QUESTION:
            return command(Command::Help);
        case SDLK_ESCAPE:
            return command(Command::Quit);
        default:
            return std::nullopt;
    }
}

// Adds delta to the contact's hold count and returns an action only if the contact changes state.
// With 1 and the numeric pad's 1 both pressed, the count goes 0, 1, 2 and only the first press
// reports down; releasing them goes 2, 1, 0 and only the last reports up. Callers must pair each
// +1 with one -1 and pass no Command binding, which would be counted as a button.
std::vector<InputAction> KeyRouter::contactChange(const KeyBinding& binding, int delta) {
    int& holds = binding.kind == KeyBinding::Kind::Keypad
                     ? keypadHolds_[binding.keypadKey]
                     : buttonHolds_[buttonIndex(binding.button)];
    const bool wasDown = holds > 0;
    holds += delta;
    const bool isDown = holds > 0;
    if (wasDown == isDown) return {};
    if (binding.kind == KeyBinding::Kind::Keypad)
        return {{InputAction::Kind::KeypadContact, binding.keypadKey, board::Button::Left, isDown,
                 Command::Quit}};
    return {{InputAction::Kind::ButtonContact, 0, binding.button, isDown, Command::Quit}};
}

std::vector<InputAction> KeyRouter::press(std::int32_t keycode, bool repeat) {
    const auto binding = bindingFor(keycode);
    if (!binding || repeat) return {};
    // Commands are not added to held_, so releasing their key later yields nothing.
    if (binding->kind == KeyBinding::Kind::Command)
        return {{InputAction::Kind::Command, 0, board::Button::Left, true, binding->command}};
    // A press without its release (the release went to another window) counts once.
    if (std::find(held_.begin(), held_.end(), keycode) != held_.end()) return {};
    held_.push_back(keycode);
    return contactChange(*binding, +1);
}

std::vector<InputAction> KeyRouter::release(std::int32_t keycode) {
    const auto found = std::find(held_.begin(), held_.end(), keycode);
    if (found == held_.end()) return {};
    held_.erase(found);
    // Only keycodes with a binding enter held_, and bindingFor() gives the same answer each time,
    // so the result is not empty here and the count lowered is the one press() raised.
    return contactChange(*bindingFor(keycode), -1);
}

std::vector<InputAction> KeyRouter::pointerPress(const KeyBinding& binding) {
    // Repeating the call for what the mouse already holds changes nothing, so the count rises once
    // per hold.
    if (pointer_ == binding || binding.kind == KeyBinding::Kind::Command) return {};
    // Sliding to another key lets go of the old one first, so its up action precedes the new key's
    // down action.
    std::vector<InputAction> actions = pointerRelease();
    pointer_ = binding;
    const auto pressed = contactChange(binding, +1);
    actions.insert(actions.end(), pressed.begin(), pressed.end());
    return actions;
}

std::vector<InputAction> KeyRouter::pointerRelease() {
    if (!pointer_) return {};
    const KeyBinding released = *std::exchange(pointer_, std::nullopt);
    return contactChange(released, -1);
}

// Each release() erases its key from held_, which ends the loop. Key-up events that arrive
// afterwards find nothing there and are ignored, so no count falls below zero.
std::vector<InputAction> KeyRouter::releaseAll() {
    std::vector<InputAction> actions = pointerRelease();
    while (!held_.empty()) {
        const auto released = release(held_.back());
        actions.insert(actions.end(), released.begin(), released.end());
    }
    return actions;
}

}  // namespace emu::gui
