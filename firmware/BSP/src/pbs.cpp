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

// `state`, kept by pb_press and pb_settle between handler runs: the PDATG bits of the
// buttons still down when the last handler settled, and kReported.
constexpr uint8 kReported = 0x1;  // pb_press reported a button in this handler run
constinit uint8 state = 0;

// The EXTINTPND bit of a button's line (PB_LEFT or PB_RIGHT).
inline uint32 pending_bit(uint8 button) {
    return button == PB_LEFT ? BIT_LEFTPB : BIT_RIGHTPB;
}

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

uint8 pb_press(void) {
    state = static_cast<uint8>(state & ~kReported);
    const uint8 code = pb_scan();
    if (code == PB_FAILURE || (state & code)) return PB_FAILURE;
    state = static_cast<uint8>(state | kReported);
    return code;
}

uint8 pb_settle(void) {
    const uint32 up = sw_wait_steady(&PDATG, kButtonLines, PB_SETTLE_DELAY, PB_SETTLE_LIMIT);
    uint8 code = PB_FAILURE;
    if (!(state & kReported)) {
        // A button down once the lines have settled whose line fell: the press pb_press
        // could not take (the contact was open at that instant, or it was held before).
        const uint8 now = pb_scan();
        if (now != PB_FAILURE && (EXTINTPND & pending_bit(now))) code = now;
    }
    state = static_cast<uint8>(~up & kButtonLines);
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
