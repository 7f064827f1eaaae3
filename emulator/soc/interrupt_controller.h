// S3C44B0X interrupt controller (base 0x01E00000): 26 sources latched in INTPND, masked by
// INTMSK (bit 26 = global mask), steered to IRQ or FIQ by INTMOD, prioritised through the
// slave groups (I_PSLV) and the master (I_PMST), and in vectored mode dispatched by the
// vector fetch at 0x18.
//
// How unclear documentation was read:
// - Priority: four slave groups, each with four programmable members and two fixed members
//   below them: A = EINT0..3 | EINT4567, TICK; B = ZDMA0, ZDMA1, BDMA0, BDMA1 | WDT, UERR01;
//   C = TIMER0..3 | TIMER4, TIMER5; D = URXD0, URXD1, IIC, SIO | UTXD0, UTXD1. The master
//   ranks groups A..D, then RTC and ADC come last. Each 2-bit field of I_PSLV (one byte per
//   group, A in bits 31..24) and of I_PMST[7:0] is the rank of one member (first member in
//   the highest field), 00 = first; equal ranks fall back to the reset order. The reset
//   values 0x1B1B1B1B / 0x1F1B give EINT0 highest ... ADC lowest.
// - I_PMST[12] (M) = 1 keeps the master order fixed, 0 rotates it; I_PMST[11:8] = FxA..FxD
//   (bit 11 = group A), 1 = fixed, 0 = rotate. Rotation moves the group (master) or the
//   programmable member (slave) just serviced to the bottom. Writing I_PSLV / I_PMST sets
//   the current ranks read back by I_CSLV / I_CMST.
// - A source is "serviced" when the vectored fetch dispatches it (vectored mode) or, in
//   non-vectored mode, when the handler reads I_ISPR with nothing in service: the read
//   latches the highest-priority IRQ candidate of that moment (so a read has that side
//   effect). I_ISPR shows the source in service (one-hot);
//   I_ISPC clears INTPND and I_ISPR bits of IRQ sources. In vectored mode nIRQ is asserted
//   only for candidates of higher priority than the one in service, so lower ones wait for
//   I_ISPC; a dispatch over a source in service nests (a stack, I_ISPR shows the newest).
// - Level requests (setLevel) re-latch their INTPND bit after every clear while active.
// - INTMSK keeps every bit written (the firmware writes 0xFFFFFFFF and reads it back); only
//   bits 0..26 act.
// - FIQ is never vectored: the fetch at 0x1C always comes from flash. F_ISPR reads the
//   pending, unmasked FIQ sources; F_ISPC clears INTPND bits of FIQ sources.
// Not modelled: the 2S+1N cycles of the vectored dispatch (the CPU charges its fetch).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "bus/clock.h"
#include "cpu/mode.h"
#include "soc/device.h"
#include "soc/interrupt_line.h"
#include "soc/interrupt_sources.h"

namespace emu::soc {

class InterruptController : public Device, public InterruptInputs {
public:
    static constexpr std::uint32_t BASE = 0x01E00000;

    // Register offsets.
    static constexpr std::uint32_t INTCON = 0x00;
    static constexpr std::uint32_t INTPND = 0x04;
    static constexpr std::uint32_t INTMOD = 0x08;
    static constexpr std::uint32_t INTMSK = 0x0C;
    static constexpr std::uint32_t I_PSLV = 0x10;
    static constexpr std::uint32_t I_PMST = 0x14;
    static constexpr std::uint32_t I_CSLV = 0x18;
    static constexpr std::uint32_t I_CMST = 0x1C;
    static constexpr std::uint32_t I_ISPR = 0x20;
    static constexpr std::uint32_t I_ISPC = 0x24;
    static constexpr std::uint32_t F_ISPR = 0x38;
    static constexpr std::uint32_t F_ISPC = 0x3C;

    // INTCON fields (0 = enabled / vectored).
    static constexpr std::uint32_t INTCON_F = 1u << 0;  // FIQ disabled
    static constexpr std::uint32_t INTCON_I = 1u << 1;  // IRQ disabled
    static constexpr std::uint32_t INTCON_V = 1u << 2;  // non-vectored IRQ mode

    // I_PMST fields.
    static constexpr std::uint32_t PMST_M = 1u << 12;  // master order fixed
    static constexpr unsigned PMST_FIXED_SHIFT = 8;    // FxA..FxD at bits 11..8
    static constexpr std::uint32_t PMST_RANKS_MASK = 0xFF;

    // Reset values.
    static constexpr std::uint32_t INTCON_RESET = 0x7;
    static constexpr std::uint32_t INTMSK_RESET = 0x07FFFFFF;
    static constexpr std::uint32_t I_PSLV_RESET = 0x1B1B1B1B;
    static constexpr std::uint32_t I_PMST_RESET = 0x1F1B;

    static constexpr std::uint32_t IRQ_VECTOR = cpu::exceptionVector(cpu::Exception::Irq);
    static constexpr std::uint32_t FIQ_VECTOR = cpu::exceptionVector(cpu::Exception::Fiq);
    static constexpr std::uint32_t SOURCE_MASK = (1u << irq::SOURCE_COUNT) - 1;
    static constexpr std::uint32_t GLOBAL_MASK = 1u << irq::GLOBAL;

    explicit InterruptController(bus::Clock& clock);

    void reset() override;
    // Saves or restores everything the device holds (its events are the clock's).
    void state(StateArchive& archive) override;

    // Edge request: latches the source's INTPND bit.
    void raise(unsigned source) override;
    // Level request: while active, the pending bit is latched and re-latched after clears.
    void setLevel(unsigned source, bool active) override;
    InterruptLine line(unsigned source) { return {*this, source}; }

    // nIRQ / nFIQ towards the CPU (true = asserted); called on every change.
    void onIrqLine(std::function<void(bool)> listener) { irqListener_ = std::move(listener); }
    void onFiqLine(std::function<void(bool)> listener) { fiqListener_ = std::move(listener); }
    bool irqLine() const { return irqLine_; }
    bool fiqLine() const { return fiqLine_; }

    // Called by the memory map for instruction fetches at 0x18 and 0x1C. In vectored mode
    // with an IRQ to dispatch, returns `B vector` for the source and marks it in service.
    std::optional<std::uint32_t> vectoredFetch(std::uint32_t address);

    std::uint32_t pendingBits() const { return pending_; }
    std::uint32_t maskBits() const { return mask_; }
    std::uint32_t inServiceBits() const;

    // Address of the source's entry in the vector table (EINT0 0x20 ... ADC 0xC0).
    static std::uint32_t vectorAddress(unsigned source);
    // The opcode of a B from 0x18 to `vector`.
    static std::uint32_t branchFromIrqVector(std::uint32_t vector) {
        return 0xEA000000u | ((vector - (IRQ_VECTOR + 8)) >> 2);  // PC reads 8 ahead
    }

private:
    void update();
    std::uint32_t irqCandidates() const;
    // Highest-priority source in `candidates` above `above` (priority position), if any.
    std::optional<unsigned> highest(std::uint32_t candidates, unsigned above) const;
    unsigned inServicePosition() const;
    void service(unsigned source);
    void recomputeOrder();

    [[maybe_unused]] bus::Clock& clock_;
    std::uint32_t intcon_ = INTCON_RESET;
    std::uint32_t pending_ = 0;
    std::uint32_t levels_ = 0;
    std::uint32_t mode_ = 0;
    std::uint32_t mask_ = INTMSK_RESET;
    std::uint32_t pslv_ = I_PSLV_RESET;
    std::uint32_t pmst_ = I_PMST_RESET;
    std::uint32_t cslv_ = I_PSLV_RESET;
    std::uint32_t cmst_ = I_PMST_RESET & PMST_RANKS_MASK;
    std::vector<unsigned> inService_;                     // nesting stack, newest last
    std::array<unsigned, irq::SOURCE_COUNT> order_{};     // sources, highest priority first
    std::array<unsigned, irq::SOURCE_COUNT> position_{};  // source -> index in order_
    bool irqLine_ = false;
    bool fiqLine_ = false;
    std::function<void(bool)> irqListener_;
    std::function<void(bool)> fiqListener_;
};

}  // namespace emu::soc
