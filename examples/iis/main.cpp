// The IIS bus: sends 1024 samples of a square wave to the audio codec through the transmit
// FIFO, as fast as the FIFO takes them, and reports how long that took: at a codec clock of
// 64 MHz / 8 and 256 codec clocks a frame, the sample rate is 31250 Hz a channel, so the
// 512 frames take 16.4 ms. The IIS interface has no driver in the BSP: the program uses its
// registers (s3c44b0x.h) and the BSP's timer-3 stopwatch.
#include "common_types.h"
#include "s3c44b0x.h"
#include "system.h"
#include "timers.h"
#include "uart.h"

namespace {

constexpr uint32 kSamples = 1024;
constexpr uint32 kFifoDepth = 8;

// IISCON: prescaler on, interface on; bit 7 while the transmit FIFO is not empty.
constexpr uint32 IIS_ON = 0x3;
constexpr uint32 IIS_TX_NOT_EMPTY = 1U << 7;
// IISMOD: master, transmit only, IIS format, 16 bits a channel, 256 fs, 32 fs bit clock.
constexpr uint32 IIS_TRANSMIT_16_BITS = (2U << 6) | (1U << 3) | 0x1;
// IISFCON: transmit FIFO on, normal access; bits 7:4 its count.
constexpr uint32 IIS_TX_FIFO = 1U << 9;

uint32 transmit_count() {
    return (IISFCON >> 4) & 0xF;
}

}  // namespace

extern "C" void main(void) {
    sys_init();
    timers_init();
    IISPSR = 0x77;  // prescalers A and B: 64 MHz / (7 + 1) = 8 MHz codec clock
    IISMOD = IIS_TRANSMIT_16_BITS;
    IISFCON = IIS_TX_FIFO;
    IISCON = IIS_ON;

    timer3_start();
    for (uint32 i = 0; i < kSamples; i++) {
        while (transmit_count() >= kFifoDepth) {
        }
        IISFIF = (i & 32) ? 0x4000 : 0xC000;  // +/- half scale, 16 frames per half wave
    }
    while (IISCON & IIS_TX_NOT_EMPTY) {
    }
    const uint16 ticks = timer3_stop();  // 100 us each
    uart0_puts("IIS: 1024 muestras enviadas en ");
    uart0_putint(ticks / 10);
    uart0_puts(".");
    uart0_putint(ticks % 10);
    uart0_puts(" ms\n");
    for (;;) {
    }
}
