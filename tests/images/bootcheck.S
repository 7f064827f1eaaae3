@ Test image for the boot firmware: records the state in which `main` was entered and in
@ which exception handlers are entered, and provides functions that raise each exception
@ or wait for an interrupt. The test drives it through the harness.

    .syntax unified
    .arm

    .equ I_ISPC, 0x01E00024
    .equ F_ISPC, 0x01E0003C
    .equ INTMSK, 0x01E0000C
    .equ UNMAPPED, 0x0A000000

    .section .text.main, "ax"
    .global main
main:
    ldr r0, =entry_record
    mrs r1, cpsr
    str r1, [r0, #0]
    str sp, [r0, #4]
    str lr, [r0, #8]
    mov r1, #1
    str r1, [r0, #12]
1:  b 1b
    .ltorg

    .text
@ An exception handler: records r0-r12, CPSR, LR, SPSR, the stack pointer on entry and a
@ count, acknowledges and masks every interrupt source, and returns to `resume` with the
@ interrupted mode restored.
    .global record_handler
record_handler:
    str r0, [sp, #-4]!
    ldr r0, =rec_regs
    stmia r0, {r1-r12}
    ldr r1, [sp]
    str r1, [r0, #48]
    mrs r1, cpsr
    str r1, [r0, #52]
    str lr, [r0, #56]
    mrs r1, spsr
    str r1, [r0, #60]
    add r1, sp, #4
    str r1, [r0, #64]
    ldr r1, [r0, #68]
    add r1, r1, #1
    str r1, [r0, #68]
    mvn r2, #0
    ldr r1, =INTMSK
    str r2, [r1]
    ldr r1, =I_ISPC
    str r2, [r1]
    ldr r1, =F_ISPC
    str r2, [r1]
    ldr r0, =rec_regs
    ldmia r0, {r1-r12}
    ldr r0, [sp], #4
    ldr lr, =resume
    ldr lr, [lr]
    movs pc, lr
    .ltorg

@ r0..r12 := 0xC0DE0000 + n (r0-r3 only where the caller leaves them).
    .macro PATTERN first=0
    .irp n, 4,5,6,7,8,9,10,11,12
    ldr r\n, =(0xC0DE0000 + \n)
    .endr
    .if \first == 0
    ldr r0, =0xC0DE0000
    .endif
    ldr r1, =0xC0DE0001
    ldr r2, =0xC0DE0002
    ldr r3, =0xC0DE0003
    .endm

    .macro SET_RESUME label
    ldr r0, =resume
    ldr r1, =\label
    str r1, [r0]
    .endm

    .global trigger_swi
trigger_swi:
    stmfd sp!, {r4-r12, lr}
    SET_RESUME 1f
    PATTERN
    .global swi_instruction
swi_instruction:
    swi 0x123456
1:  ldmfd sp!, {r4-r12, pc}
    .ltorg

    .global trigger_undef
trigger_undef:
    stmfd sp!, {r4-r12, lr}
    SET_RESUME 1f
    PATTERN
    .global undef_instruction
undef_instruction:
    .word 0xE7F000F0            @ permanently undefined
1:  ldmfd sp!, {r4-r12, pc}
    .ltorg

    .global trigger_pabort
trigger_pabort:
    stmfd sp!, {r4-r12, lr}
    SET_RESUME 1f
    PATTERN
    ldr pc, =UNMAPPED           @ the fetch at UNMAPPED aborts
1:  ldmfd sp!, {r4-r12, pc}
    .ltorg

    .global trigger_dabort
trigger_dabort:
    stmfd sp!, {r4-r12, lr}
    SET_RESUME 1f
    PATTERN 1
    ldr r0, =UNMAPPED
    .global dabort_instruction
dabort_instruction:
    ldr r0, [r0]
1:  ldmfd sp!, {r4-r12, pc}
    .ltorg

@ Enables IRQ and FIQ at the processor (called in supervisor mode) and spins at `wait_loop`
@ until the handler resumes. An interrupt already pending is taken before wait_loop's first
@ instruction, so the handler's LR is wait_loop + 4 in every case.
    .global wait_interrupt
wait_interrupt:
    stmfd sp!, {r4-r12, lr}
    SET_RESUME 2f
    PATTERN
    msr cpsr_c, #0x13
    .global wait_loop
wait_loop:
    b wait_loop
2:  msr cpsr_c, #0xD3
    ldmfd sp!, {r4-r12, pc}
    .ltorg

@ r0 + r1 + r2 + r3 (for the harness's calls with arguments).
    .global add4
    .type add4, %function
add4:
    add r0, r0, r1
    add r0, r0, r2
    add r0, r0, r3
    bx lr
    .size add4, . - add4

    .data
    .align 2
    .global entry_record
entry_record:
    .word 0, 0, 0, 0            @ cpsr, sp, lr, done
    .global rec_regs
rec_regs:
    .space 13 * 4               @ r1..r12, then r0
    .global rec_cpsr
rec_cpsr:
    .word 0
    .global rec_lr
rec_lr:
    .word 0
    .global rec_spsr
rec_spsr:
    .word 0
    .global rec_sp
rec_sp:
    .word 0
    .global rec_count
rec_count:
    .word 0
resume:
    .word 0
