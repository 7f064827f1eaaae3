// Push-button driver: the board's left and right buttons on port G pins 6 and 7 (EINT6 and
// EINT7, sharing the EINT4567 interrupt); a button that is down reads 0.
#ifndef PBS_H
#define PBS_H

#include "common_types.h"

#define PB_LEFT 0x40     // left button: its bit in PDATG
#define PB_RIGHT 0x80    // right button: its bit in PDATG
#define PB_TIMEOUT 0xFE  // no complete press before the time-out
#define PB_FAILURE 0xFF  // no button down at the scan
#define PB_DOWN 1        // pb_pressed: a button is down
#define PB_UP 0          // pb_pressed: both are up

// Prepares both pins as EINT6/EINT7 on the falling edge with their pull-ups, and
// recalibrates the software delays (timers_init).
void pbs_init(void);

// PB_LEFT while the left button is down (it wins when both are), else PB_RIGHT while the
// right one is, else PB_FAILURE. Keeps no state: safe in an interrupt handler.
uint8 pb_scan(void);

// PB_DOWN while either button is down, else PB_UP.
uint8 pb_pressed(void);

// Blocking reads, each debounced the same way: wait for a press, wait 30 ms, scan once,
// wait until both buttons are up, wait 100 ms, return the code scanned (PB_FAILURE if the
// button was let go within the 30 ms). For the main flow only, never in a handler.
uint8 pb_getchar(void);
// As pb_getchar; *ms receives the time from the press to the release in ms, the debounce
// included, saturating at 6553. Uses timer 3.
uint8 pb_getchartime(uint16* ms);
// As pb_getchar, but PB_TIMEOUT unless the whole press, up to the release, falls within ms
// milliseconds (no up-delay then). Uses timer 3. A time-out of 0 has expired before it
// starts: PB_TIMEOUT at once. Time-outs above 6553 ms, the longest timer 3 can count, are
// cut to 6553 ms.
uint8 pb_timeout_getchar(uint16 ms);

// Bounce-proof presses in the push-button interrupt handler. Each make and break of a
// button's contacts raises the interrupt, many times per press and release; these two calls
// let a handler act once per press and hold the show up no longer than the contacts bounce
// plus PB_SETTLE_DELAY:
//   pb_press()   first thing in the handler: pb_scan's code, unless that button was still
//                down when the previous handler finished; else PB_FAILURE.
//   pb_settle()  then: waits until both button lines have kept their levels for
//                PB_SETTLE_DELAY ms (PB_SETTLE_LIMIT at most) and returns pb_scan's code
//                then if pb_press reported none and that button's line has fallen since
//                the handler's interrupt was last acknowledged (its EXTINTPND bit); else
//                PB_FAILURE. At most one of the two reports a button.
// The handler clears EXTINTPND and acknowledges its interrupt after pb_settle, which clears
// the edges the bounce left pending.
uint8 pb_press(void);
uint8 pb_settle(void);

// Installs isr as the push-button interrupt handler, clears pending button edges
// (EXTINTPND) and a pending request, and unmasks the push-button interrupt (and the global
// mask). The handler clears its button's EXTINTPND bit, then writes BIT_PB to I_ISPC.
void pbs_open(void (*isr)(void));
// Masks the push-button interrupt and puts the default handler back in its slot.
void pbs_close(void);

#endif  // PBS_H
