// The bridge DMA: BDMA0 copies a text word by word from one buffer to another, memory to
// memory, started by software; its interrupt at terminal count says the copy is complete,
// and the program prints the copy. The BDMA has no driver in the BSP: the program uses its
// registers (s3c44b0x.h) and its handler slot.
#include "common_types.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "uart.h"

namespace {

constexpr uint32 kSize = 32;
alignas(4) constinit const char source[kSize] = "Copiado por BDMA0, sin la CPU.";
alignas(4) constinit char copy[kSize] = {};
constinit volatile boolean done = FALSE;

// BDISRC/BDIDES: word units, address incrementing. BDICNT: unit transfers, interrupt at
// terminal count, enabled. BDCON: start.
constexpr uint32 WORDS_INCREMENTING = (2U << 30) | (1U << 28);
constexpr uint32 UNIT_MODE = 1U << 26;
constexpr uint32 INTERRUPT_AT_END = 3U << 22;
constexpr uint32 ENABLE = 1U << 20;
constexpr uint32 START = 0x1;

}  // namespace

void isr_bdma0(void) __attribute__((interrupt("IRQ")));
void isr_bdma0(void) {
    done = TRUE;
    I_ISPC = BIT_BDMA0;
}

extern "C" void main(void) {
    sys_init();
    pISR_BDMA0 = reinterpret_cast<uint32>(isr_bdma0);
    I_ISPC = BIT_BDMA0;
    INTMSK = INTMSK & ~static_cast<uint32>(BIT_GLOBAL | BIT_BDMA0);

    BDISRC0 = WORDS_INCREMENTING | reinterpret_cast<uint32>(source);
    BDIDES0 = WORDS_INCREMENTING | reinterpret_cast<uint32>(copy);
    BDICNT0 = UNIT_MODE | INTERRUPT_AT_END | ENABLE | kSize;
    BDCON0 = START;
    while (!done) {
    }
    uart0_puts("BDMA0: ");
    uart0_puts(copy);
    uart0_puts("\n");
    for (;;) {
    }
}
