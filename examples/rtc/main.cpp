// The real-time clock: sets the calendar to 22/12/2026 10:59:58, prints the time at every
// tick interrupt (one a second) and stops at the alarm, set for 11:00:03. The RTC has no
// driver in the BSP: the program uses its registers (s3c44b0x.h) and two handler slots.
#include "common_types.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "uart.h"

namespace {

constinit volatile uint32 ticks = 0;
constinit volatile boolean alarm = FALSE;

// One BCD byte as two digits.
void put_bcd(uint32 value) {
    uart0_putchar(static_cast<char>('0' + ((value >> 4) & 0xF)));
    uart0_putchar(static_cast<char>('0' + (value & 0xF)));
}

void put_time() {
    put_bcd(BCDHOUR);
    uart0_putchar(':');
    put_bcd(BCDMIN);
    uart0_putchar(':');
    put_bcd(BCDSEC);
}

}  // namespace

void isr_tick(void) __attribute__((interrupt("IRQ")));
void isr_tick(void) {
    ticks = ticks + 1;
    I_ISPC = BIT_TICK;
}

void isr_alarm(void) __attribute__((interrupt("IRQ")));
void isr_alarm(void) {
    alarm = TRUE;
    I_ISPC = BIT_RTC;
}

extern "C" void main(void) {
    sys_init();

    RTCCON = 0x1;  // RTCEN: the calendar may be written
    BCDYEAR = 0x26;
    BCDMON = 0x12;
    BCDDAY = 0x22;  // day of the month
    BCDDATE = 0x3;  // day of the week (Tuesday, Sunday being 1)
    BCDHOUR = 0x10;
    BCDMIN = 0x59;
    BCDSEC = 0x58;
    RTCCON = 0x0;

    ALMHOUR = 0x11;
    ALMMIN = 0x00;
    ALMSEC = 0x03;
    RTCALM = 0x40 | 0x7;  // alarm on, comparing hour, minute and second

    pISR_TICK = reinterpret_cast<uint32>(isr_tick);
    pISR_RTC = reinterpret_cast<uint32>(isr_alarm);
    I_ISPC = BIT_TICK | BIT_RTC;
    TICNT = 0x80 | 127;  // tick interrupt every 128/128 s
    INTMSK = INTMSK & ~static_cast<uint32>(BIT_GLOBAL | BIT_TICK | BIT_RTC);

    uart0_puts("Reloj puesto: ");
    put_time();
    uart0_puts("\n");
    uint32 seen = 0;
    while (!alarm) {
        if (ticks != seen) {
            seen = ticks;
            uart0_puts("Tic ");
            put_time();
            uart0_puts("\n");
        }
    }
    uart0_puts("Alarma a las ");
    put_time();
    uart0_puts("\n");
    for (;;) {
    }
}
