/*
 * Turns register accesses into timed conversions on the board clock. Writing ADCCON or reading
 * ADCDAT can call start(), which samples the selected input and schedules the completion event.
 * When that event fires, the sample becomes the readable result and the interrupt line is pulsed,
 * so ADCDAT shows the previous result until then.
 */
#include "soc/adc.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace emu::soc {

Adc::Adc(bus::Clock& clock, InterruptInputs& interrupts)
    : Device("ADC", 0xC),
      clock_(clock),
      line_(interrupts, irq::ADC),
      conversion_(clock, "ADC conversion", [this](bus::Cycles) {
          adcdat_ = converting_;
          done_ = true;
          line_.pulse();
      }) {
    setRegisters({
        // FLAG reads whether the last conversion has ended; ENABLE_START starts one and
        // reads 0.
        {.name = "ADCCON",
         .offset = ADCCON,
         .reset = ADCCON_RESET,
         .writable = SLEEP | (MUX_MASK << MUX_SHIFT) | READ_START | ENABLE_START,
         .access = Access::Computed,
         .read = [this] { return adccon_ | (done_ ? FLAG : 0u); },
         .write =
             [this](std::uint32_t value) {
                 // Stored before start() runs, because start() takes SLEEP and the channel from
                 // adccon_: one write of 0x0D clears SLEEP, selects input 3 and converts it.
                 adccon_ = value & (SLEEP | (MUX_MASK << MUX_SHIFT) | READ_START);
                 if ((value & ENABLE_START) != 0) start();
             }},
        {.name = "ADCPSR", .offset = ADCPSR, .writable = 0xFF, .value = &adcpsr_},
        // With READ_START, reading the result starts the next conversion.
        {.name = "ADCDAT",
         .offset = ADCDAT,
         .access = Access::ReadOnly,
         .read =
             [this] {
                 const std::uint32_t value = adcdat_;
                 if ((adccon_ & READ_START) != 0) start();
                 return value;
             },
         .peek = [this] { return adcdat_; }},
    });
    reset();
}

void Adc::reset() {
    // Without this, a conversion begun before the reset would still set done_ and pulse the
    // interrupt. The input levels are kept, as the board sets them.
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
    // From 32 cycles at ADCPSR 0 to 8192 at 255.
    return 2 * (bus::Cycles{adcpsr_} + 1) * 16;
}

void Adc::start() {
    if ((adccon_ & SLEEP) != 0) {
        logOnce(ADCCON, "conversion started in sleep mode (nothing converted)");
        return;
    }
    converting_ = inputs_[(adccon_ >> MUX_SHIFT) & MUX_MASK];  // sampled at the start
    done_ = false;
    // The length is fixed here; a later ADCPSR write affects only the next conversion.
    conversion_.schedule(clock_.now() + conversionCycles());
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
