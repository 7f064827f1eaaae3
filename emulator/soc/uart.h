// S3C44B0X UART0/UART1 (base 0x01D00000, UART1 at +0x4000): ULCON, UCON, UFCON, UMCON,
// UTRSTAT, UERSTAT, UFSTAT, UMSTAT, UTXH, URXH, UBRDIV.
//
// Transmission is paced in board time: a character takes (start + data + parity + stop)
// bit times of 16 x (UBRDIV + 1) MCLK cycles (10 bits for 8N1), measured from the moment it
// enters the transmit shifter, and onTransmit is called when its stop bit has gone. The
// shifter takes the next character from the FIFO (or the holding register without FIFOs)
// as soon as it is free, so 16 characters wait in the FIFO besides the one on the line.
// Reception: receive() puts a character into the receive FIFO (holding register without
// FIFOs) now; when full, the character is lost and UERSTAT's overrun bit is set.
//
// How unclear documentation was read:
// - UFSTAT: [3:0] receive count, [7:4] transmit count, [8] receive FIFO full, [9] transmit
//   FIFO full. A full FIFO's count field reads 0 (16 does not fit) and its full bit is set.
//   Without FIFOs, the holding registers show as count 0/1 with the full bit set at 1.
// - UERSTAT clears when read. UFCON's FIFO-reset bits act at once and read back 0.
// - Interrupts (UCON mode 01): receive while the receive count is at or above the trigger
//   level (4/8/12/16) or, with the receive time-out enabled, while anything is waiting
//   (the time-out's delay is not modelled); without FIFOs while a character is waiting.
//   Transmit while the transmit count is at or below its trigger (0/4/8/12); without FIFOs
//   while the holding register is empty. UCON bits 8/9 select level requests (held while
//   the condition lasts) or pulses (raised when it becomes true). Overruns request UERR01
//   when UCON[6] is set.
// - Loop-back (UCON[5]) feeds transmitted characters to the receiver instead of the line.
// - Byte registers UTXH/URXH answer at +0x20/+0x24 and at their big-endian byte addresses
//   +0x23/+0x27.
// Not modelled: break, parity/frame errors, infra-red mode, modem lines (UMSTAT reads CTS
// active), BDMA modes (UCON modes 10/11 move nothing).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "bus/clock.h"
#include "soc/device.h"
#include "soc/interrupt_line.h"
#include "soc/interrupt_sources.h"

namespace emu::soc {

class Uart : public Device {
public:
    static constexpr std::uint32_t BASE = 0x01D00000;
    static constexpr std::uint32_t UART1_OFFSET = 0x4000;

    static constexpr std::uint32_t ULCON = 0x00;
    static constexpr std::uint32_t UCON = 0x04;
    static constexpr std::uint32_t UFCON = 0x08;
    static constexpr std::uint32_t UMCON = 0x0C;
    static constexpr std::uint32_t UTRSTAT = 0x10;
    static constexpr std::uint32_t UERSTAT = 0x14;
    static constexpr std::uint32_t UFSTAT = 0x18;
    static constexpr std::uint32_t UMSTAT = 0x1C;
    static constexpr std::uint32_t UTXH = 0x20;
    static constexpr std::uint32_t URXH = 0x24;
    static constexpr std::uint32_t UBRDIV = 0x28;
    static constexpr std::uint32_t UTXH_BIG_ENDIAN = 0x23;
    static constexpr std::uint32_t URXH_BIG_ENDIAN = 0x27;

    // ULCON fields.
    static constexpr std::uint32_t WORD_LENGTH_MASK = 0x3;  // 5..8 data bits
    static constexpr std::uint32_t TWO_STOP_BITS = 1u << 2;
    static constexpr std::uint32_t PARITY_ENABLE = 1u << 5;  // parity 1xx
    static constexpr std::uint32_t INFRARED = 1u << 6;
    // UCON fields.
    static constexpr std::uint32_t RX_MODE_MASK = 0x3;
    static constexpr unsigned TX_MODE_SHIFT = 2;
    static constexpr std::uint32_t MODE_INTERRUPT_OR_POLLING = 0x1;
    static constexpr std::uint32_t SEND_BREAK = 1u << 4;
    static constexpr std::uint32_t LOOPBACK = 1u << 5;
    static constexpr std::uint32_t RX_ERROR_INTERRUPT = 1u << 6;
    static constexpr std::uint32_t RX_TIMEOUT = 1u << 7;
    static constexpr std::uint32_t RX_INTERRUPT_LEVEL = 1u << 8;
    static constexpr std::uint32_t TX_INTERRUPT_LEVEL = 1u << 9;
    // UFCON fields.
    static constexpr std::uint32_t FIFO_ENABLE = 1u << 0;
    static constexpr std::uint32_t RX_FIFO_RESET = 1u << 1;
    static constexpr std::uint32_t TX_FIFO_RESET = 1u << 2;
    static constexpr unsigned RX_TRIGGER_SHIFT = 4;
    static constexpr unsigned TX_TRIGGER_SHIFT = 6;
    // UTRSTAT bits.
    static constexpr std::uint32_t RX_READY = 1u << 0;
    static constexpr std::uint32_t TX_BUFFER_EMPTY = 1u << 1;
    static constexpr std::uint32_t TX_EMPTY = 1u << 2;
    // UERSTAT bits.
    static constexpr std::uint32_t OVERRUN_ERROR = 1u << 0;
    // UFSTAT fields.
    static constexpr std::uint32_t RX_COUNT_MASK = 0xF;
    static constexpr unsigned TX_COUNT_SHIFT = 4;
    static constexpr std::uint32_t RX_FIFO_FULL = 1u << 8;
    static constexpr std::uint32_t TX_FIFO_FULL = 1u << 9;
    // UMSTAT bits.
    static constexpr std::uint32_t CTS = 1u << 0;

    static constexpr unsigned FIFO_DEPTH = 16;

    Uart(bus::Clock& clock, InterruptInputs& interrupts, unsigned index);

    void reset() override;
    // Saves or restores everything the device holds (its events are the clock's).
    void state(StateArchive& archive) override;
    std::uint32_t read(std::uint32_t offset, unsigned size) override;
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;

    // Called when a character has left the transmitter.
    void onTransmit(std::function<void(std::uint8_t)> listener) {
        transmitListener_ = std::move(listener);
    }
    // A character arrives now. False: the receiver is off or full and the character is lost.
    bool receive(std::uint8_t character);
    // Whether a character arriving now would be kept: the receiver is on and has room. A
    // sender with flow control asks this first instead of losing the character.
    bool readyToReceive() const;

    // One character frame at the programmed format and divisor, in MCLK cycles.
    bus::Cycles characterTime() const;
    unsigned index() const { return index_; }

private:
    unsigned capacity() const { return (ufcon_ & FIFO_ENABLE) != 0 ? FIFO_DEPTH : 1; }
    bool transmitterEnabled() const;
    void startNextCharacter(bus::Cycles at);
    void finishCharacter(bus::Cycles due);
    std::uint32_t fifoStatus() const;
    void update();

    bus::Clock& clock_;
    unsigned index_;
    InterruptLine rxLine_;
    InterruptLine txLine_;
    InterruptLine errorLine_;  // UERR01, shared by both UARTs
    bus::Event txDone_;
    std::uint32_t ulcon_ = 0;
    std::uint32_t ucon_ = 0;
    std::uint32_t ufcon_ = 0;
    std::uint32_t umcon_ = 0;
    std::uint32_t uerstat_ = 0;
    std::uint32_t ubrdiv_ = 0;
    std::deque<std::uint8_t> txFifo_;
    std::deque<std::uint8_t> rxFifo_;
    bool shifting_ = false;
    std::uint8_t shifter_ = 0;
    bool rxRequest_ = false;
    bool txRequest_ = false;
    std::function<void(std::uint8_t)> transmitListener_;
};

}  // namespace emu::soc
