// The S3C44B0X's interrupt sources.
#pragma once

namespace emu::soc {

// Interrupt source numbers: the bit in INTPND, INTMSK, INTMOD, I_ISPR and I_ISPC.
namespace irq {
inline constexpr unsigned ADC = 0;
inline constexpr unsigned RTC = 1;
inline constexpr unsigned UTXD1 = 2;
inline constexpr unsigned UTXD0 = 3;
inline constexpr unsigned SIO = 4;
inline constexpr unsigned IIC = 5;
inline constexpr unsigned URXD1 = 6;
inline constexpr unsigned URXD0 = 7;
inline constexpr unsigned TIMER5 = 8;
inline constexpr unsigned TIMER4 = 9;
inline constexpr unsigned TIMER3 = 10;
inline constexpr unsigned TIMER2 = 11;
inline constexpr unsigned TIMER1 = 12;
inline constexpr unsigned TIMER0 = 13;
inline constexpr unsigned UERR01 = 14;
inline constexpr unsigned WDT = 15;
inline constexpr unsigned BDMA1 = 16;
inline constexpr unsigned BDMA0 = 17;
inline constexpr unsigned ZDMA1 = 18;
inline constexpr unsigned ZDMA0 = 19;
inline constexpr unsigned TICK = 20;
inline constexpr unsigned EINT4567 = 21;
inline constexpr unsigned EINT3 = 22;
inline constexpr unsigned EINT2 = 23;
inline constexpr unsigned EINT1 = 24;
inline constexpr unsigned EINT0 = 25;
inline constexpr unsigned SOURCE_COUNT = 26;
inline constexpr unsigned GLOBAL = 26;  // INTMSK only
// The source's name as the chip's documentation spells it ("TIMER0", "EINT4567", ...).
const char* name(unsigned source);
}  // namespace irq

}  // namespace emu::soc
