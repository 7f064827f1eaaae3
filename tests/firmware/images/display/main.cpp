// Test image for the display and input drivers: starts the board as the slideshow does
// (system, timers, LCD, push-buttons, keypad), prints "LISTO" and idles, leaving the tests
// to call the drivers by name. It carries counting keypad and push-button handlers and a
// scratch area for the strings and bitmaps the tests hand to the drivers.
#include "keypad.h"
#include "lcd.h"
#include "pbs.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"
#include "uart.h"

// Keypad interrupts taken by isr_count_keypad, and the key its scan found each time.
constinit volatile uint32 keypad_interrupts = 0;
constinit volatile uint32 keypad_last_key = 0;
// Push-button interrupts taken by isr_count_pbs, and the button its scan found each time.
constinit volatile uint32 pbs_interrupts = 0;
constinit volatile uint32 pbs_last_button = 0;
// Where the tests find the words that the drivers store (press durations).
constinit char scratch[256] = {};

void idle_here();

extern "C" void main() {
    sys_init();
    timers_init();
    lcd_init();
    pbs_init();
    keypad_init();
    uart0_puts("LISTO\n");
    idle_here();
}

// Spins on one instruction.
__attribute__((naked, noreturn)) void idle_here() {
    asm volatile("1: b 1b");
}

__attribute__((interrupt("IRQ"))) void isr_count_keypad() {
    keypad_last_key = keypad_scan();
    keypad_interrupts = keypad_interrupts + 1;
    I_ISPC = BIT_KEYPAD;
}

__attribute__((interrupt("IRQ"))) void isr_count_pbs() {
    const uint8 button = pb_scan();
    pbs_last_button = button;
    pbs_interrupts = pbs_interrupts + 1;
    if (button == PB_LEFT) {
        EXTINTPND = BIT_LEFTPB;
    } else if (button == PB_RIGHT) {
        EXTINTPND = BIT_RIGHTPB;
    } else {
        EXTINTPND = BIT_LEFTPB | BIT_RIGHTPB;
    }
    I_ISPC = BIT_PB;
}

// Every operation the tests call by name, so that all of them are linked in.
struct Operations {
    void (*lcd_init)();
    void (*lcd_on)();
    void (*lcd_off)();
    uint8 (*lcd_status)();
    void (*lcd_clear)();
    void (*lcd_putpixel)(uint16, uint16, uint8);
    uint8 (*lcd_getpixel)(uint16, uint16);
    void (*lcd_draw_hline)(uint16, uint16, uint16, uint8, uint16);
    void (*lcd_draw_vline)(uint16, uint16, uint16, uint8, uint16);
    void (*lcd_draw_box)(uint16, uint16, uint16, uint16, uint8, uint16);
    void (*lcd_putchar)(uint16, uint16, uint8, char);
    void (*lcd_puts)(uint16, uint16, uint8, char*);
    void (*lcd_putint)(uint16, uint16, uint8, int32);
    void (*lcd_puthex)(uint16, uint16, uint8, uint32);
    void (*lcd_putchar_x2)(uint16, uint16, uint8, char);
    void (*lcd_puts_x2)(uint16, uint16, uint8, char*);
    void (*lcd_putint_x2)(uint16, uint16, uint8, int32);
    void (*lcd_puthex_x2)(uint16, uint16, uint8, uint32);
    void (*lcd_putWallpaper)(uint8*);
    void (*keypad_init)();
    uint8 (*keypad_scan)();
    uint8 (*keypad_pressed)();
    uint8 (*keypad_getchar)();
    uint8 (*keypad_getchartime)(uint16*);
    uint8 (*keypad_timeout_getchar)(uint16);
    void (*keypad_open)(void (*)());
    void (*keypad_close)();
    void (*pbs_init)();
    uint8 (*pb_scan)();
    uint8 (*pb_pressed)();
    uint8 (*pb_getchar)();
    uint8 (*pb_getchartime)(uint16*);
    uint8 (*pb_timeout_getchar)(uint16);
    void (*pbs_open)(void (*)());
    void (*pbs_close)();
    void (*isr_count_keypad)();
    void (*isr_count_pbs)();
};

[[gnu::used]] constinit const Operations operations = {
    lcd_init,
    lcd_on,
    lcd_off,
    lcd_status,
    lcd_clear,
    lcd_putpixel,
    lcd_getpixel,
    lcd_draw_hline,
    lcd_draw_vline,
    lcd_draw_box,
    lcd_putchar,
    lcd_puts,
    lcd_putint,
    lcd_puthex,
    lcd_putchar_x2,
    lcd_puts_x2,
    lcd_putint_x2,
    lcd_puthex_x2,
    lcd_putWallpaper,
    keypad_init,
    keypad_scan,
    keypad_pressed,
    keypad_getchar,
    keypad_getchartime,
    keypad_timeout_getchar,
    keypad_open,
    keypad_close,
    pbs_init,
    pb_scan,
    pb_pressed,
    pb_getchar,
    pb_getchartime,
    pb_timeout_getchar,
    pbs_open,
    pbs_close,
    isr_count_keypad,
    isr_count_pbs,
};
