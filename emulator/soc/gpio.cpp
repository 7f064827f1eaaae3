/*
 * Works out pin levels and modes for ports A to G on demand from configuration, latch, external
 * drive and pull-up, and turns port G pins into external interrupt requests. Register writes and
 * board calls both go through update(), which compares the pins with what it saw on its previous
 * call. That memory (wasEint_, lastLevel_) advances on each call, so update() has to follow every
 * change to port G or EXTINT, or an edge is lost.
 */
#include "soc/gpio.h"

#include <stdexcept>
#include <string>

namespace emu::soc {

namespace {

constexpr unsigned PORT_A = 0;
constexpr unsigned PORT_B = 1;
constexpr unsigned PORT_F = 5;
constexpr unsigned PORT_G = 6;
constexpr unsigned PCONF_WIDE_FIRST_PIN = 5;  // PF5..PF8 have 3-bit fields
constexpr unsigned PCONF_WIDE_SHIFT = 10;
constexpr std::uint32_t EXTINTPND_MASK = 0xF;

struct PortRegisters {
    std::uint32_t con, dat, pup;  // pup = 0: none
};
constexpr std::array<PortRegisters, Gpio::PORT_COUNT> REGISTERS = {{
    {Gpio::PCONA, Gpio::PDATA, 0},
    {Gpio::PCONB, Gpio::PDATB, 0},
    {Gpio::PCONC, Gpio::PDATC, Gpio::PUPC},
    {Gpio::PCOND, Gpio::PDATD, Gpio::PUPD},
    {Gpio::PCONE, Gpio::PDATE, Gpio::PUPE},
    {Gpio::PCONF, Gpio::PDATF, Gpio::PUPF},
    {Gpio::PCONG, Gpio::PDATG, Gpio::PUPG},
}};

constexpr std::array<std::uint32_t, Gpio::PORT_COUNT> CON_RESET = {0x3FF, 0x7FF, 0, 0, 0, 0, 0};
// The masks follow the field widths: port E has 9 two-bit fields, so 18 bits (0x3FFFF); port F has
// 5 two-bit and 4 three-bit fields, so 22 bits (0x3FFFFF).
constexpr std::array<std::uint32_t, Gpio::PORT_COUNT> CON_MASK = {
    0x3FF, 0x7FF, 0xFFFFFFFF, 0xFFFF, 0x3FFFF, 0x3FFFFF, 0xFFFF};

}  // namespace

Gpio::Gpio(bus::Clock& /*clock*/, InterruptInputs& interrupts)
    : Device("I/O ports", 0x58), eint4567Line_(interrupts, irq::EINT4567) {
    // Request numbers fall as line numbers rise, so EINT1 is EINT0 - 1. The four lines must exist
    // before the reset() below, because update() indexes them.
    for (unsigned line = 0; line < 4; ++line)
        eintLines_.emplace_back(interrupts, irq::EINT0 - line);
    // Pins change only by writes and by the board's devices, which act in events: every
    // register holds between them.
    const auto requests = [this](std::uint32_t) { update(); };
    std::vector<Register> registers;
    for (unsigned port = 0; port < PORT_COUNT; ++port) {
        const PortRegisters& r = REGISTERS[port];
        Port& p = ports_[port];
        const std::string letter(1, static_cast<char>('A' + port));
        // Requests are brought up to date before the listener runs. A call means con or dat was
        // written, not that a level differs.
        const auto outputsChanged = [this, port](std::uint32_t) {
            update();
            if (outputListener_) outputListener_(static_cast<char>('A' + port));
        };
        registers.push_back({.name = "PCON" + letter,
                             .offset = r.con,
                             .reset = CON_RESET[port],
                             .writable = CON_MASK[port],
                             .value = &p.con,
                             .write = outputsChanged,
                             .steady = true});
        // Ports A and B have no inputs: all their pins read the latch.
        registers.push_back({.name = "PDAT" + letter,
                             .offset = r.dat,
                             .reset = port == PORT_A || port == PORT_B ? 0 : pinMask(port),
                             .writable = pinMask(port),
                             .access = Access::Computed,
                             .value = &p.dat,
                             .read = [this, port] { return readData(port); },
                             .write = outputsChanged,
                             .steady = true});
        // Offset 0 belongs to PCONA, so it is free to mark a port without pull-ups.
        if (r.pup == 0) continue;
        registers.push_back({.name = "PUP" + letter,
                             .offset = r.pup,
                             .writable = pinMask(port),
                             .value = &p.pup,
                             .write = requests,
                             .steady = true});
    }
    registers.push_back({.name = "SPUCR",
                         .offset = SPUCR,
                         .writable = 0x7,  // the data-bus pull-ups: no effect on a model
                         .value = &spucr_,
                         .write = requests,
                         .steady = true});
    registers.push_back({.name = "EXTINT",
                         .offset = EXTINT,
                         .writable = 0xFFFFFFFF,
                         .value = &extint_,
                         .write = requests,
                         .steady = true});
    registers.push_back({.name = "EXTINTPND",
                         .offset = EXTINTPND,
                         .writable = EXTINTPND_MASK,
                         .access = Access::WriteOneToClear,
                         .value = &extintpnd_,
                         .write = requests,
                         .steady = true});
    setRegisters(std::move(registers));
    reset();
}

// Leaves driven and drivenLevel alone: they record what board devices do to the pins, which a
// reset of the registers does not change.
void Gpio::reset() {
    for (unsigned port = 0; port < PORT_COUNT; ++port) {
        Port& p = ports_[port];
        p.con = CON_RESET[port];
        // The latch clears to 0, yet undriven pins of ports C to G read 1 afterwards, being inputs
        // with their pull-ups on.
        p.dat = 0;
        p.pup = 0;
    }
    spucr_ = 0;
    extint_ = 0;
    extintpnd_ = 0;
    wasEint_.fill(false);
    update();
}

unsigned Gpio::portIndex(char port) {
    const char upper = (port >= 'a' && port <= 'g') ? static_cast<char>(port - 'a' + 'A') : port;
    if (upper < 'A' || upper > 'G') {
        throw std::out_of_range(std::string("no I/O port '") + port + "' (ports are A to G)");
    }
    return static_cast<unsigned>(upper - 'A');
}

Gpio::PinMode Gpio::mode(unsigned port, unsigned pin) const {
    const std::uint32_t con = ports_[port].con;
    if (port == PORT_A || port == PORT_B) {
        return ((con >> pin) & 1u) ? PinMode::Function : PinMode::Output;
    }
    std::uint32_t field;
    if (port == PORT_F && pin >= PCONF_WIDE_FIRST_PIN) {
        // For PF6 the shift is 10 + 3 * 1 = 13, so its mode sits in bits 15..13.
        field = (con >> (PCONF_WIDE_SHIFT + 3 * (pin - PCONF_WIDE_FIRST_PIN))) & 7u;
    } else {
        field = (con >> (2 * pin)) & 3u;
    }
    switch (field) {
        case 0:
            return PinMode::Input;
        case 1:
            return PinMode::Output;
        // Port F's three-bit fields can also hold 3, which is an ordinary function there; 4 to 7
        // fall to the default.
        case 3:
            return port == PORT_G ? PinMode::Eint : PinMode::Function;
        default:
            return PinMode::Function;
    }
}

bool Gpio::level(unsigned port, unsigned pin) const {
    const Port& p = ports_[port];
    const PinMode m = mode(port, pin);
    // The order of these tests sets the precedence: an output pin shows its latch even while a
    // device drives it, and the drive shows again once the pin leaves output mode.
    if (m == PinMode::Output || port == PORT_A || port == PORT_B) return (p.dat >> pin) & 1u;
    if ((p.driven >> pin) & 1u) return (p.drivenLevel >> pin) & 1u;
    return ((p.pup >> pin) & 1u) == 0;  // pull-up on
}

std::uint32_t Gpio::readData(unsigned port) const {
    std::uint32_t value = 0;
    for (unsigned pin = 0; pin < PIN_COUNT[port]; ++pin) {
        if (level(port, pin)) value |= 1u << pin;
    }
    return value;
}

void Gpio::setInput(char port, unsigned pin, bool high) {
    const unsigned index = portIndex(port);
    if (pin >= PIN_COUNT[index]) {
        throw std::out_of_range(std::string("port ") + port + " has no pin " + std::to_string(pin));
    }
    Port& p = ports_[index];
    p.driven |= 1u << pin;
    if (high) {
        p.drivenLevel |= 1u << pin;
    } else {
        p.drivenLevel &= ~(1u << pin);
    }
    update();
}

void Gpio::releaseInput(char port, unsigned pin) {
    const unsigned index = portIndex(port);
    if (pin >= PIN_COUNT[index]) {
        throw std::out_of_range(std::string("port ") + port + " has no pin " + std::to_string(pin));
    }
    // The old drivenLevel bit may stay, since it is ignored while driven is clear. On port G a
    // release can itself be an edge, as when a pin held at 0 returns to 1 through its pull-up.
    ports_[index].driven &= ~(1u << pin);
    update();
}

bool Gpio::pinLevel(char port, unsigned pin) const {
    const unsigned index = portIndex(port);
    if (pin >= PIN_COUNT[index]) return false;
    return level(index, pin);
}

std::uint32_t Gpio::outputLevels(char port) const {
    // Inputs are included too, so a caller that wants output pins alone must mask with
    // outputPins().
    return readData(portIndex(port));
}

std::uint32_t Gpio::outputPins(char port) const {
    const unsigned index = portIndex(port);
    std::uint32_t pins = 0;
    for (unsigned pin = 0; pin < PIN_COUNT[index]; ++pin) {
        if (mode(index, pin) == PinMode::Output) pins |= 1u << pin;
    }
    return pins;
}

Gpio::PinMode Gpio::pinMode(char port, unsigned pin) const {
    return mode(portIndex(port), pin);
}

void Gpio::update() {
    for (unsigned line = 0; line < EINT_COUNT; ++line) {
        const bool isEint = mode(PORT_G, line) == PinMode::Eint;
        const bool high = level(PORT_G, line);
        const std::uint32_t trigger = (extint_ >> (4 * line)) & 7u;
        bool edge = false;
        bool levelActive = false;
        if (isEint) {
            if (wasEint_[line] && high != lastLevel_[line]) {
                const bool falling = !high;
                // Dropping the low bit treats 2 and 3 alike, and so on; the level codes 0 and 1
                // become 0 and match none of the three.
                if ((trigger & 0b110) == TRIGGER_FALLING) edge = falling;
                if ((trigger & 0b110) == TRIGGER_RISING) edge = !falling;
                if ((trigger & 0b110) == TRIGGER_BOTH) edge = true;
            }
            if (trigger == TRIGGER_LOW_LEVEL) levelActive = !high;
            if (trigger == TRIGGER_HIGH_LEVEL) levelActive = high;
        }
        wasEint_[line] = isEint;
        lastLevel_[line] = high;
        if (line < 4) {
            if (edge) eintLines_[line].pulse();
            // This runs on every pass, with false as well, so a level request drops once the pin
            // goes inactive or leaves EINT mode.
            eintLines_[line].set(levelActive);
        } else if (edge || levelActive) {
            // Bits are set here but not cleared, so a request outlasts the pin's return to idle.
            // EINT6 sets bit 2.
            extintpnd_ |= 1u << (line - 4);
        }
    }
    eint4567Line_.set(extintpnd_ != 0);
}

// Restoring does not call update(). The edge memory is stored with the ports so that the next
// update() compares against the levels of the saved moment.
void Gpio::state(StateArchive& archive) {
    archive.field("ports", ports_);
    archive.field("spucr", spucr_);
    archive.field("extint", extint_);
    archive.field("extintpnd", extintpnd_);
    archive.field("wasEint", wasEint_);
    archive.field("lastLevel", lastLevel_);
}

}  // namespace emu::soc
