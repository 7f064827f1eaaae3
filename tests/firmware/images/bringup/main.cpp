// Test image for the board bring-up: starts the board like the slideshow does, checks that
// a deep local array of main survives sys_init (also when main is entered in an exception
// mode and its stack is moved), prints a verdict, calibrates the delays and idles. It also
// carries small routines that the tests start to provoke each kind of fatal error, and a
// counting timer-0 handler.
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "segs.h"
#include "system.h"
#include "timers.h"
#include "uart.h"

namespace {

// 1536 bytes of locals: deeper than the largest distance between two mode stacks (0x400),
// so the copy of the stack overlaps its source whatever the entry mode.
constexpr uint32 PATTERN_WORDS = 0x180;

uint32 pattern_word(uint32 i) {
    return (i * 0x9E3779B1U) ^ 0xA5A5A5A5U;
}

}  // namespace

// Where main's array lay before sys_init (read by the tests).
constinit volatile uint32 pattern_address_before = 0;
// Interrupts counted by isr_count_timer0.
constinit volatile uint32 timer0_interrupts = 0;

void idle_here();

extern "C" void main() {
    uint32 pattern[PATTERN_WORDS];
    for (uint32 i = 0; i < PATTERN_WORDS; ++i) {
        pattern[i] = pattern_word(i);
    }
    pattern_address_before = (uint32)pattern;
    // The array escapes, so it really lies in memory across the call and its address may
    // be kept in a callee-saved register.
    asm volatile("" : : "r"(pattern) : "memory");
    sys_init();
    asm volatile("" : : "r"(pattern) : "memory");
    uint32 wrong = 0;
    for (uint32 i = 0; i < PATTERN_WORDS; ++i) {
        if (pattern[i] != pattern_word(i)) {
            ++wrong;
        }
    }
    uart0_puts("\nPILA ");
    uart0_puts(wrong == 0 ? "OK" : "MAL");
    uart0_puts(" 0x");
    uart0_puthex(pattern_address_before);
    uart0_puts(" 0x");
    uart0_puthex((uint32)pattern);
    uart0_puts("\n");
    // The slideshow's start-up calibrates the delays three times; the last one holds.
    segs_init();
    timers_init();
    timers_init();
    timers_init();
    uart0_puts("LISTO\n");
    idle_here();
}

// Spins on one instruction, so that an interrupt taken here reports this very address.
__attribute__((naked, noreturn)) void idle_here() {
    asm volatile("1: b 1b");
}

// Fatal-error provokers, started by the tests with the PC set to them.
__attribute__((naked)) void fault_undef() {
    asm volatile(".word 0xe7f000f0");  // permanently undefined instruction
}

__attribute__((naked)) void fault_swi() {
    asm volatile("swi 0x42");
}

// Jumps to r0: the fetch there aborts when nothing answers at that address.
__attribute__((naked)) void fault_pabort() {
    asm volatile("bx r0");
}

// Loads from r0: the access aborts when nothing answers at that address.
__attribute__((naked)) void fault_dabort() {
    asm volatile("ldr r0, [r0]\n\tb .");
}

// Runs timer 2 with its interrupt unmasked while its slot still holds the default handler,
// then spins in idle_here.
void fault_timer2() {
    TCFG1 = TCFG1 & ~0xF00U;  // timer 2 divider 1/2
    TCNTB2 = 1000;
    TCON = (TCON & ~0xF000U) | 0x2000;  // manual update
    TCON = (TCON & ~0xF000U) | 0x9000;  // start, auto-reload
    INTMSK = INTMSK & ~(uint32)(BIT_GLOBAL | BIT_TIMER2);
    idle_here();
}

// Counts timer-0 interrupts.
__attribute__((interrupt("IRQ"))) void isr_count_timer0() {
    timer0_interrupts = timer0_interrupts + 1;
    I_ISPC = BIT_TIMER0;
}

// Every driver operation the tests call by name, so that all of them are linked in.
struct Operations {
    void* (*getmem)(uint32);
    void (*sleep)();
    void (*sw_delay_ms)(uint16);
    void (*sw_delay_s)(uint16);
    void (*timer3_delay_ms)(uint16);
    void (*timer3_delay_s)(uint16);
    void (*timer3_start)();
    uint16 (*timer3_stop)();
    void (*timer3_start_timeout)(uint16);
    uint16 (*timer3_timeout)();
    void (*timer0_open_tick)(void (*)(), uint16);
    void (*timer0_open_ms)(void (*)(), uint16, uint8);
    void (*timer0_close)();
    void (*uart0_putchar)(char);
    char (*uart0_getchar)();
    void (*uart0_puts)(const char*);
    void (*uart0_putint)(int32);
    void (*uart0_puthex)(uint32);
    void (*uart0_gets)(char*, uint32);
    int32 (*uart0_getint)();
    uint32 (*uart0_gethex)();
    void (*segs_off)();
    void (*segs_putchar)(uint8);
    uint8 (*segs_status)();
    void (*fault_undef)();
    void (*fault_swi)();
    void (*fault_pabort)();
    void (*fault_dabort)();
    void (*fault_timer2)();
    void (*isr_count_timer0)();
};

[[gnu::used]] constinit const Operations operations = {
    getmem,           sleep,          sw_delay_ms,  sw_delay_s,           timer3_delay_ms,
    timer3_delay_s,   timer3_start,   timer3_stop,  timer3_start_timeout, timer3_timeout,
    timer0_open_tick, timer0_open_ms, timer0_close, uart0_putchar,        uart0_getchar,
    uart0_puts,       uart0_putint,   uart0_puthex, uart0_gets,           uart0_getint,
    uart0_gethex,     segs_off,       segs_putchar, segs_status,          fault_undef,
    fault_swi,        fault_pabort,   fault_dabort, fault_timer2,         isr_count_timer0,
};
