// A minimal program on the board-support library: brings the board up, greets on the
// console, shows a digit on the seven-segment display and says where it lies in memory.
#include "common_types.h"
#include "segs.h"
#include "system.h"
#include "uart.h"

// Link symbols of the image: their addresses are the values.
extern "C" const uint8 _code_start[];
extern "C" const uint8 _image_end[];

// The boot firmware enters the image here, at its first instruction. Nothing has run
// before: globals hold their load-time values, so they must be constant-initialised.
extern "C" void main(void) {
    sys_init();  // clocks, ports, interrupt controller, console, banner

    uart0_puts("Hola desde mi programa\n");
    uart0_puts("Imagen de 0x");
    uart0_puthex(reinterpret_cast<uint32>(_code_start));
    uart0_puts(" a 0x");
    uart0_puthex(reinterpret_cast<uint32>(_image_end));
    uart0_puts("\n");

    segs_putchar(1);
    for (;;) {
    }
}
