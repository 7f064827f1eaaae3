// The second serial port: UART1 at 115200 baud, 8N1, polled. In loop-back mode it sends a
// line and receives it back, which the program reports on the console (UART0); then it
// sends a line out on the port itself (in the emulator: --console1 FILE|- shows it). The
// BSP's console driver is for UART0 only: the program uses UART1's registers (s3c44b0x.h).
#include "common_types.h"
#include "s3c44b0x.h"
#include "system.h"
#include "uart.h"

namespace {

// UTRSTAT bits.
constexpr uint32 RX_READY = 1U << 0;
constexpr uint32 TX_EMPTY = 1U << 2;  // holding register and shifter both empty
constexpr uint32 TX_BUFFER_EMPTY = 1U << 1;

void uart1_putchar(char c) {
    while (!(UTRSTAT1 & TX_BUFFER_EMPTY)) {
    }
    UTXH1 = static_cast<uint8>(c);
}

void uart1_puts(const char* s) {
    while (*s) uart1_putchar(*s++);
    while (!(UTRSTAT1 & TX_EMPTY)) {  // the last character has left
    }
}

}  // namespace

extern "C" void main(void) {
    sys_init();
    ULCON1 = 0x3;  // 8 data bits, 1 stop bit, no parity
    UFCON1 = 0x0;  // no FIFOs
    UMCON1 = 0x0;
    UBRDIV1 = 34;  // 64 MHz / (16 x 35) = 114286 baud, 115200 within 1 %
    UCON1 = 0x25;  // loop-back, receive and transmit polled

    static constexpr char kGreeting[] = "Hola por UART1";
    char received[sizeof kGreeting] = {};
    for (uint32 i = 0; i + 1 < sizeof kGreeting; i++) {
        uart1_putchar(kGreeting[i]);
        while (!(UTRSTAT1 & RX_READY)) {
        }
        received[i] = static_cast<char>(URXH1);
    }
    uart0_puts("UART1 en bucle recibe: ");
    uart0_puts(received);
    uart0_puts("\n");

    UCON1 = 0x05;  // loop-back off: the line is the board's second serial connector
    uart1_puts("Adios desde UART1\n");
    uart0_puts("UART1 listo\n");
    for (;;) {
    }
}
