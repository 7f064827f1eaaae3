// Test image of the runner's fault handling: waits for one console character, says what it
// does, then does it. Runs at 8 MHz; no handler of its own is installed unless asked, so
// faults reach the boot firmware's default handlers.
//   d  reads where nothing answers (data abort)
//   u  executes an undefined instruction
//   s  a software interrupt
//   w  lets the watchdog reset the board
//   h  installs its own data-abort handler, then reads where nothing answers
//   l  stops for good: a branch to itself with interrupts masked
//   anything else: prints "ok" and waits for the next character
#include <stdint.h>

namespace {

inline volatile uint32_t& reg(uint32_t address) {
    return *reinterpret_cast<volatile uint32_t*>(address);
}
inline volatile uint8_t& byte(uint32_t address) {
    return *reinterpret_cast<volatile uint8_t*>(address);
}

constexpr uint32_t WTCON = 0x01D30000, WTDAT = 0x01D30004, WTCNT = 0x01D30008;
constexpr uint32_t ULCON0 = 0x01D00000, UCON0 = 0x01D00004, UFCON0 = 0x01D00008,
                   UMCON0 = 0x01D0000C;
constexpr uint32_t UTRSTAT0 = 0x01D00010, UTXH0 = 0x01D00020, URXH0 = 0x01D00024,
                   UBRDIV0 = 0x01D00028;
constexpr uint32_t PCONE = 0x01D20028;
constexpr uint32_t pISR_DABORT = 0x0C7FFF10;
constexpr uint32_t NOWHERE = 0x0A000000;  // bank 5: nothing answers

void putc(char c) {
    while ((reg(UTRSTAT0) & 0x2) == 0) {
    }
    byte(UTXH0) = static_cast<uint8_t>(c);
}

void puts(const char* text) {
    while (*text != 0) putc(*text++);
}

char getc() {
    while ((reg(UTRSTAT0) & 0x1) == 0) {
    }
    return static_cast<char>(byte(URXH0));
}

__attribute__((interrupt("ABORT"))) void own_abort_handler() {
    puts("own abort handler\n");
    for (;;) {
    }
}

}  // namespace

__attribute__((noipa)) uint32_t read_nowhere() {
    return *reinterpret_cast<volatile uint32_t*>(NOWHERE);
}

__attribute__((noipa, naked)) void undefined_instruction() {
    asm volatile(".word 0xE7F000F0\n\tbx lr");
}

extern "C" [[noreturn]] void main() {
    reg(WTCON) = 0;
    reg(PCONE) = 0x28;
    reg(ULCON0) = 0x3;
    reg(UFCON0) = 0;
    reg(UMCON0) = 0;
    reg(UCON0) = 0x5;
    reg(UBRDIV0) = 3;
    puts("ready\n");
    for (;;) {
        const char command = getc();
        putc(command);
        putc('\n');
        switch (command) {
            case 'd':
                read_nowhere();
                break;
            case 'u':
                undefined_instruction();
                break;
            case 's':
                asm volatile("swi 0");
                break;
            case 'w':
                // Prescaler 0, divider 16, reset enabled: 16 x 0x100 cycles.
                reg(WTDAT) = 0x100;
                reg(WTCNT) = 0x100;
                reg(WTCON) = 0x21;
                for (;;) {
                }
            case 'h':
                reg(pISR_DABORT) = reinterpret_cast<uint32_t>(&own_abort_handler);
                read_nowhere();
                break;
            case 'l':
                asm volatile("msr cpsr_c, #0xd3\n1: b 1b");
                break;
            default:
                puts("ok\n");
        }
    }
}
