/* Link script of the small test images: linked at 0x0C100000 with `main` first, like the
   slideshow image, without the board-support library. */
ENTRY(main)

MEMORY
{
    SDRAM (rwx) : ORIGIN = 0x0C100000, LENGTH = 0x600000
}

SECTIONS
{
    .text : { KEEP(*(.text.startup.main)) KEEP(*(.text.main)) *(.text .text.*) } > SDRAM
    .rodata : { *(.rodata .rodata.*) } > SDRAM
    .data : { *(.data .data.*) } > SDRAM
    .bss : { *(.bss .bss.* COMMON) } > SDRAM
    /DISCARD/ : { *(.ARM.exidx*) *(.init_array*) *(.fini_array*) }
}
