// S3C44B0X IIC-bus controller (base 0x01D60000) as bus master: IICCON, IICSTAT, IICADD,
// IICDS, with the devices on the bus attached as IicSlave objects.
//
// A byte (the address after a START, or data) takes 9 SCL periods on the line, SCL being
// MCLK / (16 or 512, IICCON[6]) / (IICCON[3:0] + 1). When it has gone, the controller sets
// the interrupt-pending flag IICCON[4], requests the IIC interrupt (if IICCON[5]) and holds
// SCL low until the firmware clears the flag; clearing it starts what the firmware prepared:
// the next byte, or the STOP written to IICSTAT[5].
// - Master transmit (IICSTAT mode 11): IICDS, then IICSTAT = START: the address byte goes;
//   IICSTAT[0] then reads 0 if a slave acknowledged, 1 if not. Each byte written to IICDS
//   goes out when the flag is cleared, and is acknowledged the same way.
// - Master receive (mode 10): the address byte (bit 0 = 1) goes as above; every clear of
//   the flag then receives a byte into IICDS, acknowledged by the master if IICCON[7].
// - IICSTAT[5] reads 1 (busy) from the START until the STOP has been sent. Writing
//   IICSTAT with [5] set while busy (a new mode and IICDS holding the next address) makes a
//   repeated START when the flag is cleared.
// How unclear documentation was read: the STOP takes effect when the pending flag is
// cleared after IICSTAT[5] is written 0 (the manual's sequence); a byte with no slave
// answering reads 0xFF (the line's pull-up). Not modelled: slave modes (mode 00/01; logged),
// arbitration (one master), clock stretching by slaves, the filter and SDA delay, IICADD's
// use (it only matters in slave mode).
#pragma once

#include <cstdint>
#include <vector>

#include "bus/clock.h"
#include "soc/device.h"
#include "soc/interrupt_line.h"
#include "soc/interrupt_sources.h"

namespace emu::soc {

// A device on the IIC bus, addressed by its 7-bit address.
class IicSlave {
public:
    virtual ~IicSlave() = default;
    virtual std::uint8_t address() const = 0;
    // A START (or repeated START) addressed to this device, for reading or writing.
    virtual void start(bool read) = 0;
    // A byte from the master; returns whether the device acknowledges it.
    virtual bool write(std::uint8_t byte) = 0;
    // The next byte for the master.
    virtual std::uint8_t read() = 0;
    virtual void stop() = 0;
};

class Iic : public Device {
public:
    static constexpr std::uint32_t BASE = 0x01D60000;

    static constexpr std::uint32_t IICCON = 0x0;
    static constexpr std::uint32_t IICSTAT = 0x4;
    static constexpr std::uint32_t IICADD = 0x8;
    static constexpr std::uint32_t IICDS = 0xC;

    // IICCON fields.
    static constexpr std::uint32_t ACK_ENABLE = 1u << 7;
    static constexpr std::uint32_t CLOCK_512 = 1u << 6;  // prescaler 512, else 16
    static constexpr std::uint32_t INTERRUPT_ENABLE = 1u << 5;
    static constexpr std::uint32_t PENDING = 1u << 4;
    static constexpr std::uint32_t CLOCK_VALUE_MASK = 0xF;
    // IICSTAT fields.
    static constexpr unsigned MODE_SHIFT = 6;
    static constexpr std::uint32_t MODE_MASTER_RECEIVE = 2;
    static constexpr std::uint32_t MODE_MASTER_TRANSMIT = 3;
    static constexpr std::uint32_t BUSY = 1u << 5;  // write: 1 START, 0 STOP
    static constexpr std::uint32_t OUTPUT_ENABLE = 1u << 4;
    static constexpr std::uint32_t NO_ACK = 1u << 0;  // last received bit

    Iic(bus::Clock& clock, InterruptInputs& interrupts);

    void reset() override;
    // Saves or restores everything the device holds (its events are the clock's).
    void state(StateArchive& archive) override;

    // Puts a device on the bus (not owned; it must outlive the controller or be detached).
    void attach(IicSlave& slave) { slaves_.push_back(&slave); }
    void detach(IicSlave& slave);
    // MCLK cycles of one byte on the line at the current IICCON.
    bus::Cycles byteCycles() const;

private:
    void writeControl(std::uint32_t value);
    void writeStatus(std::uint32_t value);
    enum class Next { Address, Transmit, Receive, Stop };
    void begin(Next what);
    void finish(Next what);
    IicSlave* find(std::uint8_t address) const;

    bus::Clock& clock_;
    InterruptLine line_;
    bus::Event transfer_;
    Next next_{};  // what the transfer in progress finishes
    std::vector<IicSlave*> slaves_;
    IicSlave* addressed_ = nullptr;
    std::uint32_t iiccon_ = 0;
    std::uint32_t iicstat_ = 0;
    std::uint32_t iicadd_ = 0;
    std::uint32_t iicds_ = 0;
    bool busy_ = false;
    bool stopRequested_ = false;
    bool restartRequested_ = false;
};

}  // namespace emu::soc
