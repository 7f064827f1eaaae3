// System start-up and services: the start-up after sys_init's entry code (startup.S), port
// set-up, the handler-address table's defaults and the fatal-error report behind the
// default handlers (also startup.S), the start-up banner, the bump allocator and the idle
// call.
#include "system.h"

#include "common_conf.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "segs.h"
#include "uart.h"

// Processor clock records, in Hz. All hold the input clock until sys_init programs the PLL.
constinit uint32 mclk = CLKIN;
static constinit uint32 clk_normal = CLKIN;  // PLL output
static constinit uint32 clk_slow = CLKIN;    // slow-mode clock (never selected)

// --- Status register ------------------------------------------------------------------------
// Each is a read-modify-write of the control byte of the current status register.

// Stores the mode field (bits 0 to 4) into the uint8 at mode_p.
#define GET_OPMODE(mode_p)                            \
    do {                                              \
        uint32 status_;                               \
        asm volatile("mrs %0, cpsr" : "=r"(status_)); \
        *(mode_p) = (uint8)(status_ & 0x1F);          \
    } while (0)

// Replaces the bits of `mask` in the control byte with `bits`.
#define SET_CONTROL_BITS(mask, bits)                                \
    do {                                                            \
        uint32 status_;                                             \
        asm volatile("mrs %0, cpsr" : "=r"(status_));               \
        status_ = (status_ & ~(uint32)(mask)) | (bits);             \
        asm volatile("msr cpsr_c, %0" : : "r"(status_) : "memory"); \
    } while (0)

// Replaces the mode field, keeping the I, F and T bits.
#define SET_OPMODE(mode) SET_CONTROL_BITS(0x1FU, (mode)&0x1FU)
// Sets the I bit (bit 7; 1 disables IRQ) to value.
#define SET_IRQFLAG(value) SET_CONTROL_BITS(0x80U, (value) ? 0x80U : 0U)
// Sets the F bit (bit 6; 1 disables FIQ) to value.
#define SET_FIQFLAG(value) SET_CONTROL_BITS(0x40U, (value) ? 0x40U : 0U)

// Entered from startup.S by a branch (sys_init, the default handlers), hence C linkage;
// nothing else calls them.
extern "C" void sys_init_board(void);
extern "C" [[noreturn]] void fatalerror(uint8 code, const char* msg, uint32 addr);

static void port_init(void);
static void install_dummy_isr(void);
static void show_sys_info(void);

// The start-up after the mode check, in supervisor mode on the supervisor stack: the tail
// of sys_init (startup.S), which branches here so that this function returns to main.
void sys_init_board(void) {
    LOCKTIME = 0xFFF;
    PLLCON = 0x38021;  // (56 + 8) x 8 MHz / ((2 + 2) x 2^1) = 64 MHz
    clk_normal = 64000000;
    CLKSLOW = 8;  // slow clock 8 MHz / (2 x 8) = 500 kHz, slow mode off
    clk_slow = 500000;
    CLKCON = 0x7FF8;  // every peripheral clock on
    mclk = clk_normal;
    SBUSCON = 0x8000001B;  // fixed bus priority: LCD DMA, ZDMA, BDMA, external request
    SYSCFG = 0;            // cache off
    I_PMST = 0x1F1B;
    I_PSLV = 0x1B1B1B1B;
    INTMOD = 0;  // every source is an IRQ
    install_dummy_isr();
    EXTINTPND = 0xFFFFFFFF;
    I_ISPC = 0xFFFFFFFF;
    INTCON = 1;  // vectored, IRQ enabled, FIQ disabled at the controller
    SET_IRQFLAG(0);
    SET_FIQFLAG(1);
    port_init();
    segs_init();
    uart0_init();
    show_sys_info();
}

// --- Ports ----------------------------------------------------------------------------------

// Writes the 21 port registers in a fixed order; within each port the data register comes
// before the configuration register, so that pins turned into outputs start high.
static void port_write(const uint32 (&values)[21]) {
    PDATA = values[0];
    PCONA = values[1];
    PDATB = values[2];
    PCONB = values[3];
    PDATC = values[4];
    PCONC = values[5];
    PUPC = values[6];
    PDATD = values[7];
    PCOND = values[8];
    PUPD = values[9];
    PDATE = values[10];
    PCONE = values[11];
    PUPE = values[12];
    PDATF = values[13];
    PCONF = values[14];
    PUPF = values[15];
    PDATG = values[16];
    PCONG = values[17];
    PUPG = values[18];
    SPUCR = values[19];
    EXTINT = values[20];
}

// Two passes: first every pin a high output (or the port's safe default) with pull-ups
// off, then the board's configuration: PB6/PB8 chip selects of the latch and keypad banks,
// PB9/PB10 the LED outputs, port D the LCD, PE1/PE2 the console, PG0-PG3, PG6 and PG7
// external interrupts (EINT1 keypad, EINT6/EINT7 push-buttons; EINT1, EINT2, EINT6, EINT7
// on a falling edge, the others on a low level), PG4/PG5 outputs.
static void port_init(void) {
    static constexpr uint32 first_pass[21] = {
        0xFFFFFFFF, 0xFE,                    // A
        0xFFFFFFFF, 0x14F,                   // B
        0xFFFFFFFF, 0x55555555, 0xFFFFFFFF,  // C
        0xFFFFFFFF, 0x5555,     0xFFFFFFFF,  // D
        0xFFFFFFFF, 0x15555,    0xFFFFFFFF,  // E
        0xFFFFFFFF, 0x2555,     0xFFFFFFFF,  // F
        0xFFFFFFFF, 0x5555,     0xFFFFFFFF,  // G
        0x7,        0x22222222,              // SPUCR, EXTINT
    };
    static constexpr uint32 second_pass[21] = {
        0xFFFFFFFF, 0xFE,                // A
        0xFFFFFFFF, 0x14F,               // B
        0xFFFFFFFF, 0x5FF555FF, 0x94FB,  // C
        0xFFFFFFFF, 0xAAAA,     0xFF,    // D
        0xFFFFFFFF, 0x255A9,    0xFB,    // E
        0xFFFFFFFF, 0x251A,     0x74,    // F
        0xFFFFFFFF, 0xF5FF,     0x30,    // G
        0x7,        0x22000220,          // SPUCR, EXTINT
    };
    port_write(first_pass);
    port_write(second_pass);
}

// --- Allocator and idle ---------------------------------------------------------------------

void* getmem(uint32 nbytes) {
    constinit static const uint8* heap_base = _image_end;  // only grows
    uint32 block = ((uint32)heap_base + 3) & ~3U;
    heap_base = (const uint8*)(block + nbytes);
    return (void*)block;
}

void sleep(void) {
    CLKCON = CLKCON | 0x4;  // idle: the processor stops until an interrupt
    CLKCON = CLKCON & ~0x4U;
}

// --- Default handlers and fatal errors ------------------------------------------------------

// The default handlers isr_*_dummy are in startup.S: each enters fatalerror with its code,
// its message "ejecutando <name>" and the address the link register gives.

// Every slot but pISR_RESET (and the reserved word after pISR_DABORT): the six exceptions,
// then the 26 sources in bit order.
static void install_dummy_isr(void) {
    pISR_SWI = (uint32)isr_SWI_dummy;
    pISR_UNDEF = (uint32)isr_UNDEF_dummy;
    pISR_IRQ = (uint32)isr_IRQ_dummy;
    pISR_FIQ = (uint32)isr_FIQ_dummy;
    pISR_PABORT = (uint32)isr_PABORT_dummy;
    pISR_DABORT = (uint32)isr_DABORT_dummy;
    pISR_ADC = (uint32)isr_ADC_dummy;
    pISR_RTC = (uint32)isr_RTC_dummy;
    pISR_UTXD1 = (uint32)isr_UTXD1_dummy;
    pISR_UTXD0 = (uint32)isr_UTXD0_dummy;
    pISR_SIO = (uint32)isr_SIO_dummy;
    pISR_IIC = (uint32)isr_IIC_dummy;
    pISR_URXD1 = (uint32)isr_URXD1_dummy;
    pISR_URXD0 = (uint32)isr_URXD0_dummy;
    pISR_TIMER5 = (uint32)isr_TIMER5_dummy;
    pISR_TIMER4 = (uint32)isr_TIMER4_dummy;
    pISR_TIMER3 = (uint32)isr_TIMER3_dummy;
    pISR_TIMER2 = (uint32)isr_TIMER2_dummy;
    pISR_TIMER1 = (uint32)isr_TIMER1_dummy;
    pISR_TIMER0 = (uint32)isr_TIMER0_dummy;
    pISR_UERR01 = (uint32)isr_UERR01_dummy;
    pISR_WDT = (uint32)isr_WDT_dummy;
    pISR_BDMA1 = (uint32)isr_BDMA1_dummy;
    pISR_BDMA0 = (uint32)isr_BDMA0_dummy;
    pISR_ZDMA1 = (uint32)isr_ZDMA1_dummy;
    pISR_ZDMA0 = (uint32)isr_ZDMA0_dummy;
    pISR_TICK = (uint32)isr_TICK_dummy;
    pISR_PB = (uint32)isr_PB_dummy;
    pISR_ETHERNET = (uint32)isr_ETHERNET_dummy;
    pISR_TS = (uint32)isr_TS_dummy;
    pISR_KEYPAD = (uint32)isr_KEYPAD_dummy;
    pISR_USB = (uint32)isr_USB_dummy;
}

// 100000 passes that do nothing else; the counter is volatile so the loop is kept as
// written and paces the blink.
static void blink_pause(void) {
    volatile uint32 i = 0;
    while (i <= 99999) {
        i = i + 1;
    }
}

// Reports on the console (polled, so it works with interrupts off), then blinks the code on
// the display together with both LEDs until reset.
[[noreturn]] void fatalerror(uint8 code, const char* msg, uint32 addr) {
    uart0_puts("\n\n*** ERROR FATAL: ");
    uart0_puts(msg);
    uart0_puts("\n*** DIRECCION: 0x");
    uart0_puthex(addr);
    PCONB = 0x14F;  // latch chip select; PB9 and PB10 (the LEDs) outputs
    for (;;) {
        segs_putchar(code);
        PDATB = 0;  // both LEDs lit
        blink_pause();
        SEGS = 0xFF;
        PDATB = 0x600;  // both LEDs dark
        blink_pause();
    }
}

// --- Banner ---------------------------------------------------------------------------------

namespace {

// The build date as "Mmm d yyyy": the compiler's __DATE__ pads a one-digit day with a
// blank ("Dec  2 2026"); the pad is dropped so that single blanks separate the fields
// ("Dec 2 2026"; a two-digit day stays as it is: "Feb 10 2021").
struct BuildDate {
    char text[12];
};

constexpr BuildDate format_build_date(const char (&date)[12]) {
    BuildDate result{};
    int length = 0;
    for (int i = 0; i < 4; ++i) {  // "Mmm "
        result.text[length++] = date[i];
    }
    if (date[4] != ' ') {  // tens of the day
        result.text[length++] = date[4];
    }
    for (int i = 5; i < 11; ++i) {  // units of the day, " yyyy"
        result.text[length++] = date[i];
    }
    result.text[length] = '\0';
    return result;
}

constexpr BuildDate build_date = format_build_date(__DATE__);

const char* mode_name(uint32 mode) {
    switch (mode) {
        case USRMODE:
            return "USR";
        case FIQMODE:
            return "FIQ";
        case IRQMODE:
            return "IRQ";
        case SVCMODE:
            return "SVC";
        case ABTMODE:
            return "ABT";
        case UNDMODE:
            return "UND";
        case SYSMODE:
            return "SYS";
        default:
            return "";
    }
}

const char* cache_name(uint32 cache_mode) {
    switch (cache_mode) {
        case 0:
            return "Deshabilitada";
        case 1:
            return "4 KB";
        case 3:
            return "8 KB";
        default:
            return "";
    }
}

// Prints "<size / 1024>KB (<size> B" (the caller closes the parenthesis).
void put_size(uint32 size) {
    uart0_putint((int32)(size / 1024));
    uart0_puts("KB (");
    uart0_putint((int32)size);
    uart0_puts(" B");
}

}  // namespace

static void show_sys_info(void) {
    const uint32 code_start = (uint32)_code_start;
    const uint32 code_end = (uint32)_code_end;
    const uint32 code_size = (uint32)_code_size;
    const uint32 data_start = (uint32)_data_start;
    const uint32 data_end = (uint32)_data_end;
    const uint32 data_size = (uint32)_data_size;
    const uint32 total_size = (uint32)_total_size;

    uart0_puts("*******************************************\n");
    uart0_puts("\nTolv Firmware 0.01");
    uart0_puts("\nEquipo S3CEV40\n");
    uart0_puts("\nCompilado: ");
    uart0_puts(build_date.text);
    uart0_puts(" (");
    uart0_puts(__TIME__);
    uart0_puts(")");
    uart0_puts("\n- Compilador ......... GCC ");
    uart0_puts(__VERSION__);
    uart0_puts("\n- Plataforma ......... Embest S3CEV40");
    uart0_puts("\n- Procesador ......... ");
    uart0_puts(CPU);
    uart0_puts(" (ARM7TDMI)");
    uart0_puts("\n    Estado ........... ");
    uint32 aux;
    asm volatile("mrs %0, cpsr" : "=r"(aux));
    uart0_puts((aux & 0x20) ? "Thumb" : "ARM");
    uart0_puts("\n    Modo ............. ");
    uart0_puts(mode_name(aux & 0x1F));
    uart0_puts("\n    Int. IRQ ......... ");
    uart0_puts((aux & 0x80) ? "Deshabilitadas" : "Habilitadas");
    uart0_puts("\n    Int. FIQ ......... ");
    uart0_puts((aux & 0x40) ? "Deshabilitadas" : "Habilitadas");
    uart0_puts("\n- Frecuencia ......... ");
    uart0_putint((int32)(mclk / 1000000));
    uart0_puts(" MHz");
    uart0_puts("\n- Memoria Cache ...... ");
    uart0_puts(cache_name((SYSCFG & 6) >> 1));
    uart0_puts("\n- Memoria ROM ........ ");
    uart0_putint(ROM_SIZE / (1024 * 1024));
    uart0_puts(" MB");
    uart0_puts("\n- Memoria RAM ........ ");
    uart0_putint(RAM_SIZE / (1024 * 1024));
    uart0_puts(" MB");
    uart0_puts("\n- Consola ............ UART0 (");
#if UART0_IO_METHOD == POOLING
    uart0_puts("por pooling)\n");
#endif
    uart0_puts("\nMemoria total usada: ");
    put_size(total_size);
    uart0_puts(", ");
    uart0_putint((int32)(total_size * 100 / RAM_SIZE));
    uart0_puts("%)");
    uart0_puts("\n- Programa ........... ");
    put_size(code_size);
    uart0_puts(")");
    uart0_puts("\n    Dir. de inicio ... 0x");
    uart0_puthex(code_start);
    uart0_puts("\n    Dir. de fin ...... 0x");
    uart0_puthex(code_end - 1);
    uart0_puts("\n- Datos globales ..... ");
    put_size(data_size);
    uart0_puts(")");
    uart0_puts("\n    Dir. de inicio ... 0x");
    uart0_puthex(data_start);
    uart0_puts("\n    Dir. de fin ...... 0x");
    uart0_puthex(data_end - 1);
    uart0_puts("\n\n*******************************************\n");
}
