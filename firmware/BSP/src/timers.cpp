// Time services on the PWM timers.
#include "timers.h"

#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"

namespace {

// TCON bits of timer 3 and of timer 0.
constexpr uint32 TIMER3_FIELDS = 0xF0000;
constexpr uint32 TIMER3_START = 0x10000;
constexpr uint32 TIMER3_MANUAL_UPDATE = 0x20000;
constexpr uint32 TIMER0_FIELDS = 0xF;

// Iterations of the countdown loop per second and per millisecond (calibrated).
constinit uint32 loop_s = 0;
constinit uint32 loop_ms = 0;

// The one countdown loop of the calibration and of both software delays, so that an
// iteration costs the same in all three. The counter is volatile: it stays in memory and
// is read and written on every iteration, so the compiler can neither drop nor fold the
// loop. Never inlined, so that every caller runs exactly this code.
__attribute__((noinline)) void countdown(uint32 start) {
    volatile uint32 counter = start;
    while (counter != 0) {
        counter = counter - 1;
    }
}

// Timer 3 at mclk / (mclk / 320000) / 32 = 10 kHz: one tick per 100 us.
void timer3_set_100us_ticks() {
    TCFG0 = (TCFG0 & ~0xFF00U) | (((mclk / 320000 - 1) & 0xFF) << 8);
    TCFG1 = (TCFG1 & ~0xF000U) | 0x4000;
}

// The counter takes TCNTB3 by a manual update, then counts down once (no auto-reload).
void timer3_load_and_start() {
    TCON = (TCON & ~TIMER3_FIELDS) | TIMER3_MANUAL_UPDATE;
    TCON = (TCON & ~TIMER3_FIELDS) | TIMER3_START;
}

// One pass of a timer-3 delay: the count runs down from TCNTB3 to 0.
void timer3_run_once() {
    timer3_load_and_start();
    while (TCNTO3 == 0) {
    }
    while (TCNTO3 != 0) {
    }
}

// Measures how long one million iterations of the countdown loop take in ticks of
// 100 us and derives the iterations per second and per millisecond.
void sw_delay_init() {
    timer3_start();
    countdown(1000000);
    uint32 ticks = timer3_stop();
    // 10^6 iterations in ticks x 100 us: 10^10 / ticks iterations per second. A
    // measurement of 0 ticks would divide by zero and one below 3 ticks would not fit 32
    // bits: both saturate at the largest count.
    constexpr uint64 ITERATIONS_TIMES_TICKS_PER_SECOND = 10000000000ULL;
    uint64 per_second = ticks == 0 ? MAX_UINT32 : ITERATIONS_TIMES_TICKS_PER_SECOND / ticks;
    loop_s = per_second > MAX_UINT32 ? MAX_UINT32 : (uint32)per_second;
    loop_ms = loop_s / 1000;
}

}  // namespace

void timers_init(void) {
    power_on(TIMER);
    TCFG0 = 0;
    TCFG1 = 0;
    TCNTB0 = 0;
    TCMPB0 = 0;
    TCNTB1 = 0;
    TCMPB1 = 0;
    TCNTB2 = 0;
    TCMPB2 = 0;
    TCNTB3 = 0;
    TCMPB3 = 0;
    TCNTB4 = 0;
    TCMPB4 = 0;
    TCNTB5 = 0;
    TCON = 0x2222202;  // manual update of all six: every counter takes 0
    TCON = 0;
    sw_delay_init();
}

void sw_delay_ms(uint16 n) {
    countdown(n * loop_ms);
}

void sw_delay_s(uint16 n) {
    countdown(n * loop_s);
}

uint32 sw_wait_steady(volatile uint32* reg, uint32 mask, uint16 steady_ms, uint16 limit_ms) {
    const uint32 sample_loop = loop_ms / 10;  // 100 us
    const uint32 steady_samples = steady_ms * 10U;
    uint32 samples_left = limit_ms * 10U;
    uint32 level = *reg & mask;
    for (uint32 same = 0; same < steady_samples && samples_left != 0; --samples_left) {
        countdown(sample_loop);
        const uint32 now = *reg & mask;
        same = now == level ? same + 1 : 0;
        level = now;
    }
    return level;
}

void timer3_delay_ms(uint16 n) {
    for (; n != 0; --n) {
        TCFG0 = TCFG0 & ~0xFF00U;  // prescaler 0
        TCFG1 = TCFG1 & ~0xF000U;  // divider 1/2: 32 MHz at 64 MHz
        TCNTB3 = (mclk / 2000) & 0xFFFF;
        timer3_run_once();
    }
}

void timer3_delay_s(uint16 n) {
    for (; n != 0; --n) {
        TCFG0 = (TCFG0 & ~0xFF00U) | 0x3F00;  // prescaler 63
        TCFG1 = (TCFG1 & ~0xF000U) | 0x4000;  // divider 1/32: 31.25 kHz at 64 MHz
        TCNTB3 = (mclk >> 11) & 0xFFFF;
        timer3_run_once();
    }
}

void timer3_start(void) {
    timer3_set_100us_ticks();
    TCNTB3 = 0xFFFF;
    timer3_load_and_start();
    while (TCNTO3 == 0) {
    }
}

uint16 timer3_stop(void) {
    TCON = TCON & ~TIMER3_START;
    // A counter that ran out reads 0: the result saturates at 65535.
    return (uint16)(0xFFFF - (TCNTO3 & 0xFFFF));
}

void timer3_start_timeout(uint16 n) {
    timer3_set_100us_ticks();
    TCNTB3 = n;
    timer3_load_and_start();
    // A count of 0 never reads non-zero: that time-out has expired already.
    if (n != 0) {
        while (TCNTO3 == 0) {
        }
    }
}

uint16 timer3_timeout(void) {
    return TCNTO3 == 0 ? 1 : 0;
}

namespace {

// Steps shared by both ways of opening timer 0: clocks, handler, no pending request,
// interrupt unmasked.
void timer0_install(void (*isr)(void)) {
    CLKCON = CLKCON | 0x88;  // PWM timers and BDMA
    pISR_TIMER0 = (uint32)isr;
    I_ISPC = BIT_TIMER0;
    INTMSK = INTMSK & ~(uint32)(BIT_GLOBAL | BIT_TIMER0);
}

}  // namespace

void timer0_open_tick(void (*isr)(void), uint16 tps) {
    if (tps == 0) {
        return;  // no rate: timer 0 stays as it is
    }
    timer0_install(isr);
    // Prescaler, divider and count by range; the numerators are the timer clocks at
    // 64 MHz: 40 kHz, 400 kHz, 4 MHz and 32 MHz.
    uint32 prescaler;
    uint32 divider;
    uint32 count;
    if (tps <= 10) {
        prescaler = 0x31;
        divider = 4;
        count = 40000 / tps;
    } else if (tps <= 100) {
        prescaler = 4;
        divider = 4;
        count = 400000 / tps;
    } else if (tps <= 1000) {
        prescaler = 0;
        divider = 3;
        count = 4000000 / tps;
    } else {
        prescaler = 0;
        divider = 0;
        count = 32000000 / tps;
    }
    TCFG0 = (TCFG0 & ~0xFFU) | prescaler;
    TCFG1 = (TCFG1 & ~0xFU) | divider;
    TCNTB0 = count;
    TCON = (TCON & ~TIMER0_FIELDS) | 0xA;  // manual update, auto-reload
    TCON = (TCON & ~TIMER0_FIELDS) | 0x9;  // start, auto-reload
}

void timer0_open_ms(void (*isr)(void), uint16 ms, uint8 mode) {
    timer0_install(isr);
    TCFG0 = (TCFG0 & ~0xFFU) | 0xC7;  // prescaler 199
    TCFG1 = (TCFG1 & ~0xFU) | 4;      // divider 1/32: 10 kHz at 64 MHz
    TCNTB0 = (uint32)ms * 10;
    TCON = (TCON & ~TIMER0_FIELDS) | ((uint32)mode << 3) | 0x2;  // manual update
    TCON = (TCON & ~TIMER0_FIELDS) | ((uint32)mode << 3) | 0x1;  // start
}

void timer0_close(void) {
    TCNTB0 = 0;
    TCMPB0 = 0;
    TCON = (TCON & ~TIMER0_FIELDS) | 0x2;  // manual update: the counter takes 0
    TCON = TCON & ~TIMER0_FIELDS;          // stopped, auto-reload off
    INTMSK = INTMSK | BIT_TIMER0;
    pISR_TIMER0 = (uint32)isr_TIMER0_dummy;
}
