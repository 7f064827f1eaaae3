// The IIC controller as bus master, programmed as firmware does (start, wait for the
// pending flag, next byte, clear the flag, stop), with a small serial EEPROM on the bus as
// the device: a write of a word address and data, a random read with a repeated START,
// a sequential read, no device answering, and the byte timing on the line.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "soc/iic.h"
#include "soc/interrupt_controller.h"

namespace emu::soc {
namespace {

using IC = InterruptController;

// A 256-byte serial EEPROM of the 24C02 kind at address 0x50: after a write START the first
// byte sets the word address, later bytes are stored there and move it on; a read returns
// the bytes from the word address on.
class TestEeprom : public IicSlave {
public:
    std::uint8_t address() const override { return 0x50; }
    void start(bool read) override {
        addressSet_ = read;
        log.push_back(read ? "start read" : "start write");
    }
    bool write(std::uint8_t byte) override {
        if (!addressSet_) {
            pointer_ = byte;
            addressSet_ = true;
        } else {
            memory[pointer_++] = byte;
        }
        return true;
    }
    std::uint8_t read() override { return memory[pointer_++]; }
    void stop() override { log.emplace_back("stop"); }

    std::array<std::uint8_t, 256> memory{};
    std::vector<std::string> log;

private:
    bool addressSet_ = false;
    std::uint8_t pointer_ = 0;
};

class IicTest : public ::testing::Test {
protected:
    IicTest() {
        iic.attach(eeprom);
        iic.write(Iic::IICCON, Iic::ACK_ENABLE | Iic::INTERRUPT_ENABLE | 0xF, 4);  // /16/16
        iic.write(Iic::IICSTAT, Iic::OUTPUT_ENABLE, 4);
    }

    // Runs until the pending flag is set; returns the cycles it took.
    bus::Cycles waitPending() {
        const bus::Cycles start = clock.now();
        for (int i = 0; i < 100000 && (iic.read(Iic::IICCON, 4) & Iic::PENDING) == 0; ++i)
            clock.advanceBy(16);
        EXPECT_NE(iic.read(Iic::IICCON, 4) & Iic::PENDING, 0u) << "no pending flag";
        return clock.now() - start;
    }
    void clearPending() { iic.write(Iic::IICCON, iic.read(Iic::IICCON, 4) & ~Iic::PENDING, 4); }
    bool acknowledged() { return (iic.read(Iic::IICSTAT, 4) & Iic::NO_ACK) == 0; }
    void start(std::uint32_t mode, std::uint8_t addressByte) {
        iic.write(Iic::IICDS, addressByte, 4);
        iic.write(Iic::IICSTAT, (mode << Iic::MODE_SHIFT) | Iic::BUSY | Iic::OUTPUT_ENABLE, 4);
    }
    void stop(std::uint32_t mode) {
        iic.write(Iic::IICSTAT, (mode << Iic::MODE_SHIFT) | Iic::OUTPUT_ENABLE, 4);
        clearPending();
        clock.advanceBy(iic.byteCycles());
    }

    bus::Clock clock{64'000'000};
    IC intc{clock};
    Iic iic{clock, intc};
    TestEeprom eeprom;
};

TEST_F(IicTest, WritesThenReadsBackTheEepromWithARepeatedStart) {
    // Write 0x11 0x22 0x33 at word address 0x40.
    start(Iic::MODE_MASTER_TRANSMIT, 0xA0);
    EXPECT_NE(iic.read(Iic::IICSTAT, 4) & Iic::BUSY, 0u);
    const bus::Cycles byte = waitPending();
    EXPECT_NEAR(static_cast<double>(byte), 9.0 * 16 * 16, 16.0) << "nine SCL periods";
    EXPECT_TRUE(acknowledged());
    EXPECT_NE(intc.read(IC::INTPND, 4) & (1u << irq::IIC), 0u);
    for (std::uint32_t data : {0x40u, 0x11u, 0x22u, 0x33u}) {
        iic.write(Iic::IICDS, data, 4);
        clearPending();
        EXPECT_EQ(iic.read(Iic::IICCON, 4) & Iic::PENDING, 0u) << "SCL released";
        waitPending();
        EXPECT_TRUE(acknowledged());
    }
    stop(Iic::MODE_MASTER_TRANSMIT);
    EXPECT_EQ(iic.read(Iic::IICSTAT, 4) & Iic::BUSY, 0u);
    EXPECT_EQ(eeprom.memory[0x40], 0x11);
    EXPECT_EQ(eeprom.memory[0x42], 0x33);

    // Random read: the word address written, then a repeated START for reading.
    start(Iic::MODE_MASTER_TRANSMIT, 0xA0);
    waitPending();
    iic.write(Iic::IICDS, 0x41, 4);
    clearPending();
    waitPending();
    start(Iic::MODE_MASTER_RECEIVE, 0xA1);
    clearPending();
    waitPending();
    EXPECT_TRUE(acknowledged()) << "address byte for reading";
    std::vector<std::uint32_t> read;
    for (int i = 0; i < 2; ++i) {
        if (i == 1) iic.write(Iic::IICCON, iic.read(Iic::IICCON, 4) & ~Iic::ACK_ENABLE, 4);
        clearPending();
        waitPending();
        read.push_back(iic.read(Iic::IICDS, 4));
    }
    EXPECT_EQ(read, (std::vector<std::uint32_t>{0x22, 0x33}));
    EXPECT_FALSE(acknowledged()) << "the master leaves the last byte unacknowledged";
    stop(Iic::MODE_MASTER_RECEIVE);
    EXPECT_EQ(eeprom.log, (std::vector<std::string>{"start write", "stop", "start write", "stop",
                                                    "start read", "stop"}));
}

TEST_F(IicTest, NobodyAnswersAnotherAddress) {
    start(Iic::MODE_MASTER_TRANSMIT, 0x90);
    waitPending();
    EXPECT_FALSE(acknowledged());
    stop(Iic::MODE_MASTER_TRANSMIT);
    EXPECT_EQ(iic.read(Iic::IICSTAT, 4) & Iic::BUSY, 0u);
    EXPECT_TRUE(eeprom.log.empty());
}

}  // namespace
}  // namespace emu::soc
