// What is done to the board from outside, at chosen board times: keys and push-buttons
// pressed and released (with contact bounce when asked), characters typed at the console,
// A/D converter input levels, and any other action scheduled at a board time. Each is an
// event on the board's clock, kept as plain data where a snapshot must keep it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/push_buttons.h"
#include "bus/clock.h"
#include "common/state_archive.h"

namespace emu::board {

class Assembly;
class Outputs;

// Contact bounce of the keys and buttons: after each press and each release the contact
// breaks and makes again at random instants within `milliseconds`, then stays. The instants
// come from a generator seeded with `seed`, so the same inputs bounce the same way every run.
struct ContactBounce {
    // A typical tactile switch settles within 5 ms (the figure its makers give).
    static constexpr double kTypicalMilliseconds = 5.0;
    double milliseconds = kTypicalMilliseconds;
    std::uint64_t seed = 1;
};

class Inputs {
public:
    // Presses and releases are recorded in `outputs`' device history ("key", "button").
    Inputs(Assembly& hardware, Outputs& outputs, std::optional<ContactBounce> bounce);
    ~Inputs();
    Inputs(const Inputs&) = delete;
    Inputs& operator=(const Inputs&) = delete;

    // Runs `action` at board time `seconds` (now if that has passed), as an event named
    // `name` on the board's clock.
    void at(double seconds, std::function<void()> action, std::string_view name = "action");

    void pressKey(unsigned key, double at, double hold);
    void pressButton(Button button, double at, double hold);
    // A contact closes or opens now (bouncing as scripted presses do under contactBounce).
    void setKeyDown(unsigned key, bool down);
    void setButtonDown(Button button, bool down);
    // A/D converter input `channel` (0-7) at `level` (0-1023) from board time `at` on.
    void setAdcInput(unsigned channel, std::uint32_t level, double at);
    // UART0 receives `bytes` from board time `at` on, one character time after another. A
    // character is held back while the receiver is off or full (flow control), never lost.
    void consoleInput(std::string_view bytes, double at);

    // Drops the events that have run (not from inside their own handlers): between the
    // run loop's steps and before a snapshot.
    void dropFinished();

    // The bounce generator; the console input and contacts still to come (two pieces of a
    // snapshot, which interleaves them with the other parts' fields). The actions given to
    // at() are not part of it: they belong to whoever set them.
    void generatorState(StateArchive& archive);
    void pendingState(StateArchive& archive);

private:
    struct TimedAction {
        std::unique_ptr<bus::Event> event;
        std::function<void()> action;
    };
    // A scripted change of a key's or button's contact: plain data, so that a snapshot can
    // keep the ones still to come.
    static constexpr unsigned kLeftButton = 16;  // `key` values beyond the keypad's 0..15
    static constexpr unsigned kRightButton = 17;
    struct Contact {
        unsigned key;
        bool closed;
        bool bounces;  // a press or release that bounces (when bouncing is on), not a bounce
        double when;   // the press or release the bounce belongs to
    };
    struct ScheduledContact {
        Contact contact;
        std::unique_ptr<bus::Event> event;
    };
    // Console input still to deliver: runs of bytes, each with the board time before which
    // none of it may arrive (a byte of input costs a byte here).
    struct PendingInput {
        double earliest;
        std::string bytes;
    };

    void runTimedAction(std::uint64_t id);
    void deliverConsoleInput();
    double nextBounceFraction();
    // The "key" and "button" events: a person's press or release (bounces are not listed).
    void recordKey(unsigned key, bool down);
    void recordButton(Button button, bool down);
    void press(unsigned key, double when, double hold);
    void scheduleContact(Contact contact, double when);
    void applyContact(std::uint64_t id);
    void applyContact(const Contact& contact);

    Assembly& hardware_;
    bus::Clock& clock_;
    Outputs& outputs_;
    std::optional<ContactBounce> bounce_;
    std::uint64_t bounceGenerator_ = 0;  // state of the contact-bounce generator

    std::map<std::uint64_t, TimedAction> timedActions_;  // one-shot events, by id
    std::vector<std::uint64_t> finishedActions_;         // run, to be dropped
    std::uint64_t nextActionId_ = 1;

    std::map<std::uint64_t, ScheduledContact> contacts_;  // by id
    std::vector<std::uint64_t> finishedContacts_;
    std::uint64_t nextInputId_ = 1;

    std::deque<PendingInput> consoleQueue_;
    std::size_t consoleNext_ = 0;  // into consoleQueue_.front().bytes
    bool consoleDelivering_ = false;
    bus::Event consoleEvent_;  // the next character's delivery
};

}  // namespace emu::board
