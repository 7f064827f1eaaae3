@ Boot firmware of the emulated S3CEV40 board, resident in flash at address 0.
@
@ At reset it sets up the memory controller, the stack pointers of every processor mode,
@ UART0 (for its own messages) and the handler-address table in SDRAM, then enters the
@ loaded image at its entry address (0x0C100000) in the mode the board asks for.
@
@ Every exception, and in vectored mode every interrupt source, is passed on to the address
@ held in its slot of the handler-address table. The slot is read at each dispatch and no
@ register is changed on the way: the stub pushes two scratch registers on the exception
@ mode's stack, loads the slot into the upper one of the two stack words and pops both, the
@ second straight into the PC. The processor stays in the exception's mode with LR and the
@ SPSR as the exception set them.
@
@ Until the image installs its own, the slots hold this firmware's default handlers: they
@ report on UART0 which exception or source was taken and at which address, wait until the
@ transmitter is empty and stop at `boot_handler_stop` (the emulator watches that address),
@ then loop for ever.
@
@ The watchdog is left running: it is the image's job to stop it (its first act is
@ WTCON := 0), as on a board whose boot firmware hands over quickly.
@
@ The boot information block at 0x100 tells the emulator where things are and holds the
@ entry mode and address, which the emulator may patch into its copy of the flash.

    .syntax unified
    .arm

    .equ MODE_USR, 0x10
    .equ MODE_FIQ, 0x11
    .equ MODE_IRQ, 0x12
    .equ MODE_SVC, 0x13
    .equ MODE_ABT, 0x17
    .equ MODE_UND, 0x1B
    .equ MODE_SYS, 0x1F
    .equ NO_INTERRUPTS, 0xC0            @ I and F set

    .equ USRSTACK, 0x0C7FF000
    .equ SVCSTACK, 0x0C7FF100
    .equ UNDSTACK, 0x0C7FF200
    .equ ABTSTACK, 0x0C7FF300
    .equ IRQSTACK, 0x0C7FF400
    .equ FIQSTACK, 0x0C7FF500

    .equ HANDLER_TABLE, 0x0C7FFF00     @ 34 slots: 8 exceptions, then 26 sources by bit
    .equ SLOT_COUNT, 34
    .equ SOURCE_SLOT_BASE, HANDLER_TABLE + 0x20

    .equ MEMCON_BASE, 0x01C80000
    .equ PCONE, 0x01D20028
    .equ UART0_BASE, 0x01D00000
    .equ ULCON, 0x00
    .equ UCON, 0x04
    .equ UFCON, 0x08
    .equ UMCON, 0x0C
    .equ UTRSTAT, 0x10
    .equ UTXH, 0x20
    .equ UBRDIV, 0x28
    .equ UTRSTAT_TX_EMPTY, 0x4          @ holding register and shift register empty
    .equ UCON_TX_MODE_MASK, 0xC
    .equ UCON_TX_POLLED, 0x4

    .equ KIND_MAIN_RETURNED, 34         @ default handlers are 0..33 (their slot numbers)
    .equ KIND_BAD_VECTOR, 35

@ ---------------------------------------------------------------------------------------
@ Exception vectors, and the vectors of the interrupt sources that the interrupt
@ controller branches to in vectored mode (0x20 .. 0xC0, one word each).
    .section .vectors, "ax"
    .global boot_vectors
boot_vectors:
    b boot_reset                @ 0x00 reset
    b dispatch_undef            @ 0x04 undefined instruction
    b dispatch_swi              @ 0x08 software interrupt
    b dispatch_pabort           @ 0x0C prefetch abort
    b dispatch_dabort           @ 0x10 data abort
    b dispatch_reserved         @ 0x14 reserved
    b dispatch_irq              @ 0x18 IRQ (non-vectored mode)
    b dispatch_fiq              @ 0x1C FIQ
    b dispatch_source_25        @ 0x20 EINT0
    b dispatch_source_24        @ 0x24 EINT1
    b dispatch_source_23        @ 0x28 EINT2
    b dispatch_source_22        @ 0x2C EINT3
    b dispatch_source_21        @ 0x30 EINT4567
    b dispatch_source_20        @ 0x34 TICK
    b bad_vector                @ 0x38
    b bad_vector                @ 0x3C
    b dispatch_source_19        @ 0x40 ZDMA0
    b dispatch_source_18        @ 0x44 ZDMA1
    b dispatch_source_17        @ 0x48 BDMA0
    b dispatch_source_16        @ 0x4C BDMA1
    b dispatch_source_15        @ 0x50 WDT
    b dispatch_source_14        @ 0x54 UERR01
    b bad_vector                @ 0x58
    b bad_vector                @ 0x5C
    b dispatch_source_13        @ 0x60 TIMER0
    b dispatch_source_12        @ 0x64 TIMER1
    b dispatch_source_11        @ 0x68 TIMER2
    b dispatch_source_10        @ 0x6C TIMER3
    b dispatch_source_9         @ 0x70 TIMER4
    b dispatch_source_8         @ 0x74 TIMER5
    b bad_vector                @ 0x78
    b bad_vector                @ 0x7C
    b dispatch_source_7         @ 0x80 URXD0
    b dispatch_source_6         @ 0x84 URXD1
    b dispatch_source_5         @ 0x88 IIC
    b dispatch_source_4         @ 0x8C SIO
    b dispatch_source_3         @ 0x90 UTXD0
    b dispatch_source_2         @ 0x94 UTXD1
    b bad_vector                @ 0x98
    b bad_vector                @ 0x9C
    b dispatch_source_1         @ 0xA0 RTC
    b bad_vector                @ 0xA4
    b bad_vector                @ 0xA8
    b bad_vector                @ 0xAC
    b bad_vector                @ 0xB0
    b bad_vector                @ 0xB4
    b bad_vector                @ 0xB8
    b bad_vector                @ 0xBC
    b dispatch_source_0         @ 0xC0 ADC

@ ---------------------------------------------------------------------------------------
@ Boot information block, read (and the entry words patched) by the emulator.
    .org 0x100
    .global boot_info
boot_info:
    .word 0x544F4F42            @ +0x00 "BOOT"
    .word 1                     @ +0x04 layout version
boot_entry_mode:
    .word MODE_SVC              @ +0x08 mode in which the image is entered
boot_entry_address:
    .word 0x0C100000            @ +0x0C entry address of the image
    .word call_return_trap      @ +0x10 where a function called by the emulator returns to
    .word boot_handler_stop     @ +0x14 reached once a default handler has reported
    .word main_returned         @ +0x18 link register of the image's entry
    .word memcon_values         @ +0x1C the memory controller's values, BWSCON .. MRSRB7

@ ---------------------------------------------------------------------------------------
    .text

@ Passes the exception or source on to the handler in `slot`, changing no register.
    .macro DISPATCH name, slot
    .global \name
\name:
    stmfd sp!, {r0, r1}
    ldr r0, =\slot
    ldr r0, [r0]
    str r0, [sp, #4]
    ldmfd sp!, {r0, pc}
    .endm

    DISPATCH dispatch_undef, HANDLER_TABLE + 0x04
    DISPATCH dispatch_swi, HANDLER_TABLE + 0x08
    DISPATCH dispatch_pabort, HANDLER_TABLE + 0x0C
    DISPATCH dispatch_dabort, HANDLER_TABLE + 0x10
    DISPATCH dispatch_reserved, HANDLER_TABLE + 0x14
    DISPATCH dispatch_irq, HANDLER_TABLE + 0x18
    DISPATCH dispatch_fiq, HANDLER_TABLE + 0x1C
    .ltorg

    .irp bit, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25
    DISPATCH dispatch_source_\bit, SOURCE_SLOT_BASE + 4 * \bit
    .endr
    .ltorg

@ ---------------------------------------------------------------------------------------
    .global boot_reset
boot_reset:
    @ Memory controller: bank widths and timings for the flash (bank 0), the latch (bank 1),
    @ the keypad (bank 3) and the SDRAM (bank 6).
    ldr r0, =MEMCON_BASE
    ldr r1, =memcon_values
    mov r2, #13
1:  ldr r3, [r1], #4
    str r3, [r0], #4
    subs r2, r2, #1
    bne 1b

    @ A stack for every mode, each entered with IRQ and FIQ disabled.
    msr cpsr_c, #(MODE_UND | NO_INTERRUPTS)
    ldr sp, =UNDSTACK
    msr cpsr_c, #(MODE_ABT | NO_INTERRUPTS)
    ldr sp, =ABTSTACK
    msr cpsr_c, #(MODE_IRQ | NO_INTERRUPTS)
    ldr sp, =IRQSTACK
    msr cpsr_c, #(MODE_FIQ | NO_INTERRUPTS)
    ldr sp, =FIQSTACK
    msr cpsr_c, #(MODE_SYS | NO_INTERRUPTS)
    ldr sp, =USRSTACK
    msr cpsr_c, #(MODE_SVC | NO_INTERRUPTS)
    ldr sp, =SVCSTACK

    @ Every slot of the handler-address table gets this firmware's default handler.
    ldr r0, =HANDLER_TABLE
    ldr r1, =default_handlers
    mov r2, #SLOT_COUNT
2:  ldr r3, [r1], #4
    str r3, [r0], #4
    subs r2, r2, #1
    bne 2b

    @ UART0 for this firmware's messages: TxD0/RxD0 on port E, 8N1 at 115200 baud (8 MHz).
    ldr r0, =PCONE
    mov r1, #0x28
    str r1, [r0]
    bl uart_setup

    @ Enter the image: mode and address from the boot information block.
    ldr r0, =boot_entry_mode
    ldr r1, [r0]
    ldr r2, =boot_entry_address
    ldr r2, [r2]
    and r1, r1, #0x1F
    orr r1, r1, #NO_INTERRUPTS
    mov r0, #0
    mov r3, #0
    mov r4, #0
    mov r5, #0
    mov r6, #0
    mov r7, #0
    mov r8, #0
    mov r9, #0
    mov r10, #0
    mov r11, #0
    mov r12, #0
    msr cpsr_c, r1
    ldr lr, =main_returned
    mov r1, #0
    bx r2
    .ltorg

    .align 2
@ What the memory controller (BWSCON at 0x01C80000 up to MRSRB7) is programmed with, in
@ register order. A debugger's reset-init (board/s3cev40.cfg, the emulator's monitor reset
@ init) writes the same values; a test holds the two equal.
memcon_values:
    .word 0x22000000            @ BWSCON: banks 6 and 7 32 bits wide, the others by OM/8 bits
    .word 0x00000700            @ BANKCON0: flash, 6 clocks access
    .word 0x00000700            @ BANKCON1: seven-segment latch
    .word 0x00000700            @ BANKCON2
    .word 0x00000700            @ BANKCON3: keypad
    .word 0x00000700            @ BANKCON4
    .word 0x00000700            @ BANKCON5
    .word 0x00018000            @ BANKCON6: SDRAM, 2 clocks RAS to CAS, 8-bit column address
    .word 0x00018000            @ BANKCON7
    .word 0x008404F5            @ REFRESH
    .word 0x00000016            @ BANKSIZE: 8 MB banks
    .word 0x00000020            @ MRSRB6: CAS latency 2
    .word 0x00000020            @ MRSRB7

default_handlers:
    .irp slot, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33
    .word default_handler_\slot
    .endr

@ ---------------------------------------------------------------------------------------
@ Default handlers: one per slot, each recording its slot number in r4 after saving the
@ registers it will use on the exception mode's stack.
    .irp slot, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33
default_handler_\slot:
    stmfd sp!, {r0-r12, lr}
    mov r4, #\slot
    b default_report
    .endr

@ An unassigned vector between 0x20 and 0xC0 was fetched.
bad_vector:
    stmfd sp!, {r0-r12, lr}
    mov r4, #KIND_BAD_VECTOR
    b default_report

@ The image's entry function returned (in whatever mode it ran).
main_returned:
    mov r4, #KIND_MAIN_RETURNED
    mov r5, lr
    mov r7, #0
    b report

@ r4 = slot (or kind). The reported address is the instruction concerned: the one that
@ trapped (undefined, SWI), was aborted (prefetch, data) or would have run next (IRQ, FIQ,
@ interrupt sources).
default_report:
    mov r5, lr
    mrs r6, spsr
    sub r7, r5, #4              @ prefetch abort, IRQ, FIQ, sources, reserved, reset
    cmp r4, #4
    subeq r7, r5, #8            @ data abort
    cmp r4, #1
    cmpne r4, #2
    bne report
    tst r6, #0x20               @ undefined instruction or SWI: one instruction back
    subne r7, r5, #2
@ r4 = kind, r5 = link register, r7 = reported address.
report:
    bl uart_setup_if_off
    ldr r0, =text_unexpected
    bl uart_puts
    ldr r0, =kind_names
    ldr r0, [r0, r4, lsl #2]
    bl uart_puts
    ldr r0, =text_at
    bl uart_puts
    mov r0, r7
    bl uart_puthex
    mov r0, #'\n'
    bl uart_putc
    bl uart_wait_empty
    mov r0, r4
    mov r1, r7
    mov r2, r5
    .global boot_handler_stop
boot_handler_stop:
    mov r0, r0                  @ the emulator stops here
3:  b 3b

    .global call_return_trap
call_return_trap:
    b call_return_trap

@ ---------------------------------------------------------------------------------------
@ UART0, polled. Clobber r0-r3 only.
uart_setup:
    ldr r1, =UART0_BASE
    mov r0, #0x3                @ 8 data bits, 1 stop bit, no parity
    str r0, [r1, #ULCON]
    mov r0, #0
    str r0, [r1, #UFCON]        @ no FIFO
    str r0, [r1, #UMCON]        @ no flow control
    mov r0, #0x5                @ receive and transmit by polling
    str r0, [r1, #UCON]
    mov r0, #3                  @ 8 MHz / (16 x 4) = 125000, the closest to 115200
    str r0, [r1, #UBRDIV]
    bx lr

@ Keeps the image's set-up of UART0 if its transmitter is already on.
uart_setup_if_off:
    ldr r1, =UART0_BASE
    ldr r0, [r1, #UCON]
    and r0, r0, #UCON_TX_MODE_MASK
    cmp r0, #UCON_TX_POLLED
    bne uart_setup
    bx lr

uart_wait_empty:
    ldr r1, =UART0_BASE
1:  ldr r2, [r1, #UTRSTAT]
    tst r2, #UTRSTAT_TX_EMPTY
    beq 1b
    bx lr

@ r0 = character. One at a time, so that the FIFO set-up does not matter.
uart_putc:
    ldr r1, =UART0_BASE
1:  ldr r2, [r1, #UTRSTAT]
    tst r2, #UTRSTAT_TX_EMPTY
    beq 1b
    strb r0, [r1, #UTXH]
    bx lr

@ r0 = zero-terminated string.
uart_puts:
    stmfd sp!, {r4, lr}
    mov r4, r0
1:  ldrb r0, [r4], #1
    cmp r0, #0
    ldmfdeq sp!, {r4, pc}
    bl uart_putc
    b 1b

@ r0 = value, printed as eight lower-case hexadecimal digits.
uart_puthex:
    stmfd sp!, {r4, r5, lr}
    mov r4, r0
    mov r5, #28
1:  mov r0, r4, lsr r5
    and r0, r0, #0xF
    cmp r0, #10
    addlo r0, r0, #'0'
    addhs r0, r0, #('a' - 10)
    bl uart_putc
    subs r5, r5, #4
    bpl 1b
    ldmfd sp!, {r4, r5, pc}
    .ltorg

@ ---------------------------------------------------------------------------------------
text_unexpected:
    .asciz "\n*** boot firmware: unhandled "
text_at:
    .asciz " at 0x"
    .align 2

@ Names by slot number, then the two extra kinds.
kind_names:
    .word name_reset, name_undef, name_swi, name_pabort, name_dabort, name_reserved
    .word name_irq, name_fiq
    .word name_adc, name_rtc, name_utxd1, name_utxd0, name_sio, name_iic, name_urxd1
    .word name_urxd0, name_timer5, name_timer4, name_timer3, name_timer2, name_timer1
    .word name_timer0, name_uerr01, name_wdt, name_bdma1, name_bdma0, name_zdma1
    .word name_zdma0, name_tick, name_eint4567, name_eint3, name_eint2, name_eint1
    .word name_eint0
    .word name_main_returned, name_bad_vector

name_reset:         .asciz "reset"
name_undef:         .asciz "undefined instruction"
name_swi:           .asciz "software interrupt"
name_pabort:        .asciz "prefetch abort"
name_dabort:        .asciz "data abort"
name_reserved:      .asciz "reserved exception"
name_irq:           .asciz "IRQ"
name_fiq:           .asciz "FIQ"
name_adc:           .asciz "interrupt ADC"
name_rtc:           .asciz "interrupt RTC"
name_utxd1:         .asciz "interrupt UTXD1"
name_utxd0:         .asciz "interrupt UTXD0"
name_sio:           .asciz "interrupt SIO"
name_iic:           .asciz "interrupt IIC"
name_urxd1:         .asciz "interrupt URXD1"
name_urxd0:         .asciz "interrupt URXD0"
name_timer5:        .asciz "interrupt TIMER5"
name_timer4:        .asciz "interrupt TIMER4"
name_timer3:        .asciz "interrupt TIMER3"
name_timer2:        .asciz "interrupt TIMER2"
name_timer1:        .asciz "interrupt TIMER1"
name_timer0:        .asciz "interrupt TIMER0"
name_uerr01:        .asciz "interrupt UERR01"
name_wdt:           .asciz "interrupt WDT"
name_bdma1:         .asciz "interrupt BDMA1"
name_bdma0:         .asciz "interrupt BDMA0"
name_zdma1:         .asciz "interrupt ZDMA1"
name_zdma0:         .asciz "interrupt ZDMA0"
name_tick:          .asciz "interrupt TICK"
name_eint4567:      .asciz "interrupt EINT4567"
name_eint3:         .asciz "interrupt EINT3"
name_eint2:         .asciz "interrupt EINT2"
name_eint1:         .asciz "interrupt EINT1"
name_eint0:         .asciz "interrupt EINT0"
name_main_returned: .asciz "return from the image's entry"
name_bad_vector:    .asciz "unassigned interrupt vector"
    .align 2
