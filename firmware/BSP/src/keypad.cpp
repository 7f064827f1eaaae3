// Keypad driver: the 4x4 matrix read row by row at KEYPAD_ADDR, the key-down line on port G
// pin 1 (EINT1), debounced polled reads and the keypad interrupt.
#include "keypad.h"

#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

namespace {

// PDATG bit 1 reads 0 while any key is down.
constexpr uint32 kKeyDownLine = 0x2;

inline bool key_down() {
    return (PDATG & kKeyDownLine) == 0;
}

// Row offsets from KEYPAD_ADDR, in scan order: each has one of address bits 1..4 at 0,
// which selects the row. Row r holds keys 4r .. 4r+3, from data bit 3 down to bit 0.
constexpr uint8 kRowOffsets[4] = {0x1C, 0x1A, 0x16, 0x0E};

// The longest time-out timer 3 can count in ticks of 100 us.
constexpr uint16 kLongestTimeoutMs = 6553;

// Bits of `state`, kept by keypad_press and keypad_settle between handler runs.
constexpr uint8 kKeyHeld = 0x1;   // a key was still down when the last handler settled
constexpr uint8 kReported = 0x2;  // keypad_press reported a key in this handler run
constinit uint8 state = 0;

}  // namespace

void keypad_init(void) {
    power_on(GPIO);
    PCONB = PCONB | 0x100;  // port B pin 8: chip select of bank 3, where the keypad is read
    PCONG = PCONG | 0xC;    // port G pin 1: EINT1
    PUPG = PUPG & ~0x2U;    // its pull-up on
    EXTINT = (EXTINT & ~0xF0U) | 0x20;  // EINT1 on the falling edge
    timers_init();
}

uint8 keypad_scan(void) {
    for (uint32 row = 0; row < 4; row++) {
        const uint8 columns = KEYPAD_ADDR[kRowOffsets[row]];  // read once
        if ((columns & 0xF) == 0xF) continue;
        for (uint32 bit = 4; bit-- > 0;) {
            if ((columns & (1U << bit)) == 0) return static_cast<uint8>(4 * row + (3 - bit));
        }
    }
    return KEYPAD_FAILURE;
}

uint8 keypad_pressed(void) {
    return key_down() ? 1 : 0;
}

uint8 keypad_getchar(void) {
    while (!key_down()) {
    }
    sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
    const uint8 code = keypad_scan();
    while (key_down()) {
    }
    sw_delay_ms(KEYPAD_KEYUP_DELAY);
    return code;
}

uint8 keypad_getchartime(uint16* ms) {
    while (!key_down()) {
    }
    timer3_start();
    sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
    const uint8 code = keypad_scan();
    while (key_down()) {
    }
    *ms = static_cast<uint16>(timer3_stop() / 10);
    sw_delay_ms(KEYPAD_KEYUP_DELAY);
    return code;
}

uint8 keypad_timeout_getchar(uint16 ms) {
    if (ms == 0) return KEYPAD_TIMEOUT;  // a time-out of no time has expired already
    if (ms > kLongestTimeoutMs) ms = kLongestTimeoutMs;
    timer3_start_timeout(static_cast<uint16>(ms * 10));
    // Each wait tests the key first and the time-out second.
    while (!key_down() && timer3_timeout() == 0) {
    }
    if (timer3_timeout() == 1) return KEYPAD_TIMEOUT;
    sw_delay_ms(KEYPAD_KEYDOWN_DELAY);
    const uint8 code = keypad_scan();
    while (key_down() && timer3_timeout() == 0) {
    }
    if (timer3_timeout() == 1) return KEYPAD_TIMEOUT;
    sw_delay_ms(KEYPAD_KEYUP_DELAY);
    return code;
}

uint8 keypad_press(void) {
    state = static_cast<uint8>(state & ~kReported);
    if (state & kKeyHeld) return KEYPAD_FAILURE;
    const uint8 code = keypad_scan();
    if (code != KEYPAD_FAILURE) state = static_cast<uint8>(state | kReported);
    return code;
}

uint8 keypad_settle(void) {
    const bool down =
        sw_wait_steady(&PDATG, kKeyDownLine, KEYPAD_SETTLE_DELAY, KEYPAD_SETTLE_LIMIT) == 0;
    // A key down once the line has settled and not yet reported: the press keypad_press
    // could not take (the contact was open at that instant, or a key was held before).
    const uint8 code = (down && !(state & kReported)) ? keypad_scan() : KEYPAD_FAILURE;
    state = down ? kKeyHeld : 0;
    return code;
}

void keypad_open(void (*isr)(void)) {
    pISR_KEYPAD = reinterpret_cast<uint32>(isr);
    I_ISPC = BIT_KEYPAD;
    INTMSK = INTMSK & ~static_cast<uint32>(BIT_GLOBAL | BIT_KEYPAD);
}

void keypad_close(void) {
    INTMSK = INTMSK | BIT_KEYPAD;
    pISR_KEYPAD = reinterpret_cast<uint32>(isr_KEYPAD_dummy);
}
