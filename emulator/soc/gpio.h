// S3C44B0X I/O ports A..G and external interrupts (base 0x01D20000): configuration (PCONx),
// data (PDATx) and pull-up (PUPx) registers, SPUCR, EXTINT (trigger mode of EINT0..7 on
// PG0..7) and EXTINTPND (pending EINT4..7).
//
// Pins: A 10, B 11, C 16, D 8, E 9, F 9, G 8. PCONA/PCONB: one bit per pin, 0 = output,
// 1 = function. PCONC/D/E/G: two bits per pin, 00 input, 01 output, 1x function (PCONG 11 =
// EINTn). PCONF: two bits for PF0..PF4, three bits for PF5..PF8 from bit 10 (000 input,
// 001 output, others function). PUPx bit = 1 switches that pin's pull-up off.
// A PDAT read gives the output latch for output pins and the pin level otherwise: the level
// a board device drives (setInput), else 1 with the pull-up on, else 0. Ports A and B have
// no inputs: their function pins read the latch.
//
// External interrupts: EXTINT field n (bits 4n+2..4n): 000 low level, 001 high level,
// 01x falling edge, 10x rising edge, 11x both edges. EINT0..3 request INTPND bits 25..22
// (edges latched, levels held while active); EINT4..7 set EXTINTPND bits 0..3 (write 1 to
// clear; a level trigger sets its bit again while active) and EXTINTPND != 0 holds the
// EINT4567 request (INTPND 21), so clearing EXTINTPND first and then I_ISPC acknowledges.
// How unclear documentation was read: a pin only drives its EINT logic while configured as
// EINTn; entering that mode takes the present level as the reference, so reconfiguring a
// pin never produces an edge. Reset: PCONA 0x3FF, PCONB 0x7FF (function), every other
// register 0 (inputs with pull-ups on).
// Not modelled: the data-bus pull-ups of SPUCR (stored), pin functions other than EINT.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "bus/clock.h"
#include "soc/device.h"
#include "soc/interrupt_line.h"
#include "soc/interrupt_sources.h"

namespace emu::soc {

class Gpio : public Device {
public:
    static constexpr std::uint32_t BASE = 0x01D20000;

    static constexpr std::uint32_t PCONA = 0x00;
    static constexpr std::uint32_t PDATA = 0x04;
    static constexpr std::uint32_t PCONB = 0x08;
    static constexpr std::uint32_t PDATB = 0x0C;
    static constexpr std::uint32_t PCONC = 0x10;
    static constexpr std::uint32_t PDATC = 0x14;
    static constexpr std::uint32_t PUPC = 0x18;
    static constexpr std::uint32_t PCOND = 0x1C;
    static constexpr std::uint32_t PDATD = 0x20;
    static constexpr std::uint32_t PUPD = 0x24;
    static constexpr std::uint32_t PCONE = 0x28;
    static constexpr std::uint32_t PDATE = 0x2C;
    static constexpr std::uint32_t PUPE = 0x30;
    static constexpr std::uint32_t PCONF = 0x34;
    static constexpr std::uint32_t PDATF = 0x38;
    static constexpr std::uint32_t PUPF = 0x3C;
    static constexpr std::uint32_t PCONG = 0x40;
    static constexpr std::uint32_t PDATG = 0x44;
    static constexpr std::uint32_t PUPG = 0x48;
    static constexpr std::uint32_t SPUCR = 0x4C;
    static constexpr std::uint32_t EXTINT = 0x50;
    static constexpr std::uint32_t EXTINTPND = 0x54;

    static constexpr unsigned PORT_COUNT = 7;
    static constexpr std::array<unsigned, PORT_COUNT> PIN_COUNT = {10, 11, 16, 8, 9, 9, 8};
    static constexpr unsigned EINT_COUNT = 8;  // EINT0..7 on PG0..7

    // EXTINT trigger codes (3 bits per line).
    static constexpr std::uint32_t TRIGGER_LOW_LEVEL = 0b000;
    static constexpr std::uint32_t TRIGGER_HIGH_LEVEL = 0b001;
    static constexpr std::uint32_t TRIGGER_FALLING = 0b010;  // 01x
    static constexpr std::uint32_t TRIGGER_RISING = 0b100;   // 10x
    static constexpr std::uint32_t TRIGGER_BOTH = 0b110;     // 11x

    enum class PinMode { Input, Output, Function, Eint };

    Gpio(bus::Clock& clock, InterruptInputs& interrupts);

    void reset() override;
    // Saves or restores everything the device holds (its events are the clock's).
    void state(StateArchive& archive) override;

    // A board device drives an external pin (port 'A'..'G').
    void setInput(char port, unsigned pin, bool level);
    // The device stops driving it (the pull-up, if on, takes over).
    void releaseInput(char port, unsigned pin);

    bool pinLevel(char port, unsigned pin) const;
    // pinLevel of every pin of the port, pin n in bit n.
    std::uint32_t outputLevels(char port) const;
    // Pins configured as outputs, pin n in bit n.
    std::uint32_t outputPins(char port) const;
    PinMode pinMode(char port, unsigned pin) const;

    // Called after any write that may change an output pin of `port`.
    void onOutputChange(std::function<void(char port)> listener) {
        outputListener_ = std::move(listener);
    }

private:
    struct Port {
        std::uint32_t con = 0;
        std::uint32_t dat = 0;
        std::uint32_t pup = 0;
        std::uint32_t driven = 0;       // pins a board device drives
        std::uint32_t drivenLevel = 0;  // their levels
    };

    static unsigned portIndex(char port);
    static std::uint32_t pinMask(unsigned port) { return (1u << PIN_COUNT[port]) - 1; }
    PinMode mode(unsigned port, unsigned pin) const;
    bool level(unsigned port, unsigned pin) const;
    std::uint32_t readData(unsigned port) const;
    // Recomputes the external-interrupt requests from the port G pins.
    void update();

    std::vector<InterruptLine> eintLines_;  // EINT0..EINT3
    InterruptLine eint4567Line_;
    std::array<Port, PORT_COUNT> ports_{};
    std::uint32_t spucr_ = 0;
    std::uint32_t extint_ = 0;
    std::uint32_t extintpnd_ = 0;
    std::array<bool, EINT_COUNT> wasEint_{};
    std::array<bool, EINT_COUNT> lastLevel_{};
    std::function<void(char)> outputListener_;
};

}  // namespace emu::soc
