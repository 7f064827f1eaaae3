// The S3CEV40 board: memory map, board devices, stack tops of the processor modes, the
// handler-address table shared with the resident boot firmware, the board's names for the
// external interrupt lines, and the debounce times of its keys.
#ifndef S3CEV40_H
#define S3CEV40_H

#include "common_types.h"
#include "s3c44b0x.h"

// --- Processor and clock --------------------------------------------------------------------
#define CPU "S3C44B0X"
#define CLKIN 8000000  // input clock, Hz (MCLK until the PLL is programmed)

// --- Memory map -----------------------------------------------------------------------------
// Flash holding the resident boot firmware (2 MB).
#define ROM_START_ADDRESS 0x00000000
#define ROM_END_ADDRESS 0x001FFFFF
#define ROM_SIZE (ROM_END_ADDRESS - ROM_START_ADDRESS + 1)

// Chip registers and board devices.
#define DEVICES_START 0x01C00000
#define DEVICES_END 0x0BFFFFFF

// Seven-segment latch: one byte, write only, segments active low.
#define SEGS (*(volatile uint8*)0x02140000)

// Keypad matrix: bytes read at this base plus a row offset.
#define KEYPAD_ADDR ((volatile uint8*)0x06000000)

// SDRAM (8 MB). The image is linked at 0x0C100000.
#define RAM_START_ADDRESS 0x0C000000
#define RAM_END_ADDRESS 0x0C7FFFFF
#define RAM_SIZE (RAM_END_ADDRESS - RAM_START_ADDRESS + 1)

// On-chip SRAM and the cache's LRU area; not accessed by the BSP.
#define SP_START_ADDRESS 0x10000000
#define SP_END_ADDRESS 0x100001FF
#define SP_SIZE (SP_END_ADDRESS - SP_START_ADDRESS + 1)
#define CACHE_LRU_START 0x10004000
#define CACHE_LRU_END 0x100047FF

// --- Stack tops (stacks grow downward) --------------------------------------------------------
// The boot firmware sets the IRQ, FIQ, abort and undefined stack pointers to these tops and
// enters `main` on the supervisor stack.
#define USRSTACK 0x0C7FF000
#define SVCSTACK 0x0C7FF100
#define UNDSTACK 0x0C7FF200
#define ABTSTACK 0x0C7FF300
#define IRQSTACK 0x0C7FF400
#define FIQSTACK 0x0C7FF500

// --- Handler-address table ------------------------------------------------------------------
// One 32-bit word per exception and interrupt source, holding the address of the function
// the boot firmware passes that exception or interrupt to. The slot is read at every
// dispatch, so a driver installs its handler with `pISR_xxx = (uint32) handler`.
#define ISR_STARTADDRESS 0x0C7FFF00

#define pISR_RESET (*(volatile uint32*)0x0C7FFF00)   // never written by the BSP
#define pISR_UNDEF (*(volatile uint32*)0x0C7FFF04)   // undefined instruction
#define pISR_SWI (*(volatile uint32*)0x0C7FFF08)     // software interrupt
#define pISR_PABORT (*(volatile uint32*)0x0C7FFF0C)  // prefetch abort
#define pISR_DABORT (*(volatile uint32*)0x0C7FFF10)  // data abort
// 0x0C7FFF14: reserved word, never written.
#define pISR_IRQ (*(volatile uint32*)0x0C7FFF18)  // IRQ when the controller is not vectored
#define pISR_FIQ (*(volatile uint32*)0x0C7FFF1C)  // FIQ

// One slot per interrupt source at 0x0C7FFF20 + 4 x its bit number.
#define pISR_ADC (*(volatile uint32*)0x0C7FFF20)
#define pISR_RTC (*(volatile uint32*)0x0C7FFF24)
#define pISR_UTXD1 (*(volatile uint32*)0x0C7FFF28)
#define pISR_UTXD0 (*(volatile uint32*)0x0C7FFF2C)
#define pISR_SIO (*(volatile uint32*)0x0C7FFF30)
#define pISR_IIC (*(volatile uint32*)0x0C7FFF34)
#define pISR_URXD1 (*(volatile uint32*)0x0C7FFF38)
#define pISR_URXD0 (*(volatile uint32*)0x0C7FFF3C)
#define pISR_TIMER5 (*(volatile uint32*)0x0C7FFF40)
#define pISR_TIMER4 (*(volatile uint32*)0x0C7FFF44)
#define pISR_TIMER3 (*(volatile uint32*)0x0C7FFF48)
#define pISR_TIMER2 (*(volatile uint32*)0x0C7FFF4C)
#define pISR_TIMER1 (*(volatile uint32*)0x0C7FFF50)
#define pISR_TIMER0 (*(volatile uint32*)0x0C7FFF54)
#define pISR_UERR01 (*(volatile uint32*)0x0C7FFF58)
#define pISR_WDT (*(volatile uint32*)0x0C7FFF5C)
#define pISR_BDMA1 (*(volatile uint32*)0x0C7FFF60)
#define pISR_BDMA0 (*(volatile uint32*)0x0C7FFF64)
#define pISR_ZDMA1 (*(volatile uint32*)0x0C7FFF68)
#define pISR_ZDMA0 (*(volatile uint32*)0x0C7FFF6C)
#define pISR_TICK (*(volatile uint32*)0x0C7FFF70)
#define pISR_PB (*(volatile uint32*)0x0C7FFF74)        // EINT4567: push-buttons
#define pISR_ETHERNET (*(volatile uint32*)0x0C7FFF78)  // EINT3: Ethernet controller
#define pISR_TS (*(volatile uint32*)0x0C7FFF7C)        // EINT2: touch screen
#define pISR_KEYPAD (*(volatile uint32*)0x0C7FFF80)    // EINT1: keypad key-down line
#define pISR_USB (*(volatile uint32*)0x0C7FFF84)       // EINT0: USB controller

// --- The board's names for the external interrupt lines (INTMSK, I_ISPC) ------------------------
#define BIT_PB BIT_EINT4567     // push-buttons (EINT6, EINT7)
#define BIT_ETHERNET BIT_EINT3  // Ethernet controller
#define BIT_TS BIT_EINT2        // touch screen
#define BIT_KEYPAD BIT_EINT1    // keypad key-down line (port G pin 1)
#define BIT_USB BIT_EINT0       // USB controller

// Bits of EXTINTPND on this board.
#define BIT_IDE_DMACK BIT_EINT4
#define BIT_IDE_INTRQ BIT_EINT5
#define BIT_LEFTPB BIT_EINT6   // left push-button (port G pin 6)
#define BIT_RIGHTPB BIT_EINT7  // right push-button (port G pin 7)

// --- Debounce times, ms ---------------------------------------------------------------------
#define KEYPAD_KEYDOWN_DELAY 30
#define KEYPAD_KEYUP_DELAY 100
#define PB_KEYDOWN_DELAY 30
#define PB_KEYUP_DELAY 100
#define TS_DOWN_DELAY 30
#define TS_UP_DELAY 100
// Interrupt handlers on the key and button lines: a line counts as settled once it has kept
// one level for the settle delay; a line that never settles is given up after the limit.
// The delay exceeds the longest bounce of the board's switches (10 ms).
#define KEYPAD_SETTLE_DELAY 15
#define KEYPAD_SETTLE_LIMIT 50
#define PB_SETTLE_DELAY 15
#define PB_SETTLE_LIMIT 50

#endif  // S3CEV40_H
