// The board's listener mechanism: order of calls, subscriptions that end their listening
// when they go, listeners that connect or disconnect others while the signal is emitted, and
// one that throws.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "board/signal.h"

namespace {

using emu::board::Signal;
using emu::board::Subscription;

TEST(Signal, ListenersHearEachEmissionInTheOrderTheyConnectedUntilTheirSubscriptionGoes) {
    Signal<char> signal;
    std::string heard;
    Subscription first = signal.connect([&](char c) { heard += std::string("1") + c; });
    std::optional<Subscription> second =
        signal.connect([&](char c) { heard += std::string("2") + c; });
    signal('a');
    second.reset();  // destroyed: disconnected
    signal('b');
    Subscription moved = std::move(first);  // the move keeps the listener connected
    signal('c');
    moved.reset();
    signal('d');
    EXPECT_EQ(heard, "1a2a1b1c");
    EXPECT_TRUE(signal.empty());
}

TEST(Signal, ListenersMayConnectAndDisconnectWhileTheSignalIsEmitted) {
    Signal<int> signal;
    std::string heard;
    Subscription late;
    Subscription other;
    Subscription self;
    self = signal.connect([&](int n) {
        heard += "s" + std::to_string(n);
        self.reset();   // only the first emission
        other.reset();  // not called in this emission any more
        late = signal.connect([&](int m) { heard += "l" + std::to_string(m); });
    });
    other = signal.connect([&](int n) { heard += "o" + std::to_string(n); });
    signal(1);  // the listener connected now is first called at the next emission
    signal(2);
    EXPECT_EQ(heard, "s1l2");
}

TEST(Signal, AListenerThatThrowsLeavesTheSignalWorking) {
    Signal<int> signal;
    std::string heard;
    Subscription thrower = signal.connect([&](int n) {
        heard += "t" + std::to_string(n);
        if (n == 1) throw std::runtime_error("listener failed");
    });
    Subscription after = signal.connect([&](int n) { heard += "a" + std::to_string(n); });
    EXPECT_THROW(signal(1), std::runtime_error);  // the listener after it is not called
    thrower.reset();                              // disconnects at once: no emission is open
    signal(2);
    EXPECT_EQ(heard, "t1a2");
    after.reset();
    EXPECT_TRUE(signal.empty());
}

TEST(Signal, ASubscriptionMayOutliveItsSignal) {
    Subscription kept;
    {
        Signal<> signal;
        kept = signal.connect([] {});
        EXPECT_TRUE(kept.connected());
    }
    EXPECT_FALSE(kept.connected());
    kept.reset();  // nothing left to disconnect: no effect
}

}  // namespace
