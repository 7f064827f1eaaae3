#include "board/inputs.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "board/assembly.h"
#include "board/outputs.h"
#include "soc/adc.h"
#include "soc/uart.h"

namespace emu::board {

namespace {

// Contact bounce: after the first touch the contact breaks and makes again 1 to
// kMostBouncePairs times before it settles.
constexpr unsigned kMostBouncePairs = 4;

// With bounce, a release comes no earlier than the press has settled (its changes all lie
// within the bounce time): the press's last change, closing the contact, would otherwise come
// after the release and hold the contact closed for good.
double holdThroughBounce(const std::optional<ContactBounce>& bounce, double hold) {
    return bounce ? std::max(hold, bounce->milliseconds / 1000.0) : hold;
}

}  // namespace

Inputs::Inputs(Assembly& hardware, Outputs& outputs, std::optional<ContactBounce> bounce)
    : hardware_(hardware),
      clock_(hardware.clock()),
      outputs_(outputs),
      bounce_(bounce),
      consoleEvent_(clock_, "console input", [this](bus::Cycles) { deliverConsoleInput(); }) {
    if (bounce_) {
        const double ms = bounce_->milliseconds;
        if (!(ms >= 0.0 && ms <= 1000.0))
            throw std::invalid_argument("contact bounce of " + std::to_string(ms) +
                                        " ms (0 to 1000 ms)");
        bounceGenerator_ = bounce_->seed;
    }
}

Inputs::~Inputs() = default;

void Inputs::at(double seconds, std::function<void()> action, std::string_view name) {
    const std::uint64_t id = nextActionId_++;
    auto event = std::make_unique<bus::Event>(
        clock_, std::string(name) + " #" + std::to_string(id),
        [this, id](bus::Cycles) { runTimedAction(id); }, false);
    bus::Event& scheduled = *event;
    timedActions_.emplace(id, TimedAction{std::move(event), std::move(action)});
    scheduled.scheduleAtTime(seconds);
}

void Inputs::runTimedAction(std::uint64_t id) {
    // The event is running: it is dropped later by the run loop, not from inside its own
    // handler.
    const std::function<void()> action = std::move(timedActions_.at(id).action);
    finishedActions_.push_back(id);
    action();
}

void Inputs::dropFinished() {
    for (std::uint64_t id : finishedActions_) timedActions_.erase(id);
    finishedActions_.clear();
    for (std::uint64_t id : finishedContacts_) contacts_.erase(id);
    finishedContacts_.clear();
}

// SplitMix64: a fixed, portable sequence for a seed (the standard library's distributions
// may differ between implementations), as a fraction in [0, 1).
double Inputs::nextBounceFraction() {
    bounceGenerator_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = bounceGenerator_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

void Inputs::scheduleContact(Contact contact, double when) {
    const std::uint64_t id = nextInputId_++;
    std::string name = contact.key < Keypad::kKeys  ? "key " + std::to_string(contact.key)
                       : contact.key == kLeftButton ? std::string("left button")
                                                    : std::string("right button");
    name += contact.bounces ? (contact.closed ? " press" : " release") : " bounce";
    auto event = std::make_unique<bus::Event>(clock_, name + " #" + std::to_string(id),
                                              [this, id](bus::Cycles) { applyContact(id); });
    bus::Event& scheduled = *event;
    contacts_.emplace(id, ScheduledContact{contact, std::move(event)});
    scheduled.scheduleAtTime(when);
}

void Inputs::applyContact(std::uint64_t id) {
    const Contact contact = contacts_.at(id).contact;
    finishedContacts_.push_back(id);  // dropped by the run loop, not from inside its event
    applyContact(contact);
}

void Inputs::applyContact(const Contact& contact) {
    if (contact.bounces) {  // a press or release, not one of its bounces: an event
        if (contact.key < Keypad::kKeys)
            recordKey(contact.key, contact.closed);
        else
            recordButton(contact.key == kLeftButton ? Button::Left : Button::Right, contact.closed);
    }
    if (contact.key < Keypad::kKeys) {
        hardware_.keypad().setContact(contact.key, contact.closed);
    } else {
        hardware_.buttons().setContact(contact.key == kLeftButton ? Button::Left : Button::Right,
                                       contact.closed);
    }
    if (!contact.bounces || !bounce_) return;
    // An even number of changes at random instants within the bounce time, so the contact
    // ends as the press or release left it.
    const double span = bounce_->milliseconds / 1000.0;
    const unsigned changes =
        2 * (1 + static_cast<unsigned>(nextBounceFraction() * kMostBouncePairs));
    std::vector<double> offsets(changes);
    for (double& offset : offsets) offset = span * (1.0 - nextBounceFraction());
    std::sort(offsets.begin(), offsets.end());
    bool level = contact.closed;
    for (double offset : offsets) {
        level = !level;
        scheduleContact({contact.key, level, false, contact.when}, contact.when + offset);
    }
}

void Inputs::pressKey(unsigned key, double when, double hold) {
    if (key >= Keypad::kKeys)
        throw std::out_of_range("keypad key " + std::to_string(key) + " (keys are 0..15)");
    press(key, when, hold);
}

void Inputs::pressButton(Button button, double when, double hold) {
    press(button == Button::Left ? kLeftButton : kRightButton, when, hold);
}

void Inputs::press(unsigned key, double when, double hold) {
    when = std::max(when, clock_.seconds());
    hold = holdThroughBounce(bounce_, hold);
    scheduleContact({key, true, true, when}, when);
    scheduleContact({key, false, true, when + hold}, when + hold);
}

void Inputs::setKeyDown(unsigned key, bool down) {
    applyContact(Contact{key, down, true, clock_.seconds()});
}

void Inputs::setAdcInput(unsigned channel, std::uint32_t level, double when) {
    if (channel >= soc::Adc::kInputs)
        throw std::out_of_range("ADC input " + std::to_string(channel) + " (inputs are 0..7)");
    at(std::max(when, clock_.seconds()),
       [this, channel, level] { hardware_.adc().setInput(channel, level); });
}

void Inputs::setButtonDown(Button button, bool down) {
    applyContact(
        Contact{button == Button::Left ? kLeftButton : kRightButton, down, true, clock_.seconds()});
}

void Inputs::recordKey(unsigned key, bool down) {
    outputs_.record("key",
                    std::string(1, "0123456789ABCDEF"[key & 0xF]) + (down ? " down" : " up"));
}

void Inputs::recordButton(Button button, bool down) {
    outputs_.record("button", std::string(button == Button::Left ? "left" : "right") +
                                  (down ? " down" : " up"));
}

void Inputs::consoleInput(std::string_view bytes, double when) {
    if (bytes.empty()) return;
    if (!consoleQueue_.empty() && consoleQueue_.back().earliest >= when)
        consoleQueue_.back().bytes.append(bytes);  // no byte of it may come any earlier
    else
        consoleQueue_.push_back({when, std::string(bytes)});
    if (!consoleDelivering_) {
        consoleDelivering_ = true;
        consoleEvent_.scheduleAtTime(consoleQueue_.front().earliest);
    }
}

void Inputs::deliverConsoleInput() {
    // One character now, the next one a character time later (or at its own time). The
    // sender holds a character back while the receiver is off or full, as a terminal with
    // hardware flow control would, and offers it again ten character times later.
    const bus::Cycles characterTime = std::max<bus::Cycles>(1, hardware_.uart0().characterTime());
    const auto byte = static_cast<std::uint8_t>(consoleQueue_.front().bytes[consoleNext_]);
    if (!hardware_.uart0().readyToReceive() || !hardware_.uart0().receive(byte)) {
        consoleEvent_.scheduleAtTime(clock_.secondsAt(clock_.now() + 10 * characterTime));
        return;
    }
    if (++consoleNext_ >= consoleQueue_.front().bytes.size()) {
        consoleQueue_.pop_front();
        consoleNext_ = 0;
    }
    if (consoleQueue_.empty()) {
        consoleDelivering_ = false;
        return;
    }
    const double lineFree = clock_.secondsAt(clock_.now() + characterTime);
    consoleEvent_.scheduleAtTime(std::max(lineFree, consoleQueue_.front().earliest));
}

void Inputs::generatorState(StateArchive& archive) {
    archive.field("bounceGenerator", bounceGenerator_);
}

void Inputs::pendingState(StateArchive& archive) {
    std::uint64_t count = consoleQueue_.size();
    archive.field("consoleQueue", count);
    consoleQueue_.resize(static_cast<std::size_t>(count));
    for (PendingInput& input : consoleQueue_) {
        archive.field("earliest", input.earliest);
        archive.text("bytes", input.bytes);
    }
    archive.field("consoleNext", consoleNext_);
    archive.field("consoleDelivering", consoleDelivering_);

    // The contacts still to come, each with its event (scheduled by the clock below).
    archive.field("nextInputId", nextInputId_);
    count = contacts_.size();
    archive.field("contacts", count);
    std::vector<std::pair<std::uint64_t, Contact>> contacts;
    for (const auto& [id, scheduled] : contacts_) contacts.emplace_back(id, scheduled.contact);
    contacts.resize(static_cast<std::size_t>(count));
    for (auto& [id, contact] : contacts) {
        archive.field("id", id);
        archive.field("contact", contact);
    }
    if (archive.restoring()) {
        contacts_.clear();
        const std::uint64_t next = nextInputId_;
        for (const auto& [id, contact] : contacts) {
            nextInputId_ = id;
            scheduleContact(contact, 0.0);  // its due time comes with the clock's state
        }
        nextInputId_ = next;
    }
}

}  // namespace emu::board
