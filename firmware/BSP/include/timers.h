// Time services on the PWM timers: calibrated software delays, timer-3 delays, a stopwatch
// and a time-out in ticks of 100 us on timer 3, and timer-0 periodic or one-shot interrupts.
#ifndef TIMERS_H
#define TIMERS_H

#include "common_types.h"

// Values of the mode argument of timer0_open_ms.
#define TIMER_ONE_SHOT 0
#define TIMER_INTERVAL 1

// Powers the timers, clears all six and calibrates the software delays against timer 3.
// May run any number of times; the last calibration holds.
void timers_init(void);

// Software busy waits of n milliseconds / n seconds (calibrated loop; no timer used).
void sw_delay_ms(uint16 n);
void sw_delay_s(uint16 n);

// Waits until the bits `mask` of the register at `reg` have read the same at every sample,
// one each 100 us, for `steady_ms` milliseconds, or `limit_ms` have passed; returns the last
// value of those bits. Counted by the calibrated loop (no timer), so safe in an interrupt
// handler whatever the main flow does with the timers.
uint32 sw_wait_steady(volatile uint32* reg, uint32 mask, uint16 steady_ms, uint16 limit_ms);

// Busy waits of n milliseconds / n seconds counted on timer 3.
void timer3_delay_ms(uint16 n);
void timer3_delay_s(uint16 n);

// Stopwatch on timer 3: timer3_stop returns the ticks of 100 us since timer3_start,
// saturating at 65535 (6.5535 s).
void timer3_start(void);
uint16 timer3_stop(void);

// Time-out on timer 3: expires n ticks of 100 us after timer3_start_timeout returns (at
// once for n = 0); timer3_timeout returns 1 from then on until timer 3 is loaded again.
void timer3_start_timeout(uint16 n);
uint16 timer3_timeout(void);

// Timer-0 interrupt tps times per second (tps 1 to 65535; 0 opens nothing), entering isr
// in IRQ mode; isr acknowledges with I_ISPC = BIT_TIMER0.
void timer0_open_tick(void (*isr)(void), uint16 tps);

// Timer-0 interrupt ms milliseconds from now (ms at most 6553), once (TIMER_ONE_SHOT) or
// every ms milliseconds (TIMER_INTERVAL).
void timer0_open_ms(void (*isr)(void), uint16 ms, uint8 mode);

// Stops timer 0, masks its interrupt and puts the default handler back in its slot.
void timer0_close(void);

#endif  // TIMERS_H
