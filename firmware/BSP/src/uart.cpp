// Serial console on UART0, polled.
#include "uart.h"

#include "common_conf.h"
#include "power.h"
#include "s3c44b0x.h"

namespace {

// UFSTAT0 fields.
constexpr uint32 RX_COUNT = 0xF;    // characters waiting in the receive FIFO
constexpr uint32 RX_FULL = 1 << 8;  // receive FIFO full (the count then reads 0)
constexpr uint32 TX_FULL = 1 << 9;  // transmit FIFO full

// A line read for a number conversion keeps at most 255 characters.
constexpr uint32 NUMBER_LINE_SIZE = 256;

}  // namespace

void uart0_init(void) {
    power_on(UART0);
    PCONE = (PCONE & ~0x3CU) | 0x28;  // PE1 TxD0, PE2 RxD0
    PUPE = PUPE | 0x6;                // their pull-ups off
    UFCON0 = 0x1;                     // FIFOs on, not reset, lowest trigger levels
    UMCON0 = 0x0;                     // no automatic flow control
    ULCON0 = 0x3;                     // normal mode, no parity, 1 stop bit, 8 data bits
    UBRDIV0 = 0x22;                   // 64 MHz / (16 x 35): 115200 baud within 1 %
    UCON0 = 0x5;                      // receive and transmit polled, no error interrupts
}

void uart0_putchar(char ch) {
    while (UFSTAT0 & TX_FULL) {
    }
    UTXH0 = (uint8)ch;
}

char uart0_getchar(void) {
    // With all 16 places taken the count wraps to 0 and only the full flag shows the data.
    while ((UFSTAT0 & (RX_COUNT | RX_FULL)) == 0) {
    }
    return (char)(URXH0 & 0xFF);
}

void uart0_puts(const char* s) {
    for (; *s != '\0'; ++s) {
        uart0_putchar(*s);
    }
}

void uart0_putint(int32 i) {
    char buffer[12];  // sign, at most 10 digits, terminating zero
    char* p = buffer + 11;
    *p = '\0';
    if (i >= 0) {
        do {
            *--p = (char)('0' + i % 10);
            i /= 10;
        } while (i != 0);
    } else {
        // The remainder of a negative number is negative: no negation, so the most
        // negative number converts as well.
        do {
            *--p = (char)('0' - i % 10);
            i /= 10;
        } while (i != 0);
        *--p = '-';
    }
    uart0_puts(p);
}

void uart0_puthex(uint32 i) {
    char buffer[9];  // at most 8 digits, terminating zero
    char* p = buffer + 8;
    *p = '\0';
    do {
        uint32 digit = i & 0xF;
        *--p = (char)(digit <= 9 ? '0' + digit : 'a' + (digit - 10));
        i >>= 4;
    } while (i != 0);
    uart0_puts(p);
}

void uart0_gets(char* s, uint32 size) {
    // Characters that do not fit are read and dropped up to the line feed, so a long line
    // never runs past the buffer and never spills into the next read.
    uint32 stored = 0;
    for (;;) {
        char c = uart0_getchar();
        if (c == '\n') {
            break;
        }
        if (stored + 1 < size) {
            s[stored++] = c;
        }
    }
    if (size != 0) {
        s[stored] = '\0';
    }
}

int32 uart0_getint(void) {
    char buffer[NUMBER_LINE_SIZE];
    uart0_gets(buffer, sizeof buffer);
    const char* p = buffer;
    boolean negative = FALSE;
    if (*p == '-') {
        negative = TRUE;
        ++p;
    }
    // Unsigned arithmetic wraps modulo 2^32 as intended, without signed overflow.
    uint32 acc = 0;
    for (; *p != '\0'; ++p) {
        acc = acc * 10 + (uint32)(int32)(*p - '0');
    }
    return negative ? (int32)(0U - acc) : (int32)acc;
}

uint32 uart0_gethex(void) {
    char buffer[NUMBER_LINE_SIZE];
    uart0_gets(buffer, sizeof buffer);
    uint32 acc = 0;
    for (const char* p = buffer; *p != '\0'; ++p) {
        char c = *p;
        int32 value;
        if (c >= 'A' && c <= 'F') {
            value = c - 0x37;
        } else if (c >= 'a' && c <= 'f') {
            value = c - 0x57;
        } else {
            value = c - 0x30;
        }
        acc = acc * 16 + (uint32)value;
    }
    return acc;
}
