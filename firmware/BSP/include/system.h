// System start-up and services: board initialisation (watchdog, interrupt controller,
// clocks, ports, console, banner), the move of a start in an exception mode onto the
// supervisor stack, the default exception and interrupt handlers that report fatal errors,
// a bump allocator and the idle call.
#ifndef SYSTEM_H
#define SYSTEM_H

#include "common_types.h"

// Processor mode numbers: the mode field, bits 0 to 4 of the status register.
#define USRMODE 0x10
#define FIQMODE 0x11
#define IRQMODE 0x12
#define SVCMODE 0x13
#define ABTMODE 0x17
#define UNDMODE 0x1b
#define SYSMODE 0x1f

// Processor clock MCLK in Hz: CLKIN (8 MHz) from load until sys_init programs the PLL,
// 64 MHz afterwards.
extern uint32 mclk;

// Symbols the linker script defines; their addresses carry the values.
extern "C" {
extern const uint8 _code_start[];  // first byte of the code: main, at 0x0C100000
extern const uint8 _code_end[];    // first byte after the code
extern const uint8 _code_size[];   // _code_end - _code_start
extern const uint8 _data_start[];  // equal to _code_end
extern const uint8 _data_end[];    // first byte after the zero-initialised data
extern const uint8 _data_size[];   // read-only + initialised + zero-initialised data
extern const uint8 _total_size[];  // _code_size + _data_size
extern const uint8 _image_end[];   // equal to _data_end
}

// Brings the board into its working state; the first call of main. Watchdog off, every
// interrupt source masked, supervisor mode on the supervisor stack (a start in IRQ, FIQ,
// abort or undefined mode is moved there; a start in user or system mode stops here for
// ever), PLL at 64 MHz, every peripheral clock on, cache off, default handlers installed,
// vectored interrupts, IRQ enabled and FIQ disabled at the processor, ports configured,
// seven-segment display dark, console open and the system banner printed. Every interrupt
// source is still masked when it returns. Written in assembly (startup.S), hence C linkage.
extern "C" void sys_init(void);

// Returns a fresh block of nbytes bytes aligned to 4, carved from the memory after the
// image. Nothing is ever freed and nothing is checked.
void* getmem(uint32 nbytes);

// Puts the processor into idle mode until an interrupt arrives.
void sleep(void);

// Default handlers: each reports a fatal error ("ejecutando <its name>" and the faulting or
// interrupted address) on the console and blinks its code on the seven-segment display and
// the LEDs until reset. Entered through the handler-address table, never called directly.
// Written in assembly (startup.S), hence C linkage.
extern "C" {
void isr_SWI_dummy(void);
void isr_UNDEF_dummy(void);
void isr_IRQ_dummy(void);
void isr_FIQ_dummy(void);
void isr_PABORT_dummy(void);
void isr_DABORT_dummy(void);
void isr_ADC_dummy(void);
void isr_RTC_dummy(void);
void isr_UTXD1_dummy(void);
void isr_UTXD0_dummy(void);
void isr_SIO_dummy(void);
void isr_IIC_dummy(void);
void isr_URXD1_dummy(void);
void isr_URXD0_dummy(void);
void isr_TIMER5_dummy(void);
void isr_TIMER4_dummy(void);
void isr_TIMER3_dummy(void);
void isr_TIMER2_dummy(void);
void isr_TIMER1_dummy(void);
void isr_TIMER0_dummy(void);
void isr_UERR01_dummy(void);
void isr_WDT_dummy(void);
void isr_BDMA1_dummy(void);
void isr_BDMA0_dummy(void);
void isr_ZDMA1_dummy(void);
void isr_ZDMA0_dummy(void);
void isr_TICK_dummy(void);
void isr_PB_dummy(void);
void isr_ETHERNET_dummy(void);
void isr_TS_dummy(void);
void isr_KEYPAD_dummy(void);
void isr_USB_dummy(void);
}

#endif  // SYSTEM_H
