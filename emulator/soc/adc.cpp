#include "soc/adc.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace emu::soc {

Adc::Adc(bus::Clock& clock, InterruptController& interrupts)
    : Device("ADC", 0xC),
      clock_(clock),
      interrupts_(interrupts),
      conversion_(clock, "ADC conversion", [this](bus::Cycles) {
          adcdat_ = converting_;
          done_ = true;
          interrupts_.raise(irq::ADC);
      }) {
    reset();
}

void Adc::reset() {
    conversion_.cancel();
    adccon_ = ADCCON_RESET;
    adcpsr_ = 0;
    adcdat_ = 0;
    done_ = false;
}

void Adc::setInput(unsigned channel, std::uint32_t level) {
    if (channel >= kInputs) {
        throw std::out_of_range("ADC input " + std::to_string(channel) + " (inputs are 0..7)");
    }
    inputs_[channel] = std::min(level, kFullScale);
}

bus::Cycles Adc::conversionCycles() const {
    return 2 * (bus::Cycles{adcpsr_} + 1) * 16;
}

void Adc::start() {
    if ((adccon_ & SLEEP) != 0) {
        logOnce(ADCCON, "conversion started in sleep mode (nothing converted)");
        return;
    }
    converting_ = inputs_[(adccon_ >> MUX_SHIFT) & MUX_MASK];  // sampled at the start
    done_ = false;
    conversion_.schedule(clock_.now() + conversionCycles());
}

std::uint32_t Adc::readRegister(std::uint32_t offset) {
    switch (offset) {
        case ADCCON:
            return adccon_ | (done_ ? FLAG : 0u);
        case ADCPSR:
            return adcpsr_;
        case ADCDAT: {
            const std::uint32_t value = adcdat_;
            if ((adccon_ & READ_START) != 0) start();
            return value;
        }
        default:
            logUnmapped(offset, false);
            return 0;
    }
}

void Adc::writeRegister(std::uint32_t offset, std::uint32_t value) {
    switch (offset) {
        case ADCCON:
            adccon_ = value & (SLEEP | (MUX_MASK << MUX_SHIFT) | READ_START);
            if ((value & ENABLE_START) != 0) start();
            break;
        case ADCPSR:
            adcpsr_ = value & 0xFF;
            break;
        case ADCDAT:
            logOnce(offset, "ADCDAT is read-only");
            break;
        default:
            logUnmapped(offset, true);
            break;
    }
}

void Adc::state(StateArchive& archive) {
    archive.field("converting", converting_);
    archive.field("adccon", adccon_);
    archive.field("adcpsr", adcpsr_);
    archive.field("adcdat", adcdat_);
    archive.field("done", done_);
    archive.field("inputs", inputs_);
}

}  // namespace emu::soc
