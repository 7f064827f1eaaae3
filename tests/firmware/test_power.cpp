// Clock gating on the emulated board: the cross-built power_on, power_off and power_status
// run on the emulated CPU against CLKCON, starting from chosen register values.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "harness/harness.h"
#include "power.h"

namespace {

constexpr std::uint32_t kClkconAddress = 0x01D80004;
constexpr std::uint32_t kEveryClockOn = 0x7FF8;  // what system initialisation writes

using emu::harness::Firmware;

class PowerTest : public ::testing::Test {
protected:
    void SetUp() override { firmware.boot(); }

    std::uint32_t run(const char* function, std::uint32_t clkcon, std::uint32_t device) {
        firmware.write32(kClkconAddress, clkcon);
        return firmware.call(function, {device});
    }
    std::uint32_t clkcon() { return firmware.read32(kClkconAddress); }

    Firmware firmware;
};

struct ClockCase {
    const char* function;
    std::uint32_t before;
    std::uint32_t device;
    std::uint32_t after;
};

std::ostream& operator<<(std::ostream& out, const ClockCase& c) {
    return out << c.function << "(" << c.device << ") from CLKCON 0x" << std::hex << c.before
               << " -> 0x" << c.after;
}

class PowerClockTest : public PowerTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(PowerClockTest, ChangesExactlyTheDocumentedClkconBits) {
    const ClockCase& c = GetParam();
    run(c.function, c.before, c.device);
    EXPECT_EQ(clkcon(), c.after) << std::hex << "CLKCON 0x" << clkcon();
}

INSTANTIATE_TEST_SUITE_P(
    PowerOn, PowerClockTest,
    ::testing::Values(
        // A peripheral-bus device brings the BDMA bridge and the I/O ports with it.
        ClockCase{"power_on", 0, LCD, 0x4C0}, ClockCase{"power_on", 0, TIMER, 0x488},
        ClockCase{"power_on", 0, IIS, 0x4480}, ClockCase{"power_on", 0, UART0, 0x580},
        // The I/O ports and the RTC need only the bridge.
        ClockCase{"power_on", 0, RTC, 0x880}, ClockCase{"power_on", 0, GPIO, 0x480},
        // A DMA controller needs nothing else.
        ClockCase{"power_on", 0, ZDMA, 0x10}, ClockCase{"power_on", 0, BDMA, 0x80},
        // Other devices' bits keep their values. (Bits 0 to 2 stop or idle the processor as
        // soon as they are set, so no case starts with them.)
        ClockCase{"power_on", 0x3000, LCD, 0x34C0}, ClockCase{"power_on", 0x2000, ZDMA, 0x2010},
        // Identifiers that are no device leave CLKCON untouched.
        ClockCase{"power_on", 0, 2, 0}, ClockCase{"power_on", 0, 15, 0},
        ClockCase{"power_on", 0x1230, 0, 0x1230}, ClockCase{"power_on", 0x1230, 255, 0x1230}));

INSTANTIATE_TEST_SUITE_P(PowerOff, PowerClockTest,
                         ::testing::Values(
                             // The ports are still on, so the bridge stays.
                             ClockCase{"power_off", 0x4C0, LCD, 0x480},
                             // No peripheral-bus device is left: the bridge goes too.
                             ClockCase{"power_off", 0x180, UART0, 0},
                             ClockCase{"power_off", 0x480, GPIO, 0},
                             // The DMA group clears only its own bit, even with the bus group off.
                             ClockCase{"power_off", 0x4C0, BDMA, 0x440},
                             ClockCase{"power_off", 0x90, ZDMA, 0x80},
                             // Clearing the bridge leaves the DMA controllers' own bits alone.
                             ClockCase{"power_off", 0x190, UART0, 0x10},
                             // Everything on: only the device's own bit goes.
                             ClockCase{"power_off", kEveryClockOn, IIS, 0x3FF8},
                             // Identifiers that are no device are ignored.
                             ClockCase{"power_off", 0x4C0, 2, 0x4C0},
                             ClockCase{"power_off", kEveryClockOn, 15, kEveryClockOn},
                             ClockCase{"power_off", kEveryClockOn, 200, kEveryClockOn}));

TEST_F(PowerTest, StatusReportsTheDeviceBitWithoutChangingIt) {
    EXPECT_EQ(run("power_status", kEveryClockOn, UART0), 1u);
    EXPECT_EQ(run("power_status", kEveryClockOn, IIS), 1u);
    EXPECT_EQ(run("power_status", kEveryClockOn & ~(1u << LCD), LCD), 0u);
    EXPECT_EQ(clkcon(), kEveryClockOn & ~(1u << LCD));
    EXPECT_EQ(run("power_status", 1u << TIMER, TIMER), 1u);
    EXPECT_EQ(run("power_status", 1u << TIMER, ZDMA), 0u);
    // No range check: an identifier that is no device returns that bit of CLKCON (CLKCON has
    // none above bit 14), and 0 from 32 on, where a shift would have no bit to find.
    EXPECT_EQ(run("power_status", kEveryClockOn, 15), 0u);
    EXPECT_EQ(run("power_status", kEveryClockOn, 32), 0u);
    EXPECT_EQ(run("power_status", kEveryClockOn, 255), 0u);
}

TEST_F(PowerTest, StatusAfterSystemInitialisationShowsEveryClockOn) {
    firmware.call("sys_init");
    for (std::uint32_t device = TIMER; device <= IIS; ++device) {
        EXPECT_EQ(firmware.call("power_status", {device}), 1u) << "device " << device;
    }
}

}  // namespace
