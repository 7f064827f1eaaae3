// S3C44B0X A/D converter (base 0x01D40000): ADCCON, ADCPSR, ADCDAT, eight inputs AIN0-7 of
// 10 bits.
//
// A conversion starts when ADCCON[0] (ENABLE_START) is written as 1, or, with ADCCON[1]
// (READ_START) set, whenever ADCDAT is read; it samples the selected input (ADCCON[4:2]) at
// its start and ends 2 x (ADCPSR + 1) x 16 MCLK cycles later: the result lands in ADCDAT,
// ADCCON[6] (FLAG) reads 1 and the ADC interrupt is requested. While converting FLAG reads 0
// and ENABLE_START reads back 0 (it clears once the conversion has started). The inputs are
// levels 0 to 1023 set by the board (setInput), 0 until set.
//
// How unclear documentation was read: ADCCON resets to 0x20 (SLEEP set); a start while
// SLEEP is set converts nothing (logged once). A start during a conversion restarts it. FLAG
// is 0 out of reset and until the first conversion ends.
// Not modelled: the analogue side (reference voltage, input impedance, noise), the touch
// screen's drive lines, the ADC's clock gate in CLKCON.
#pragma once

#include <array>
#include <cstdint>

#include "bus/clock.h"
#include "soc/device.h"
#include "soc/interrupt_line.h"
#include "soc/interrupt_sources.h"

namespace emu::soc {

class Adc : public Device {
public:
    static constexpr std::uint32_t BASE = 0x01D40000;

    static constexpr std::uint32_t ADCCON = 0x0;
    static constexpr std::uint32_t ADCPSR = 0x4;
    static constexpr std::uint32_t ADCDAT = 0x8;

    // ADCCON fields.
    static constexpr std::uint32_t FLAG = 1u << 6;  // end of conversion (read only)
    static constexpr std::uint32_t SLEEP = 1u << 5;
    static constexpr unsigned MUX_SHIFT = 2;
    static constexpr std::uint32_t MUX_MASK = 0x7;
    static constexpr std::uint32_t READ_START = 1u << 1;
    static constexpr std::uint32_t ENABLE_START = 1u << 0;
    static constexpr std::uint32_t ADCCON_RESET = SLEEP;

    static constexpr unsigned kInputs = 8;
    static constexpr std::uint32_t kFullScale = 1023;

    Adc(bus::Clock& clock, InterruptInputs& interrupts);

    void reset() override;
    // Saves or restores everything the device holds (its events are the clock's).
    void state(StateArchive& archive) override;

    // The level of input `channel` (0-7) from now on, 0 to 1023 (larger values are cut).
    void setInput(unsigned channel, std::uint32_t level);
    std::uint32_t input(unsigned channel) const { return inputs_.at(channel); }
    // MCLK cycles of one conversion at the current ADCPSR.
    bus::Cycles conversionCycles() const;

private:
    void start();

    bus::Clock& clock_;
    InterruptLine line_;
    bus::Event conversion_;
    std::uint32_t converting_ = 0;         // the sample the conversion in progress delivers
    std::uint32_t adccon_ = ADCCON_RESET;  // without FLAG and ENABLE_START
    std::uint32_t adcpsr_ = 0;
    std::uint32_t adcdat_ = 0;
    bool done_ = false;
    std::array<std::uint32_t, kInputs> inputs_{};
};

}  // namespace emu::soc
