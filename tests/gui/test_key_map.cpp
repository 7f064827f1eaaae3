// The host keyboard on the board: which key is which, holds, repeats and lost focus.
#include <SDL2/SDL_keycode.h>
#include <gtest/gtest.h>

#include "gui/key_map.h"

namespace {

using emu::board::Button;
using emu::gui::bindingFor;
using emu::gui::Command;
using emu::gui::InputAction;
using emu::gui::KeyBinding;
using emu::gui::KeyRouter;
using Kind = KeyBinding::Kind;

// The three helpers below put the same fillers, Button::Left and Command::Quit, into the fields
// their kind has no use for, and key 0 where no key is meant. The tests compare whole bindings, so
// these fillers have to agree with what bindingFor returns.
KeyBinding keypad(unsigned key) {
    return {Kind::Keypad, key, Button::Left, Command::Quit};
}
KeyBinding button(Button which) {
    return {Kind::Button, 0, which, Command::Quit};
}
KeyBinding command(Command what) {
    return {Kind::Command, 0, Button::Left, what};
}
// Expected contact change of one keypad key: down is true for a press and false for a release. The
// button and command fields hold the same fillers as in the bindings above.
InputAction keyContact(unsigned key, bool down) {
    return {InputAction::Kind::KeypadContact, key, Button::Left, down, Command::Quit};
}

TEST(KeyMap, EveryBoardKeyAndCommandHasItsHostKey) {
    // Digits and letters are only sampled here, as the loop further down covers all sixteen keypad
    // keys. Several host keys may share one binding, as the three rows for Help do.
    const struct {
        SDL_Keycode keycode;
        KeyBinding binding;
    } table[] = {
        {SDLK_0, keypad(0)},
        {SDLK_5, keypad(5)},
        {SDLK_9, keypad(9)},
        {SDLK_a, keypad(0xA)},
        {SDLK_c, keypad(0xC)},
        {SDLK_f, keypad(0xF)},
        {SDLK_KP_0, keypad(0)},
        {SDLK_KP_1, keypad(1)},
        {SDLK_KP_9, keypad(9)},
        {SDLK_LEFT, button(Button::Left)},
        {SDLK_RIGHT, button(Button::Right)},
        {SDLK_SPACE, command(Command::Pause)},
        {SDLK_p, command(Command::Pause)},
        {SDLK_i, command(Command::StepInstruction)},
        {SDLK_n, command(Command::StepFrame)},
        {SDLK_MINUS, command(Command::Slower)},
        {SDLK_KP_MINUS, command(Command::Slower)},
        {SDLK_EQUALS, command(Command::Faster)},
        {SDLK_KP_PLUS, command(Command::Faster)},
        {SDLK_r, command(Command::Reset)},
        {SDLK_s, command(Command::Screenshot)},
        {SDLK_F12, command(Command::Screenshot)},
        {SDLK_g, command(Command::Record)},
        {SDLK_F5, command(Command::SaveSnapshot)},
        {SDLK_F9, command(Command::RestoreSnapshot)},
        {SDLK_F1, command(Command::Help)},
        {SDLK_SLASH, command(Command::Help)},
        {SDLK_QUESTION, command(Command::Help)},
        {SDLK_ESCAPE, command(Command::Quit)},
    };
    for (const auto& row : table) {
        const auto binding = bindingFor(row.keycode);
        // An assertion that ends the test, because the next line dereferences the optional.
        ASSERT_TRUE(binding.has_value()) << row.keycode;
        EXPECT_EQ(*binding, row.binding) << row.keycode;
    }
    // Every keypad key is reachable from the main keyboard.
    for (unsigned key = 0; key < 16; ++key) {
        // SDL keycodes of printable keys are their character codes, so digits and lower-case
        // letters each form a run: key 7 gives SDLK_0 + 7, which is SDLK_7, and key 11 gives
        // SDLK_a + 1, which is SDLK_b.
        const SDL_Keycode keycode =
            key < 10 ? SDLK_0 + static_cast<int>(key) : SDLK_a + static_cast<int>(key - 10);
        // The optional is compared with the binding directly; an empty one is unequal to any
        // binding, so a missing key fails here without a separate check.
        EXPECT_EQ(bindingFor(keycode), keypad(key)) << key;
    }
    // Neighbours of the ranges, and keys with no meaning, do nothing.
    for (const SDL_Keycode keycode : {SDLK_z, SDLK_x, SDLK_COLON, SDLK_UP, SDLK_DOWN, SDLK_RETURN,
                                      SDLK_KP_PERIOD, SDLK_LSHIFT, SDLK_F2})
        EXPECT_FALSE(bindingFor(keycode).has_value()) << keycode;
}

TEST(KeyRouter, AKeyIsDownFromPressToReleaseAndRepeatsChangeNothing) {
    KeyRouter router;
    // Comparing with a one-element vector checks the number of actions as well as their content.
    EXPECT_EQ(router.press(SDLK_7, false), std::vector{keyContact(7, true)});
    EXPECT_TRUE(router.press(SDLK_7, true).empty()) << "auto-repeat";
    // The repeat flag is false this time, so the router has to know from its own record that the
    // key is already held.
    EXPECT_TRUE(router.press(SDLK_7, false).empty()) << "a second press without a release";
    EXPECT_EQ(router.release(SDLK_7), std::vector{keyContact(7, false)});
    EXPECT_TRUE(router.release(SDLK_7).empty()) << "a release without a press";

    const InputAction left{InputAction::Kind::ButtonContact, 0, Button::Left, true, Command::Quit};
    EXPECT_EQ(router.press(SDLK_LEFT, false), std::vector{left});
    InputAction leftUp = left;
    leftUp.down = false;
    EXPECT_EQ(router.release(SDLK_LEFT), std::vector{leftUp});
}

// The contact follows the set of host keys holding it: the first press closes it, the second adds
// a holder silently, the first release leaves one holder, and the last release opens it.
TEST(KeyRouter, TwoHostKeysOnOneBoardKeyReleaseItWhenBothAreUp) {
    KeyRouter router;
    EXPECT_EQ(router.press(SDLK_1, false), std::vector{keyContact(1, true)});
    EXPECT_TRUE(router.press(SDLK_KP_1, false).empty());
    EXPECT_TRUE(router.release(SDLK_1).empty());
    EXPECT_EQ(router.release(SDLK_KP_1), std::vector{keyContact(1, false)});
}

TEST(KeyRouter, CommandsActOnPressOnlyAndLostFocusReleasesEveryHeldKey) {
    KeyRouter router;
    // A command's action carries down as true, and no matching action with false follows when the
    // key is let go.
    const InputAction pause{InputAction::Kind::Command, 0, Button::Left, true, Command::Pause};
    EXPECT_EQ(router.press(SDLK_SPACE, false), std::vector{pause});
    EXPECT_TRUE(router.press(SDLK_SPACE, true).empty()) << "a held Space toggles once";
    EXPECT_TRUE(router.release(SDLK_SPACE).empty());

    // Three holds of both kinds, two keypad keys (3 and 0xE) and a push-button; the actions they
    // return are covered by the tests above.
    router.press(SDLK_3, false);
    router.press(SDLK_e, false);
    router.press(SDLK_RIGHT, false);
    auto released = router.releaseAll();
    // Only the count and the down flags are checked, so the order in which held keys are released
    // is left open.
    ASSERT_EQ(released.size(), 3u);
    for (const auto& action : released) EXPECT_FALSE(action.down);
    EXPECT_TRUE(router.releaseAll().empty());
    // This depends on releaseAll forgetting its holds: were key 3 still recorded as held, the
    // press would return nothing, like the second press of key 7 above.
    EXPECT_EQ(router.press(SDLK_3, false), std::vector{keyContact(3, true)})
        << "a key can be pressed again after the focus came back";
}

TEST(KeyRouter, TheMouseHoldsOneKeyOrButtonAtATimeTogetherWithTheHostKeys) {
    KeyRouter router;
    const InputAction rightDown{InputAction::Kind::ButtonContact, 0, Button::Right, true,
                                Command::Quit};
    const InputAction rightUp{InputAction::Kind::ButtonContact, 0, Button::Right, false,
                              Command::Quit};
    EXPECT_EQ(router.pointerPress(keypad(4)), std::vector{keyContact(4, true)});
    EXPECT_TRUE(router.pointerPress(keypad(4)).empty()) << "held on, no second press";
    EXPECT_TRUE(router.press(SDLK_4, false).empty()) << "the host key joins the mouse's hold";
    // Dragging onto the right button lets key 4 go for the mouse; the host key still holds it.
    EXPECT_EQ(router.pointerPress(button(Button::Right)), std::vector{rightDown});
    // The drag reported only the right button going down, so key 4's release is due here, when its
    // last holder lets go.
    EXPECT_EQ(router.release(SDLK_4), std::vector{keyContact(4, false)});
    EXPECT_EQ(router.pointerRelease(), std::vector{rightUp});
    EXPECT_TRUE(router.pointerRelease().empty());
    // Through the pointer a command binding yields no action, unlike a command's host key, which
    // acts on press.
    EXPECT_TRUE(router.pointerPress(command(Command::Pause)).empty());

    // A hold by the mouse alone, with no host key down, so the release below can come only from
    // the pointer's hold.
    router.pointerPress(keypad(9));
    EXPECT_EQ(router.releaseAll(), std::vector{keyContact(9, false)}) << "lost focus lets go too";
}

}  // namespace
