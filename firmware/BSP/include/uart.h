// Serial console on UART0: 115200 baud, 8 data bits, no parity, 1 stop bit, FIFOs on,
// every transfer polled. Lines end with a single line feed in both directions; characters
// are sent and received unchanged, without echo.
#ifndef UART_H
#define UART_H

#include "common_types.h"

// Prepares the TxD0/RxD0 pins and UART0. Runs once, before any other console operation.
void uart0_init(void);

// Queues one character; waits only while the transmit FIFO is full.
void uart0_putchar(char ch);

// Waits for the next received character and returns it.
char uart0_getchar(void);

// Sends a zero-terminated string, without its terminating zero.
void uart0_puts(const char* s);

// Sends a signed number in decimal: a leading "-" for negatives, no padding.
void uart0_putint(int32 i);

// Sends an unsigned number in hexadecimal: lower-case digits, no leading zeros, no prefix.
void uart0_puthex(uint32 i);

// Receives one line and stores it in s without its line feed, zero-terminated. At most
// size - 1 characters are stored; the rest of a longer line is read and dropped up to its
// line feed, so the next read starts at the next line. With size 0 nothing is stored.
void uart0_gets(char* s, uint32 size);

// Receives one line (at most 255 characters are kept) and returns it as a decimal number:
// an optional leading "-", then every character counted as a digit of value (code - '0').
int32 uart0_getint(void);

// Receives one line (at most 255 characters are kept) and returns it as a hexadecimal
// number: 'A'-'F' and 'a'-'f' are 10 to 15, every other character counts as (code - '0').
uint32 uart0_gethex(void);

#endif  // UART_H
