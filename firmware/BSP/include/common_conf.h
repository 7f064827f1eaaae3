// Build-time configuration of the board-support library. Nothing is configured at run
// time; only the polled methods exist.
#ifndef COMMON_CONF_H
#define COMMON_CONF_H

// Input/output methods of a driver.
#define POOLING 1    // the driver polls the device's status
#define INTERRUPT 2  // the device interrupts on every transfer
#define DMA 3        // the device transfers by DMA

// Interrupt request modes.
#define LEVEL 1
#define PULSE 2

// Console.
#define UART0_BAUD_RATE 115200
#define UART0_IO_METHOD POOLING
#define UART0_INT_MODE LEVEL
#define UART0_FIFO_SIZE 256

// Keypad.
#define KEYPAD_IO_METHOD POOLING
#define KEYPAD_FIFO_SIZE 256

// Touch screen.
#define TS_IO_METHOD POOLING
#define TS_FIFO_SIZE 256

// A/D converter.
#define ADC_IO_METHOD POOLING
#define ADC_FIFO_SIZE 256

// IIC bus, bit/s.
#define IIC_BAUD_RATE 250000

#endif  // COMMON_CONF_H
