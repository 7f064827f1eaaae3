// The board's one listener mechanism: a Signal calls every connected function, in the order
// they were connected, each time it is emitted; connect() returns a Subscription that
// disconnects its function when it is destroyed (or reset), so that whoever listens decides
// how long it listens and nobody has to keep an id.
//
// A listener may connect or disconnect listeners (itself included) while the signal is
// emitted: one connected during an emission is first called at the next one, one
// disconnected is not called again. A Subscription may outlive its Signal (it then does
// nothing). Emitting costs one indirect call per listener and nothing when there is none;
// signals are emitted per character or per event, never per instruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace emu::board {

class Subscription {
public:
    Subscription() = default;
    ~Subscription() { reset(); }
    Subscription(Subscription&& other) noexcept
        : owner_(std::move(other.owner_)), id_(std::exchange(other.id_, 0)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            owner_ = std::move(other.owner_);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Disconnects now (nothing when already disconnected).
    void reset() {
        if (const std::shared_ptr<Disconnect> owner = owner_.lock()) (*owner)(id_);
        owner_.reset();
        id_ = 0;
    }
    bool connected() const { return !owner_.expired(); }

    // What a Signal gives its subscriptions: disconnects the listener of an id.
    using Disconnect = std::function<void(std::uint64_t id)>;
    Subscription(const std::shared_ptr<Disconnect>& owner, std::uint64_t id)
        : owner_(owner), id_(id) {}

private:
    std::weak_ptr<Disconnect> owner_;
    std::uint64_t id_ = 0;
};

template <typename... Args>
class Signal {
public:
    using Listener = std::function<void(Args...)>;

    Signal()
        : disconnect_(std::make_shared<Subscription::Disconnect>(
              [this](std::uint64_t id) { disconnect(id); })) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] Subscription connect(Listener listener) {
        const std::uint64_t id = nextId_++;
        listeners_.push_back(std::make_unique<Entry>(Entry{id, std::move(listener), true}));
        return Subscription(disconnect_, id);
    }

    bool empty() const { return listeners_.empty(); }

    // A listener's exception goes on to the emitter; the listeners after it are not called
    // this time, and the signal stays as usable as before.
    void operator()(Args... args) {
        if (listeners_.empty()) return;
        const Emission emission(*this);
        // By index and up to the count at the start: listeners may connect others meanwhile
        // (each entry lives on the heap, so a growing vector does not move a running one).
        const std::size_t count = listeners_.size();
        for (std::size_t i = 0; i < count; ++i) {
            Entry& entry = *listeners_[i];
            if (entry.active) entry.listener(args...);
        }
    }

private:
    // Marks an emission in progress; at the end of the outermost one (however it ends),
    // drops the listeners disconnected meanwhile.
    struct Emission {
        explicit Emission(Signal& signal) : signal_(signal) { ++signal_.emitting_; }
        ~Emission() {
            if (--signal_.emitting_ == 0 && signal_.pruning_) signal_.prune();
        }
        Emission(const Emission&) = delete;
        Emission& operator=(const Emission&) = delete;
        Signal& signal_;
    };

    struct Entry {
        std::uint64_t id;
        Listener listener;
        bool active;
    };

    void disconnect(std::uint64_t id) {
        for (const std::unique_ptr<Entry>& entry : listeners_) {
            if (entry->id != id) continue;
            entry->active = false;
            pruning_ = true;
            if (emitting_ == 0) prune();
            return;
        }
    }

    void prune() {
        std::erase_if(listeners_,
                      [](const std::unique_ptr<Entry>& entry) { return !entry->active; });
        pruning_ = false;
    }

    std::vector<std::unique_ptr<Entry>> listeners_;
    std::uint64_t nextId_ = 1;
    unsigned emitting_ = 0;
    bool pruning_ = false;
    // Owned here and watched by the subscriptions, which thereby know whether the signal
    // still exists.
    std::shared_ptr<Subscription::Disconnect> disconnect_;
};

}  // namespace emu::board
