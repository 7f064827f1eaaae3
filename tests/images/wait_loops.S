@ Test image for fast-forward: loop shapes that wait and loops that must run instruction by
@ instruction. Each routine is called by the test through the harness (arguments in r0-r3)
@ and returns with bx lr; main only idles.

    .syntax unified
    .arm

    .equ UART0, 0x01D00000
    .equ URXH, 0x24
    .equ SEGS, 0x02140000

    .section .text.main, "ax"
    .global main
main:
1:  b 1b

    .text

@ r0 iterations on a register: subs and bne.
    .global countdown_register
countdown_register:
1:  subs r0, r0, #1
    bne 1b
    bx lr

@ r0 iterations on the word at r1 (kept in memory, as a volatile counter is).
    .global countdown_memory
countdown_memory:
    str r0, [r1]
1:  ldr r3, [r1]
    sub r3, r3, #1
    str r3, [r1]
    ldr r3, [r1]
    cmp r3, #0
    bne 1b
    bx lr

@ Counts up by 3 from 0 while below r0 (signed): returns the first count not below.
    .global count_up_signed
count_up_signed:
    mov r1, #0
1:  add r1, r1, #3
    cmp r1, r0
    blt 1b
    mov r0, r1
    bx lr

@ Adds 0x100 to r0 until it reads 0x300: wraps through 0 from a start above it.
    .global count_through_wrap
count_through_wrap:
1:  add r0, r0, #0x100
    cmp r0, #0x300
    bne 1b
    bx lr

@ r0 iterations with conditional instructions (one always passes, one never does), a call,
@ and a push and pop in the body; returns the count of the one that passes.
    .global countdown_with_call
countdown_with_call:
    push {r4, lr}
    mov r2, #0
1:  cmp r0, #0
    addne r2, r2, #1
    moveq r4, #9
    bl 2f
    subs r0, r0, #1
    bne 1b
    mov r0, r2
    pop {r4, lr}
    bx lr
2:  push {r4, lr}
    mov r4, #7
    pop {r4, pc}

@ Waits while the byte at r0 is not zero (a flag an event clears); returns the loops' last
@ read.
    .global poll_byte
poll_byte:
1:  ldrb r1, [r0]
    cmp r1, #0
    bne 1b
    mov r0, r1
    bx lr

@ Must not be skipped: writes the count to the seven-segment latch on every iteration.
    .global countdown_to_segments
countdown_to_segments:
    ldr r1, =SEGS
1:  strb r0, [r1]
    subs r0, r0, #1
    bne 1b
    bx lr

@ Must not be skipped: reads UART0's receive register (a read that takes the character)
@ until it gives something other than 0.
    .global poll_receive_register
poll_receive_register:
    ldr r1, =UART0
1:  ldrb r0, [r1, #URXH]
    cmp r0, #0
    beq 1b
    bx lr
    .ltorg
