// The A/D converter: converts inputs AIN0 and AIN1 once a second, three times, and prints
// each result (0 to 1023). On the board the inputs are the trimmer and the touch screen;
// in the emulator `--adc 0=LEVEL@T` sets input 0 at board time T. The ADC has no driver in
// the BSP: the program uses its registers (s3c44b0x.h).
#include "common_types.h"
#include "s3c44b0x.h"
#include "system.h"
#include "timers.h"
#include "uart.h"

namespace {

// ADCCON fields.
constexpr uint32 ADC_FLAG = 1U << 6;  // end of conversion
constexpr uint32 ADC_ENABLE_START = 1U << 0;

// One conversion of input `channel`, waiting for its end (polled).
uint32 adc_read(uint32 channel) {
    ADCCON = (channel << 2) | ADC_ENABLE_START;
    while (ADCCON & ADC_ENABLE_START) {  // until the conversion has started
    }
    while (!(ADCCON & ADC_FLAG)) {  // until it has ended
    }
    return ADCDAT & 0x3FF;
}

}  // namespace

extern "C" void main(void) {
    sys_init();
    timers_init();
    ADCPSR = 19;     // a conversion takes 2 x (19 + 1) x 16 = 640 MCLK cycles (10 us)
    ADCCON = 0;      // awake, input 0
    sw_delay_ms(1);  // the converter settles after leaving sleep mode
    for (int round = 1; round <= 3; round++) {
        for (uint32 channel = 0; channel < 2; channel++) {
            uart0_puts("ADC AIN");
            uart0_putint(static_cast<int32>(channel));
            uart0_puts(" = ");
            uart0_putint(static_cast<int32>(adc_read(channel)));
            uart0_puts(channel == 1 ? "\n" : ", ");
        }
        sw_delay_ms(1000);
    }
    uart0_puts("ADC listo\n");
    for (;;) {
    }
}
