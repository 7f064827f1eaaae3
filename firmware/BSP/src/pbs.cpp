// Push-button driver: the left and right buttons on port G pins 6 and 7 (EINT6, EINT7),
// debounced polled reads and the push-button interrupt (EINT4567). The keypad's twin.
#include "pbs.h"

#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

namespace {

// PDATG bits of the two buttons; a button that is down reads 0.
constexpr uint32 kButtonLines = PB_LEFT | PB_RIGHT;

inline bool button_down() {
    return (PDATG & kButtonLines) != kButtonLines;
}

// The longest time-out timer 3 can count in ticks of 100 us.
constexpr uint16 kLongestTimeoutMs = 6553;

}  // namespace

void pbs_init(void) {
    power_on(GPIO);
    PCONG = PCONG | 0xF000;                         // port G pins 6 and 7: EINT6 and EINT7
    PUPG = PUPG & ~0xC0U;                           // their pull-ups on
    EXTINT = (EXTINT & ~0xFF000000U) | 0x22000000;  // both on the falling edge
    timers_init();
}

uint8 pb_scan(void) {
    if ((PDATG & PB_LEFT) == 0) return PB_LEFT;
    if ((PDATG & PB_RIGHT) == 0) return PB_RIGHT;
    return PB_FAILURE;
}

uint8 pb_pressed(void) {
    if ((PDATG & PB_RIGHT) == 0) return PB_DOWN;
    if ((PDATG & PB_LEFT) == 0) return PB_DOWN;
    return PB_UP;
}

uint8 pb_getchar(void) {
    while (!button_down()) {
    }
    sw_delay_ms(PB_KEYDOWN_DELAY);
    const uint8 code = pb_scan();
    while (button_down()) {
    }
    sw_delay_ms(PB_KEYUP_DELAY);
    return code;
}

uint8 pb_getchartime(uint16* ms) {
    while (!button_down()) {
    }
    timer3_start();
    sw_delay_ms(PB_KEYDOWN_DELAY);
    const uint8 code = pb_scan();
    while (button_down()) {
    }
    *ms = static_cast<uint16>(timer3_stop() / 10);
    sw_delay_ms(PB_KEYUP_DELAY);
    return code;
}

uint8 pb_timeout_getchar(uint16 ms) {
    if (ms == 0) return PB_TIMEOUT;  // a time-out of no time has expired already
    if (ms > kLongestTimeoutMs) ms = kLongestTimeoutMs;
    timer3_start_timeout(static_cast<uint16>(ms * 10));
    // Each wait tests the buttons first and the time-out second.
    while (!button_down() && timer3_timeout() == 0) {
    }
    if (timer3_timeout() == 1) return PB_TIMEOUT;
    sw_delay_ms(PB_KEYDOWN_DELAY);
    const uint8 code = pb_scan();
    while (button_down() && timer3_timeout() == 0) {
    }
    if (timer3_timeout() == 1) return PB_TIMEOUT;
    sw_delay_ms(PB_KEYUP_DELAY);
    return code;
}

void pbs_open(void (*isr)(void)) {
    pISR_PB = reinterpret_cast<uint32>(isr);
    EXTINTPND = BIT_RIGHTPB | BIT_LEFTPB;  // pending button edges
    I_ISPC = BIT_PB;                       // a pending push-button request
    INTMSK = INTMSK & ~static_cast<uint32>(BIT_GLOBAL | BIT_PB);
}

void pbs_close(void) {
    INTMSK = INTMSK | BIT_PB;
    pISR_PB = reinterpret_cast<uint32>(isr_PB_dummy);
}
