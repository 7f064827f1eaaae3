// Keypad driver: the board's 16-key matrix, read as four rows at KEYPAD_ADDR, with its
// key-down line on port G pin 1 (EINT1, the keypad interrupt).
#ifndef KEYPAD_H
#define KEYPAD_H

#include "common_types.h"

#define KEYPAD_KEY0 0x0
#define KEYPAD_KEY1 0x1
#define KEYPAD_KEY2 0x2
#define KEYPAD_KEY3 0x3
#define KEYPAD_KEY4 0x4
#define KEYPAD_KEY5 0x5
#define KEYPAD_KEY6 0x6
#define KEYPAD_KEY7 0x7
#define KEYPAD_KEY8 0x8
#define KEYPAD_KEY9 0x9
#define KEYPAD_KEYA 0xA
#define KEYPAD_KEYB 0xB
#define KEYPAD_KEYC 0xC
#define KEYPAD_KEYD 0xD
#define KEYPAD_KEYE 0xE
#define KEYPAD_KEYF 0xF
#define KEYPAD_TIMEOUT 0xFE  // no complete press before the time-out
#define KEYPAD_FAILURE 0xFF  // the scan found no key down

// Prepares the chip select of the keypad's bank, the key-down line as EINT1 on the falling
// edge with its pull-up, and recalibrates the software delays (timers_init).
void keypad_init(void);

// The code of a key that is down, the lowest code when several are; KEYPAD_FAILURE if
// none. Keeps no state: safe in an interrupt handler.
uint8 keypad_scan(void);

// 1 while any key is down, else 0.
uint8 keypad_pressed(void);

// Blocking reads, each debounced the same way: wait for a press, wait 30 ms, scan once,
// wait for the release, wait 100 ms, return the code scanned (KEYPAD_FAILURE if the key
// was let go within the 30 ms). For the main flow only, never in a handler.
uint8 keypad_getchar(void);
// As keypad_getchar; *ms receives the time from the press to the release in ms, the
// debounce included, saturating at 6553. Uses timer 3.
uint8 keypad_getchartime(uint16* ms);
// As keypad_getchar, but KEYPAD_TIMEOUT unless the whole press, up to the release, falls
// within ms milliseconds (no up-delay then). Uses timer 3. A time-out of 0 has expired
// before it starts: KEYPAD_TIMEOUT at once. Time-outs above 6553 ms, the longest timer 3
// can count, are cut to 6553 ms.
uint8 keypad_timeout_getchar(uint16 ms);

// Bounce-proof presses in the keypad's interrupt handler. Each make and break of a key's
// contacts raises the interrupt, many times per press and release; these two calls let a
// handler act once per press and hold the show up no longer than the contacts bounce plus
// KEYPAD_SETTLE_DELAY:
//   keypad_press()   first thing in the handler: the code of a key down now, unless a key
//                    was still down when the previous handler finished (then this is its
//                    release, or a new press keypad_settle reports); else KEYPAD_FAILURE.
//   keypad_settle()  then: waits until the key-down line has kept one level for
//                    KEYPAD_SETTLE_DELAY ms (KEYPAD_SETTLE_LIMIT at most) and returns the
//                    code of the key down then if keypad_press reported none, else
//                    KEYPAD_FAILURE. At most one of the two reports a key.
// The handler acknowledges its interrupt after keypad_settle, which clears the edges the
// bounce left pending.
uint8 keypad_press(void);
uint8 keypad_settle(void);

// Installs isr as the keypad interrupt handler, clears a pending keypad request and
// unmasks the keypad interrupt (and the global mask). The handler acknowledges with
// I_ISPC = BIT_KEYPAD.
void keypad_open(void (*isr)(void));
// Masks the keypad interrupt and puts the default handler back in its slot.
void keypad_close(void);

#endif  // KEYPAD_H
