// Samsung S3C44B0X register map: every on-chip register as a volatile 32-bit word at its
// fixed address (little-endian addresses), and the interrupt controller's source bits.
// Registers are always read and written whole.
#ifndef S3C44B0X_H
#define S3C44B0X_H

#include "common_types.h"

// --- System configuration and cache, 0x01C00000 ----------------------------------------------
#define SYSCFG (*(volatile uint32*)0x01C00000)  // cache and write-buffer control; 0 = cache off
// NCACHBE0: non-cacheable area 0: end>>12 in [31:16], start>>12 in [15:0]
#define NCACHBE0 (*(volatile uint32*)0x01C00004)
#define NCACHBE1 (*(volatile uint32*)0x01C00008)  // non-cacheable area 1

// --- System bus priority, 0x01C40000 ---------------------------------------------------------
#define SBUSCON (*(volatile uint32*)0x01C40000)  // bus master priorities

// --- Memory controller (set up by the boot firmware, never written here), 0x01C80000 ---------
#define BWSCON (*(volatile uint32*)0x01C80000)    // bus width and wait control of every bank
#define BANKCON0 (*(volatile uint32*)0x01C80004)  // bank 0 timing
#define BANKCON1 (*(volatile uint32*)0x01C80008)  // bank 1 timing
#define BANKCON2 (*(volatile uint32*)0x01C8000C)  // bank 2 timing
#define BANKCON3 (*(volatile uint32*)0x01C80010)  // bank 3 timing
#define BANKCON4 (*(volatile uint32*)0x01C80014)  // bank 4 timing
#define BANKCON5 (*(volatile uint32*)0x01C80018)  // bank 5 timing
#define BANKCON6 (*(volatile uint32*)0x01C8001C)  // bank 6 timing (SDRAM)
#define BANKCON7 (*(volatile uint32*)0x01C80020)  // bank 7 timing
#define REFRESH (*(volatile uint32*)0x01C80024)   // DRAM/SDRAM refresh control
#define BANKSIZE (*(volatile uint32*)0x01C80028)  // flexible bank size
#define MRSRB6 (*(volatile uint32*)0x01C8002C)    // SDRAM mode register, bank 6
#define MRSRB7 (*(volatile uint32*)0x01C80030)    // SDRAM mode register, bank 7

// --- UART0, 0x01D00000 -----------------------------------------------------------------------
// ULCON0: line control: data bits, stop bits, parity, infrared
#define ULCON0 (*(volatile uint32*)0x01D00000)
// UCON0: control: receive and transmit modes, loopback, interrupt types
#define UCON0 (*(volatile uint32*)0x01D00004)
#define UFCON0 (*(volatile uint32*)0x01D00008)  // FIFO control
#define UMCON0 (*(volatile uint32*)0x01D0000C)  // modem control: RTS, auto flow control
// UTRSTAT0: status: [0] receive data ready, [1] transmit buffer empty, [2] transmitter empty
#define UTRSTAT0 (*(volatile uint32*)0x01D00010)
#define UERSTAT0 (*(volatile uint32*)0x01D00014)  // error status: overrun, parity, frame, break
// UFSTAT0: FIFO status: [3:0] Rx count, [7:4] Tx count, [8] Rx full, [9] Tx full
#define UFSTAT0 (*(volatile uint32*)0x01D00018)
#define UMSTAT0 (*(volatile uint32*)0x01D0001C)  // modem status: CTS
#define UTXH0 (*(volatile uint32*)0x01D00020)    // transmit holding register
#define URXH0 (*(volatile uint32*)0x01D00024)    // receive buffer register
// UBRDIV0: baud-rate divisor: baud = MCLK / (16 x (UBRDIV0 + 1))
#define UBRDIV0 (*(volatile uint32*)0x01D00028)

// --- UART1, 0x01D04000 -----------------------------------------------------------------------
#define ULCON1 (*(volatile uint32*)0x01D04000)    // line control
#define UCON1 (*(volatile uint32*)0x01D04004)     // control
#define UFCON1 (*(volatile uint32*)0x01D04008)    // FIFO control
#define UMCON1 (*(volatile uint32*)0x01D0400C)    // modem control
#define UTRSTAT1 (*(volatile uint32*)0x01D04010)  // transmit/receive status
#define UERSTAT1 (*(volatile uint32*)0x01D04014)  // error status
#define UFSTAT1 (*(volatile uint32*)0x01D04018)   // FIFO status
#define UMSTAT1 (*(volatile uint32*)0x01D0401C)   // modem status
#define UTXH1 (*(volatile uint32*)0x01D04020)     // transmit holding register
#define URXH1 (*(volatile uint32*)0x01D04024)     // receive buffer register
#define UBRDIV1 (*(volatile uint32*)0x01D04028)   // baud-rate divisor

// --- Synchronous serial port (SIO), 0x01D14000 -----------------------------------------------
#define SIOCON (*(volatile uint32*)0x01D14000)  // control
#define SIODAT (*(volatile uint32*)0x01D14004)  // data
#define SBRDR (*(volatile uint32*)0x01D14008)   // baud-rate prescaler
#define ITVCNT (*(volatile uint32*)0x01D1400C)  // interval count
#define DCNTZ (*(volatile uint32*)0x01D14010)   // DMA count zero

// --- IIS bus, 0x01D18000 ---------------------------------------------------------------------
#define IISCON (*(volatile uint32*)0x01D18000)   // control
#define IISMOD (*(volatile uint32*)0x01D18004)   // mode
#define IISPSR (*(volatile uint32*)0x01D18008)   // prescaler
#define IISFCON (*(volatile uint32*)0x01D1800C)  // FIFO control
#define IISFIF (*(volatile uint32*)0x01D18010)   // FIFO entry

// --- I/O ports, 0x01D20000 -------------------------------------------------------------------
// PCONA: port A configuration (1 bit per pin: 0 output, 1 address function)
#define PCONA (*(volatile uint32*)0x01D20000)
#define PDATA (*(volatile uint32*)0x01D20004)  // port A data
// PCONB: port B configuration (1 bit per pin: 0 output, 1 function)
#define PCONB (*(volatile uint32*)0x01D20008)
#define PDATB (*(volatile uint32*)0x01D2000C)  // port B data
#define PCONC (*(volatile uint32*)0x01D20010)  // port C configuration (2 bits per pin)
#define PDATC (*(volatile uint32*)0x01D20014)  // port C data
#define PUPC (*(volatile uint32*)0x01D20018)   // port C pull-up disable (1 = off)
#define PCOND (*(volatile uint32*)0x01D2001C)  // port D configuration (2 bits per pin)
#define PDATD (*(volatile uint32*)0x01D20020)  // port D data
#define PUPD (*(volatile uint32*)0x01D20024)   // port D pull-up disable
#define PCONE (*(volatile uint32*)0x01D20028)  // port E configuration (2 bits per pin)
#define PDATE (*(volatile uint32*)0x01D2002C)  // port E data
#define PUPE (*(volatile uint32*)0x01D20030)   // port E pull-up disable
#define PCONF (*(volatile uint32*)0x01D20034)  // port F configuration
#define PDATF (*(volatile uint32*)0x01D20038)  // port F data
#define PUPF (*(volatile uint32*)0x01D2003C)   // port F pull-up disable
// PCONG: port G configuration (2 bits per pin: 00 in, 01 out, 10 function, 11 EINTn)
#define PCONG (*(volatile uint32*)0x01D20040)
#define PDATG (*(volatile uint32*)0x01D20044)  // port G data
#define PUPG (*(volatile uint32*)0x01D20048)   // port G pull-up disable
#define SPUCR (*(volatile uint32*)0x01D2004C)  // special pull-up control (data bus)
// EXTINT: external interrupt trigger: 3 bits per EINTn at [4n+2:4n]
#define EXTINT (*(volatile uint32*)0x01D20050)
// EXTINTPND: EINT4..EINT7 pending bits [3:0]; write 1 to clear
#define EXTINTPND (*(volatile uint32*)0x01D20054)

// --- Watchdog timer, 0x01D30000 --------------------------------------------------------------
// WTCON: control: [15:8] prescaler, [5] enable, [4:3] divider, [2] interrupt, [0] reset
#define WTCON (*(volatile uint32*)0x01D30000)
#define WTDAT (*(volatile uint32*)0x01D30004)  // reload value
#define WTCNT (*(volatile uint32*)0x01D30008)  // counter

// --- A/D converter, 0x01D40000 ---------------------------------------------------------------
#define ADCCON (*(volatile uint32*)0x01D40000)  // control
#define ADCPSR (*(volatile uint32*)0x01D40004)  // prescaler
#define ADCDAT (*(volatile uint32*)0x01D40008)  // conversion result

// --- PWM timers, 0x01D50000 ------------------------------------------------------------------
// TCFG0: prescalers: [7:0] timers 0/1, [15:8] timers 2/3, [23:16] timers 4/5, [31:24] dead zone
#define TCFG0 (*(volatile uint32*)0x01D50000)
// TCFG1: divider per timer (4 bits each) and DMA request selection [27:24]
#define TCFG1 (*(volatile uint32*)0x01D50004)
// TCON: start, manual update, inverter and auto-reload bits of every timer
#define TCON (*(volatile uint32*)0x01D50008)
#define TCNTB0 (*(volatile uint32*)0x01D5000C)  // timer 0 count buffer
#define TCMPB0 (*(volatile uint32*)0x01D50010)  // timer 0 compare buffer
#define TCNTO0 (*(volatile uint32*)0x01D50014)  // timer 0 count observation
#define TCNTB1 (*(volatile uint32*)0x01D50018)  // timer 1 count buffer
#define TCMPB1 (*(volatile uint32*)0x01D5001C)  // timer 1 compare buffer
#define TCNTO1 (*(volatile uint32*)0x01D50020)  // timer 1 count observation
#define TCNTB2 (*(volatile uint32*)0x01D50024)  // timer 2 count buffer
#define TCMPB2 (*(volatile uint32*)0x01D50028)  // timer 2 compare buffer
#define TCNTO2 (*(volatile uint32*)0x01D5002C)  // timer 2 count observation
#define TCNTB3 (*(volatile uint32*)0x01D50030)  // timer 3 count buffer
#define TCMPB3 (*(volatile uint32*)0x01D50034)  // timer 3 compare buffer
#define TCNTO3 (*(volatile uint32*)0x01D50038)  // timer 3 count observation
#define TCNTB4 (*(volatile uint32*)0x01D5003C)  // timer 4 count buffer
#define TCMPB4 (*(volatile uint32*)0x01D50040)  // timer 4 compare buffer
#define TCNTO4 (*(volatile uint32*)0x01D50044)  // timer 4 count observation
#define TCNTB5 (*(volatile uint32*)0x01D50048)  // timer 5 count buffer (timer 5 has no compare)
#define TCNTO5 (*(volatile uint32*)0x01D5004C)  // timer 5 count observation

// --- IIC bus, 0x01D60000 ---------------------------------------------------------------------
#define IICCON (*(volatile uint32*)0x01D60000)   // control
#define IICSTAT (*(volatile uint32*)0x01D60004)  // control and status
#define IICADD (*(volatile uint32*)0x01D60008)   // slave address
#define IICDS (*(volatile uint32*)0x01D6000C)    // data shift

// --- Real-time clock (little-endian addresses), 0x01D70040 -----------------------------------
#define RTCCON (*(volatile uint32*)0x01D70040)   // control
#define RTCALM (*(volatile uint32*)0x01D70050)   // alarm control
#define ALMSEC (*(volatile uint32*)0x01D70054)   // alarm second
#define ALMMIN (*(volatile uint32*)0x01D70058)   // alarm minute
#define ALMHOUR (*(volatile uint32*)0x01D7005C)  // alarm hour
#define ALMDAY (*(volatile uint32*)0x01D70060)   // alarm day
#define ALMMON (*(volatile uint32*)0x01D70064)   // alarm month
#define ALMYEAR (*(volatile uint32*)0x01D70068)  // alarm year
#define RTCRST (*(volatile uint32*)0x01D7006C)   // round reset
#define BCDSEC (*(volatile uint32*)0x01D70070)   // second (BCD)
#define BCDMIN (*(volatile uint32*)0x01D70074)   // minute (BCD)
#define BCDHOUR (*(volatile uint32*)0x01D70078)  // hour (BCD)
#define BCDDAY (*(volatile uint32*)0x01D7007C)   // day of month (BCD)
#define BCDDATE (*(volatile uint32*)0x01D70080)  // day of week (BCD)
#define BCDMON (*(volatile uint32*)0x01D70084)   // month (BCD)
#define BCDYEAR (*(volatile uint32*)0x01D70088)  // year (BCD)
#define TICNT (*(volatile uint32*)0x01D7008C)    // tick time count

// --- Clock and power management, 0x01D80000 --------------------------------------------------
// PLLCON: MDIV [19:12], PDIV [9:4], SDIV [1:0]: Fout = (MDIV+8)Fin/((PDIV+2)2^SDIV)
#define PLLCON (*(volatile uint32*)0x01D80000)
// CLKCON: [0] stop, [1] slow idle, [2] idle; [14:3] one clock enable per peripheral block
#define CLKCON (*(volatile uint32*)0x01D80004)
#define CLKSLOW (*(volatile uint32*)0x01D80008)   // slow clock divider [3:0] and slow-mode bits
#define LOCKTIME (*(volatile uint32*)0x01D8000C)  // PLL lock time count [11:0]

// --- Interrupt controller, 0x01E00000 --------------------------------------------------------
// INTCON: [0] FIQ disable, [1] IRQ disable, [2] non-vectored mode
#define INTCON (*(volatile uint32*)0x01E00000)
#define INTPND (*(volatile uint32*)0x01E00004)  // pending requests (read only)
#define INTMOD (*(volatile uint32*)0x01E00008)  // mode per source: 1 = FIQ, 0 = IRQ
// INTMSK: mask per source (1 = masked); bit 26 masks every source
#define INTMSK (*(volatile uint32*)0x01E0000C)
#define I_PSLV (*(volatile uint32*)0x01E00010)  // IRQ priority of the slave groups
#define I_PMST (*(volatile uint32*)0x01E00014)  // IRQ priority of the master group
#define I_CSLV (*(volatile uint32*)0x01E00018)  // current IRQ priority of the slave groups
#define I_CMST (*(volatile uint32*)0x01E0001C)  // current IRQ priority of the master group
#define I_ISPR (*(volatile uint32*)0x01E00020)  // IRQ being serviced (one-hot)
// I_ISPC: IRQ pending clear: write 1 to acknowledge a source
#define I_ISPC (*(volatile uint32*)0x01E00024)
#define F_ISPR (*(volatile uint32*)0x01E00038)  // FIQ being serviced
#define F_ISPC (*(volatile uint32*)0x01E0003C)  // FIQ pending clear

// --- ZDMA0 (general DMA 0), 0x01E80000 -------------------------------------------------------
// ZDCON0: control: [1:0] command, [3:2] external request, status
#define ZDCON0 (*(volatile uint32*)0x01E80000)
// ZDISRC0: initial source: [31:30] size, [29:28] direction, [27:0] address
#define ZDISRC0 (*(volatile uint32*)0x01E80004)
// ZDIDES0: initial destination: [31:30] transfer option, [29:28] direction, [27:0] address
#define ZDIDES0 (*(volatile uint32*)0x01E80008)
// ZDICNT0: [27:26] unit/block, [23:22] interrupt, [21] reload, [20] enable, [19:0] bytes
#define ZDICNT0 (*(volatile uint32*)0x01E8000C)
#define ZDCSRC0 (*(volatile uint32*)0x01E80010)  // current source
#define ZDCDES0 (*(volatile uint32*)0x01E80014)  // current destination
#define ZDCCNT0 (*(volatile uint32*)0x01E80018)  // current count

// --- ZDMA1 (general DMA 1), 0x01E80020 -------------------------------------------------------
#define ZDCON1 (*(volatile uint32*)0x01E80020)   // control
#define ZDISRC1 (*(volatile uint32*)0x01E80024)  // initial source
#define ZDIDES1 (*(volatile uint32*)0x01E80028)  // initial destination
#define ZDICNT1 (*(volatile uint32*)0x01E8002C)  // initial count and mode
#define ZDCSRC1 (*(volatile uint32*)0x01E80030)  // current source
#define ZDCDES1 (*(volatile uint32*)0x01E80034)  // current destination
#define ZDCCNT1 (*(volatile uint32*)0x01E80038)  // current count

// --- LCD controller, 0x01F00000 --------------------------------------------------------------
// LCDCON1: [21:12] CLKVAL, [6:5] DISMOD, [4:1] inversions, [0] ENVID; [31:22] line count
#define LCDCON1 (*(volatile uint32*)0x01F00000)
// LCDCON2: [31:21] LINEBLANK, [20:10] HOZVAL, [9:0] LINEVAL
#define LCDCON2 (*(volatile uint32*)0x01F00004)
// LCDSADDR1: [28:27] MODESEL, [26:21] LCDBANK = address [27:22], [20:0] LCDBASEU = address [21:1]
#define LCDSADDR1 (*(volatile uint32*)0x01F00008)
// LCDSADDR2: [29] BSWP, [28:21] MVAL, [20:0] LCDBASEL = end address [21:1]
#define LCDSADDR2 (*(volatile uint32*)0x01F0000C)
#define LCDSADDR3 (*(volatile uint32*)0x01F00010)  // [19:9] OFFSIZE, [8:0] PAGEWIDTH, in half-words
#define REDLUT (*(volatile uint32*)0x01F00014)     // red look-up table (colour mode)
#define GREENLUT (*(volatile uint32*)0x01F00018)   // green look-up table
#define BLUELUT (*(volatile uint32*)0x01F0001C)    // blue look-up table
#define DP1_2 (*(volatile uint32*)0x01F00020)      // dithering pattern 1/2
#define DP4_7 (*(volatile uint32*)0x01F00024)      // dithering pattern 4/7
#define DP3_5 (*(volatile uint32*)0x01F00028)      // dithering pattern 3/5
#define DP2_3 (*(volatile uint32*)0x01F0002C)      // dithering pattern 2/3
#define DP5_7 (*(volatile uint32*)0x01F00030)      // dithering pattern 5/7
#define DP3_4 (*(volatile uint32*)0x01F00034)      // dithering pattern 3/4
#define DP4_5 (*(volatile uint32*)0x01F00038)      // dithering pattern 4/5
#define DP6_7 (*(volatile uint32*)0x01F0003C)      // dithering pattern 6/7
#define LCDCON3 (*(volatile uint32*)0x01F00040)    // [0] self-refresh
#define DITHMODE (*(volatile uint32*)0x01F00044)   // dithering mode

// --- Bridge DMA 0, 0x01F80000 ----------------------------------------------------------------
#define BDCON0 (*(volatile uint32*)0x01F80000)   // control
#define BDISRC0 (*(volatile uint32*)0x01F80004)  // initial source
#define BDIDES0 (*(volatile uint32*)0x01F80008)  // initial destination
#define BDICNT0 (*(volatile uint32*)0x01F8000C)  // initial count and mode
#define BDCSRC0 (*(volatile uint32*)0x01F80010)  // current source
#define BDCDES0 (*(volatile uint32*)0x01F80014)  // current destination
#define BDCCNT0 (*(volatile uint32*)0x01F80018)  // current count

// --- Bridge DMA 1, 0x01F80020 ----------------------------------------------------------------
#define BDCON1 (*(volatile uint32*)0x01F80020)   // control
#define BDISRC1 (*(volatile uint32*)0x01F80024)  // initial source
#define BDIDES1 (*(volatile uint32*)0x01F80028)  // initial destination
#define BDICNT1 (*(volatile uint32*)0x01F8002C)  // initial count and mode
#define BDCSRC1 (*(volatile uint32*)0x01F80030)  // current source
#define BDCDES1 (*(volatile uint32*)0x01F80034)  // current destination
#define BDCCNT1 (*(volatile uint32*)0x01F80038)  // current count

// --- Interrupt sources: bit numbers of INTPND, INTMOD, INTMSK, I_ISPR and I_ISPC ------------
#define BIT_ADC (1 << 0)        // A/D converter
#define BIT_RTC (1 << 1)        // real-time clock alarm
#define BIT_UTXD1 (1 << 2)      // UART1 transmit
#define BIT_UTXD0 (1 << 3)      // UART0 transmit
#define BIT_SIO (1 << 4)        // synchronous serial port
#define BIT_IIC (1 << 5)        // IIC bus
#define BIT_URXD1 (1 << 6)      // UART1 receive
#define BIT_URXD0 (1 << 7)      // UART0 receive
#define BIT_TIMER5 (1 << 8)     // PWM timer 5
#define BIT_TIMER4 (1 << 9)     // PWM timer 4
#define BIT_TIMER3 (1 << 10)    // PWM timer 3
#define BIT_TIMER2 (1 << 11)    // PWM timer 2
#define BIT_TIMER1 (1 << 12)    // PWM timer 1
#define BIT_TIMER0 (1 << 13)    // PWM timer 0
#define BIT_UERR01 (1 << 14)    // UART0/UART1 errors
#define BIT_WDT (1 << 15)       // watchdog
#define BIT_BDMA1 (1 << 16)     // bridge DMA 1
#define BIT_BDMA0 (1 << 17)     // bridge DMA 0
#define BIT_ZDMA1 (1 << 18)     // general DMA 1
#define BIT_ZDMA0 (1 << 19)     // general DMA 0
#define BIT_TICK (1 << 20)      // real-time clock tick
#define BIT_EINT4567 (1 << 21)  // external lines 4 to 7 (see EXTINTPND)
#define BIT_EINT3 (1 << 22)     // external line 3
#define BIT_EINT2 (1 << 23)     // external line 2
#define BIT_EINT1 (1 << 24)     // external line 1
#define BIT_EINT0 (1 << 25)     // external line 0
#define BIT_GLOBAL (1 << 26)    // INTMSK only: while set, every source is masked

// --- External lines 4 to 7: bits of EXTINTPND (write 1 to clear) ------------------------------
#define BIT_EINT4 (1 << 0)
#define BIT_EINT5 (1 << 1)
#define BIT_EINT6 (1 << 2)
#define BIT_EINT7 (1 << 3)

#endif  // S3C44B0X_H
