/*
 * Models transmission as a queue feeding a one-character shifter, and reception as a queue that
 * register reads empty. Register writes, arriving characters and the end-of-character event change
 * this state and then call update(), which works out both interrupt requests afresh. Transmission
 * keeps itself going: a finished character starts the next one while the transmitter is on and the
 * queue holds something. Without FIFOs the same queues act as holding registers with a capacity of
 * one.
 */
#include "soc/uart.h"

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

namespace emu::soc {

namespace {
constexpr unsigned BIT_CLOCKS = 16;  // baud clock = MCLK / (16 x (UBRDIV + 1))
constexpr std::uint32_t UBRDIV_MASK = 0xFFFF;
// Both tables are indexed by two-bit UFCON fields. With UFCON = 0x91, bits 5..4 are 1 and select 8
// for receive; bits 7..6 are 2 and select 8 for transmit.
constexpr std::array<unsigned, 4> RX_TRIGGER = {4, 8, 12, 16};
constexpr std::array<unsigned, 4> TX_TRIGGER = {0, 4, 8, 12};
}  // namespace

Uart::Uart(bus::Clock& clock, InterruptInputs& interrupts, unsigned index)
    : Device(index == 0 ? "UART0" : "UART1", 0x2C),
      clock_(clock),
      index_(index),
      rxLine_(interrupts, index == 0 ? irq::URXD0 : irq::URXD1),
      txLine_(interrupts, index == 0 ? irq::UTXD0 : irq::UTXD1),
      errorLine_(interrupts, irq::UERR01),
      txDone_(clock, std::string(name()) + " transmit",
              [this](bus::Cycles due) { finishCharacter(due); }) {
    if (index > 1) throw std::invalid_argument("no UART" + std::to_string(index) + " (0 or 1)");
    const std::string n = std::to_string(index);
    // Every write may change the interrupt requests. The status registers change only when a
    // character is sent or received (events) or written; UERSTAT and URXH have read side
    // effects.
    const auto requests = [this](std::uint32_t) { update(); };
    setRegisters({
        {.name = "ULCON" + n,
         .offset = ULCON,
         .writable = 0x7F,
         .unimplemented = INFRARED,
         .value = &ulcon_,
         .write = requests,
         .steady = true},
        {.name = "UCON" + n,
         .offset = UCON,
         .writable = 0x3FF,
         .unimplemented = SEND_BREAK,
         .value = &ucon_,
         .write =
             [this](std::uint32_t) {
                 // Characters can queue up while the transmit mode is 0. No completion event is
                 // pending then, so switching the transmitter on has to start the first one here.
                 startNextCharacter(clock_.now());
                 update();
             },
         .steady = true},
        // The FIFO-reset bits act at once and read back 0.
        {.name = "UFCON" + n,
         .offset = UFCON,
         .writable = 0xFF & ~(RX_FIFO_RESET | TX_FIFO_RESET),
         .value = &ufcon_,
         .write =
             [this](std::uint32_t value) {
                 // The reset bits are tested in the written value because they are masked out of
                 // ufcon_. Clearing the transmit queue does not stop the character already in the
                 // shifter. Switching the FIFOs off cuts the capacity from 16 to 1, and the loops
                 // below then drop the newest characters and keep the oldest.
                 if ((value & RX_FIFO_RESET) != 0) rxFifo_.clear();
                 if ((value & TX_FIFO_RESET) != 0) txFifo_.clear();
                 while (rxFifo_.size() > capacity()) rxFifo_.pop_back();
                 while (txFifo_.size() > capacity()) txFifo_.pop_back();
                 update();
             },
         .steady = true},
        {.name = "UMCON" + n,
         .offset = UMCON,
         .writable = 0x11,
         .unimplemented = 0x11,  // the modem lines
         .value = &umcon_,
         .write = requests,
         .steady = true},
        {.name = "UTRSTAT" + n,
         .offset = UTRSTAT,
         .reset = TX_BUFFER_EMPTY | TX_EMPTY,
         .access = Access::ReadOnly,
         .read =
             [this] {
                 // A character written to an idle, enabled transmitter moves to the shifter at
                 // once, so with nothing received this reads 0x2 while it is on the line and 0x6
                 // once it has gone.
                 std::uint32_t status = 0;
                 if (!rxFifo_.empty()) status |= RX_READY;
                 if (txFifo_.empty()) status |= TX_BUFFER_EMPTY;
                 if (txFifo_.empty() && !shifting_) status |= TX_EMPTY;
                 return status;
             },
         .steady = true},
        {.name = "UERSTAT" + n,
         .offset = UERSTAT,
         .access = Access::ReadOnly,
         .read = [this] { return std::exchange(uerstat_, 0u); },
         .peek = [this] { return uerstat_; }},
        {.name = "UFSTAT" + n,
         .offset = UFSTAT,
         .access = Access::ReadOnly,
         .read = [this] { return fifoStatus(); },
         .steady = true},
        {.name = "UMSTAT" + n,
         .offset = UMSTAT,
         .reset = CTS,
         .access = Access::ReadOnly,
         .read = [] { return CTS; },
         .steady = true},
        {.name = "UTXH" + n,
         .offset = UTXH,
         .width = 8,
         .writable = 0xFF,
         .access = Access::WriteOnly,
         .write =
             [this](std::uint32_t value) {
                 if (txFifo_.size() >= capacity()) {
                     logOnce(UTXH, "write to a full transmit FIFO (character lost)");
                 } else {
                     txFifo_.push_back(static_cast<std::uint8_t>(value));
                     // Does nothing while another character is on the line; finishCharacter() then
                     // picks this one up in its turn.
                     startNextCharacter(clock_.now());
                 }
                 update();
             }},
        {.name = "URXH" + n,
         .offset = URXH,
         .width = 8,
         .access = Access::ReadOnly,
         .read = [this]() -> std::uint32_t {
             if (rxFifo_.empty()) return 0;
             const std::uint8_t character = rxFifo_.front();
             rxFifo_.pop_front();
             // Removing a character can take the count below the trigger, so a level request may
             // have to be withdrawn. The peek below returns the same character without removing
             // it.
             update();
             return character;
         },
         .peek = [this]() -> std::uint32_t { return rxFifo_.empty() ? 0 : rxFifo_.front(); }},
        {.name = "UBRDIV" + n,
         .offset = UBRDIV,
         .writable = UBRDIV_MASK,
         .value = &ubrdiv_,
         .write = requests},
    });
    reset();
}

// The transmit listener survives a reset. The pending completion has to be cancelled, or it would
// still deliver the old shifter contents. With ucon_ at 0 both modes are off, so the final
// update() leaves the lines low.
void Uart::reset() {
    ulcon_ = ucon_ = ufcon_ = umcon_ = uerstat_ = ubrdiv_ = 0;
    txFifo_.clear();
    rxFifo_.clear();
    shifting_ = false;
    txDone_.cancel();
    rxRequest_ = txRequest_ = false;
    rxLine_.set(false);
    txLine_.set(false);
    update();
}

// For 8N1 with UBRDIV = 25: (1 + 8 + 0 + 1) bits x 16 x 26 = 4160 cycles.
bus::Cycles Uart::characterTime() const {
    const bus::Cycles dataBits = 5 + (ulcon_ & WORD_LENGTH_MASK);
    const bus::Cycles parityBits = (ulcon_ & PARITY_ENABLE) != 0 ? 1 : 0;
    const bus::Cycles stopBits = (ulcon_ & TWO_STOP_BITS) != 0 ? 2 : 1;
    const bus::Cycles bitTime = BIT_CLOCKS * (bus::Cycles{ubrdiv_} + 1);
    return (1 + dataBits + parityBits + stopBits) * bitTime;
}

bool Uart::transmitterEnabled() const {
    return ((ucon_ >> TX_MODE_SHIFT) & RX_MODE_MASK) != 0;
}

// Can be called whenever something may have become sendable, since it returns at once if the
// shifter is busy, the queue is empty or the transmitter is off. The duration is fixed here, so
// ULCON or UBRDIV writes during a character affect only the next one.
void Uart::startNextCharacter(bus::Cycles at) {
    if (shifting_ || txFifo_.empty() || !transmitterEnabled()) return;
    shifter_ = txFifo_.front();
    txFifo_.pop_front();
    shifting_ = true;
    const bus::Cycles due = at + characterTime();
    txDone_.schedule(due);
}

void Uart::finishCharacter(bus::Cycles due) {
    shifting_ = false;
    const std::uint8_t character = shifter_;
    // The finished character is copied first because this call may overwrite shifter_. Starting
    // from the due time, not from the current time, keeps consecutive characters back to back
    // without drift.
    startNextCharacter(due);
    if ((ucon_ & LOOPBACK) != 0) {
        receive(character);
    } else if (transmitListener_) {
        transmitListener_(character);
    }
    update();
}

// Tests the same two conditions as receive(), but without its log entry or overrun bit.
bool Uart::readyToReceive() const {
    return (ucon_ & RX_MODE_MASK) != 0 && rxFifo_.size() < capacity();
}

bool Uart::receive(std::uint8_t character) {
    if ((ucon_ & RX_MODE_MASK) == 0) {
        logOnce(URXH, "character received while the receiver is off (lost)");
        return false;
    }
    // On overrun the waiting characters stay and the new one is dropped. The error line keeps no
    // request state, so every overrun pulses it while that interrupt is enabled.
    if (rxFifo_.size() >= capacity()) {
        uerstat_ |= OVERRUN_ERROR;
        if ((ucon_ & RX_ERROR_INTERRUPT) != 0) errorLine_.pulse();
        update();
        return false;
    }
    rxFifo_.push_back(character);
    update();
    return true;
}

// With FIFOs on, 3 characters received and 16 waiting to be sent, this gives 0x203: count 3, a
// transmit count wrapped to 0, and the transmit-full bit.
std::uint32_t Uart::fifoStatus() const {
    const auto rx = static_cast<std::uint32_t>(rxFifo_.size());
    const auto tx = static_cast<std::uint32_t>(txFifo_.size());
    std::uint32_t status = (rx & RX_COUNT_MASK) | ((tx & RX_COUNT_MASK) << TX_COUNT_SHIFT);
    if (rx >= capacity()) status |= RX_FIFO_FULL;
    if (tx >= capacity()) status |= TX_FIFO_FULL;
    return status;
}

// Repeating the call with nothing changed raises no new pulse, so callers need not check whether
// their change matters.
void Uart::update() {
    const bool fifo = (ufcon_ & FIFO_ENABLE) != 0;
    const bool rxInterruptMode = (ucon_ & RX_MODE_MASK) == MODE_INTERRUPT_OR_POLLING;
    const bool txInterruptMode =
        ((ucon_ >> TX_MODE_SHIFT) & RX_MODE_MASK) == MODE_INTERRUPT_OR_POLLING;
    bool rx = false;
    if (rxInterruptMode) {
        if (fifo) {
            const unsigned trigger = RX_TRIGGER[(ufcon_ >> RX_TRIGGER_SHIFT) & 3u];
            // With a trigger of 8 and 3 characters waiting, the request is raised only if the
            // time-out bit is set.
            rx = rxFifo_.size() >= trigger || ((ucon_ & RX_TIMEOUT) != 0 && !rxFifo_.empty());
        } else {
            rx = !rxFifo_.empty();
        }
    }
    bool tx = false;
    if (txInterruptMode) {
        if (fifo) {
            // A trigger of 0 requests only when the queue is empty; the character in the shifter
            // is not counted.
            tx = txFifo_.size() <= TX_TRIGGER[(ufcon_ >> TX_TRIGGER_SHIFT) & 3u];
        } else {
            tx = txFifo_.empty();
        }
    }
    const auto apply = [](const InterruptLine& line, bool now, bool& before, bool level) {
        if (level) {
            line.set(now);
        } else {
            // In pulse mode the line rests low and pulses only when the condition turns from false
            // to true, so more characters arriving while it holds cause no further pulse.
            line.set(false);
            if (now && !before) line.pulse();
        }
        // Recorded in level mode too, so switching to pulses while the condition already holds
        // does not raise one.
        before = now;
    };
    apply(rxLine_, rx, rxRequest_, (ucon_ & RX_INTERRUPT_LEVEL) != 0);
    apply(txLine_, tx, txRequest_, (ucon_ & TX_INTERRUPT_LEVEL) != 0);
}

std::uint32_t Uart::read(std::uint32_t offset, unsigned size) {
    // Only byte reads are redirected; wider reads keep their offset.
    if (size == 1 && offset == URXH_BIG_ENDIAN) offset = URXH;
    return Device::read(offset, size);
}

void Uart::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    // Byte writes to either address go straight to the UTXH register, which queues the character;
    // other sizes take the ordinary path.
    if (size == 1 && (offset == UTXH || offset == UTXH_BIG_ENDIAN)) {
        writeRegister(UTXH, value & 0xFFu);
        return;
    }
    Device::write(offset, value, size);
}

// The request flags are saved so that the first update() after a restore does not take a condition
// that already held for a new one and pulse again. The shifter is saved because a pending
// completion still has to deliver it.
void Uart::state(StateArchive& archive) {
    archive.field("ulcon", ulcon_);
    archive.field("ucon", ucon_);
    archive.field("ufcon", ufcon_);
    archive.field("umcon", umcon_);
    archive.field("uerstat", uerstat_);
    archive.field("ubrdiv", ubrdiv_);
    archive.sequence("txFifo", txFifo_);
    archive.sequence("rxFifo", rxFifo_);
    archive.field("shifting", shifting_);
    archive.field("shifter", shifter_);
    archive.field("rxRequest", rxRequest_);
    archive.field("txRequest", txRequest_);
}

}  // namespace emu::soc
