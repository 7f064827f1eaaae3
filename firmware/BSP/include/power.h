// Clock gating: switches the master clock of each peripheral block on and off through its
// enable bit in CLKCON.
#ifndef POWER_H
#define POWER_H

#include "common_types.h"

// Device identifiers: each is the number of the device's enable bit in CLKCON. Bits 0 to 2
// of CLKCON (stop, slow idle, idle) belong to no device.
inline constexpr uint8 TIMER = 3;  // PWM timers
inline constexpr uint8 ZDMA = 4;   // ZDMA controllers
inline constexpr uint8 SIO = 5;    // synchronous serial port
inline constexpr uint8 LCD = 6;    // LCD controller
inline constexpr uint8 BDMA = 7;   // BDMA controllers
inline constexpr uint8 UART0 = 8;  // UART 0
inline constexpr uint8 UART1 = 9;  // UART 1
inline constexpr uint8 GPIO = 10;  // I/O ports
inline constexpr uint8 RTC = 11;   // real-time clock
inline constexpr uint8 ADC = 12;   // A/D converter
inline constexpr uint8 IIC = 13;   // IIC bus
inline constexpr uint8 IIS = 14;   // IIS bus

// Turns the device's clock on, with the clocks it needs to work: the BDMA bridge for every
// peripheral-bus device, and the I/O ports for every one but the I/O ports themselves and
// the real-time clock. Identifiers that are no device leave CLKCON untouched.
void power_on(uint8 device);

// Turns the device's clock off. A peripheral-bus device also takes the BDMA bridge clock
// with it once no peripheral-bus device is left on. Identifiers that are no device are
// ignored.
void power_off(uint8 device);

// 1 if bit `device` of CLKCON is set, else 0 (0 for any number from 32 on).
uint8 power_status(uint8 device);

#endif  // POWER_H
