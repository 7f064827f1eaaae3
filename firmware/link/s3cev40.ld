/*
 * Linker script of every image built on the board-support library.
 *
 * The image runs from SDRAM at 0x0C100000, where the external loader places it, and the
 * resident boot firmware enters it at its first instruction, which must be `main`. There
 * is no start-up code in the image: no stack set-up, no copy of initialised data, no
 * clearing of zero-initialised data, no constructors. The loader writes every loadable
 * section at its link address (load address = run address) and zero-fills the rest of each
 * segment, which is what gives .bss its zeros: no code in the image clears it.
 *
 * Layout, in this order: code (.text, beginning with main), read-only data (.rodata),
 * initialised data (.data), the LCD frame buffer (.lcdbuffer) and zero-initialised data
 * (.bss).
 */

OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(main)

/* Every image carries the LCD frame buffer in its own section: pull the LCD driver's
   definition of it out of the library even when nothing in the program refers to it. */
EXTERN(lcd_buffer)

MEMORY
{
    /* From the link address up to the album's bitmaps, which the loader places from
       0x0C210000 on. The stacks and the handler-address table lie at the top of SDRAM. */
    IMAGE (rwx) : ORIGIN = 0x0C100000, LENGTH = 0x0C210000 - 0x0C100000
}

SECTIONS
{
    .text :
    {
        _code_start = .;
        /* main first: with -ffunction-sections it is alone in .text.main. */
        KEEP(*(.text.main .text.startup.main))
        *(.text.unlikely .text.unlikely.*)
        *(.text.hot .text.hot.*)
        *(.text .text.* .gnu.linkonce.t.*)
        /* Interworking and erratum veneers made by the linker. */
        *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
        . = ALIGN(8);
        _code_end = .;
    } > IMAGE

    .rodata :
    {
        *(.rodata .rodata.* .gnu.linkonce.r.*)
        . = ALIGN(8);
    } > IMAGE

    /* Start-up code and constructor tables are gathered here only to be counted: nothing
       would ever run them, so the link fails if there are any (see the end). Being empty,
       the section does not appear in the image. */
    .startup_code :
    {
        KEEP(*(.preinit_array .preinit_array.*))
        KEEP(*(.init_array .init_array.*))
        KEEP(*(.ctors .ctors.*))
        KEEP(*(.init))
        KEEP(*(.fini_array .fini_array.*))
        KEEP(*(.dtors .dtors.*))
        KEEP(*(.fini))
        /* Indirect functions would need their relocations applied by start-up code. */
        KEEP(*(.iplt .igot.plt .rel.iplt .rela.iplt))
    } > IMAGE

    .data :
    {
        *(.data .data.* .gnu.linkonce.d.*)
        . = ALIGN(8);
    } > IMAGE

    /* The LCD controller's DMA reads the frame buffer in half-words and keeps only the
       offset within a 4 MB bank in its address registers, so the whole buffer must lie in
       one bank (checked below). The section is loaded like initialised data: the loader
       writes its zeros, so the screen is white when the image starts. */
    .lcdbuffer (TYPE = SHT_PROGBITS) : ALIGN(4)
    {
        __lcdbuffer_start = .;
        KEEP(*(.lcdbuffer .lcdbuffer.*))
        __lcdbuffer_end = .;
        . = ALIGN(8);
    } > IMAGE

    /* Zero-initialised data: not in the file; the loader zero-fills it (see above). */
    .bss :
    {
        *(.bss .bss.* .gnu.linkonce.b.*)
        *(COMMON)
        . = ALIGN(8);
        _data_end = .;
    } > IMAGE

    _data_start = _code_end;
    _image_end = _data_end;
    _code_size = _code_end - _code_start;
    /* Read-only, initialised and zero-initialised data; the frame buffer is not counted. */
    _data_size = (_data_end - _data_start) - SIZEOF(.lcdbuffer);
    _total_size = _code_size + _data_size;

    /* Unwind tables serve only exceptions, which the firmware does not use. */
    /DISCARD/ :
    {
        *(.ARM.exidx .ARM.exidx.* .ARM.extab .ARM.extab.* .gnu.linkonce.armexidx.*)
        *(.eh_frame .eh_frame_hdr .gcc_except_table .gcc_except_table.*)
        *(.note.GNU-stack .note.gnu.build-id)
    }

    /* Non-loaded sections: symbols and debug information stay in the ELF. */
    .comment 0 : { *(.comment) }
    .ARM.attributes 0 : { KEEP(*(.ARM.attributes)) KEEP(*(.gnu.attributes)) }
    .debug 0 : { *(.debug) }
    .line 0 : { *(.line) }
    .debug_srcinfo 0 : { *(.debug_srcinfo) }
    .debug_sfnames 0 : { *(.debug_sfnames) }
    .debug_aranges 0 : { *(.debug_aranges) }
    .debug_pubnames 0 : { *(.debug_pubnames) }
    .debug_info 0 : { *(.debug_info .gnu.linkonce.wi.*) }
    .debug_abbrev 0 : { *(.debug_abbrev) }
    .debug_line 0 : { *(.debug_line .debug_line.* .debug_line_end) }
    .debug_frame 0 : { *(.debug_frame) }
    .debug_str 0 : { *(.debug_str) }
    .debug_loc 0 : { *(.debug_loc) }
    .debug_macinfo 0 : { *(.debug_macinfo) }
    .debug_weaknames 0 : { *(.debug_weaknames) }
    .debug_funcnames 0 : { *(.debug_funcnames) }
    .debug_typenames 0 : { *(.debug_typenames) }
    .debug_varnames 0 : { *(.debug_varnames) }
    .debug_pubtypes 0 : { *(.debug_pubtypes) }
    .debug_ranges 0 : { *(.debug_ranges) }
    .debug_addr 0 : { *(.debug_addr) }
    .debug_line_str 0 : { *(.debug_line_str) }
    .debug_loclists 0 : { *(.debug_loclists) }
    .debug_macro 0 : { *(.debug_macro) }
    .debug_names 0 : { *(.debug_names) }
    .debug_rnglists 0 : { *(.debug_rnglists) }
    .debug_str_offsets 0 : { *(.debug_str_offsets) }
    .debug_sup 0 : { *(.debug_sup) }
}

/* The boot firmware enters the image at its first instruction. */
ASSERT(main == 0x0C100000, "main must be the image's first instruction at 0x0C100000 (compile it with -ffunction-sections)")

ASSERT(SIZEOF(.startup_code) == 0, "the image holds constructors or start-up code (.init_array, .ctors, .preinit_array, .init, .fini_array): nothing runs before main, so every global must be constant-initialised")

ASSERT(__lcdbuffer_start % 4 == 0, ".lcdbuffer must be aligned to 4")
ASSERT((__lcdbuffer_start >> 22) == (__lcdbuffer_end >> 22), ".lcdbuffer must start and end inside one 4 MB bank")
ASSERT(__lcdbuffer_end < 0x10000000, ".lcdbuffer must lie below 0x10000000")
