/* The boot firmware lives in the board's flash at address 0 and uses no RAM of its own
   besides the exception stacks and the handler-address table, whose addresses are fixed. */
ENTRY(boot_reset)

MEMORY
{
    FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 2M
}

SECTIONS
{
    .text :
    {
        KEEP(*(.vectors))
        *(.text .text.*)
        *(.rodata .rodata.*)
    } > FLASH

    .data : { *(.data .data.*) } > FLASH
    .bss : { *(.bss .bss.* COMMON) } > FLASH
    ASSERT(SIZEOF(.data) == 0 && SIZEOF(.bss) == 0, "the boot firmware must not have writable data")

    /DISCARD/ : { *(.ARM.exidx*) *(.ARM.attributes) }
}
