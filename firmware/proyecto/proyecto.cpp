// The photo slideshow: start-up and splash screen, the album of slides built from the
// bitmaps the loader placed in SDRAM, the endless show loop, the keypad and push-button
// handlers that steer it, the bitmap import, the frame-buffer copies and the ZDMA0 shift,
// and the fifteen transition effects.
//
// Everything draws straight into lcd_buffer, which the LCD controller shows by itself. All
// horizontal positions of the copies and effects are byte columns (two pixels each).

#include "common_types.h"
#include "keypad.h"
#include "lcd.h"
#include "pbs.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "segs.h"
#include "system.h"
#include "timers.h"

// --- Types and constants ---------------------------------------------------------------------

// Direction of movement handed to an effect.
#define LEFT 0
#define RIGHT 1
#define UP 2
#define DOWN 3
#define NO_APPLY 4  // defined beside the four directions; the show never produces it

// Screen geometry in the units of the effects: byte columns of a row, and rows.
#define LCD_COLS (LCD_WIDTH / 2)
#define LCD_ROWS LCD_HEIGHT

#define MAX_PHOTOS 40

// A transition effect: brings `photo` onto the screen step by step and returns when the
// frame buffer equals it.
typedef void (*pf_t)(uint8* photo, uint8 sense);

// One slide of the album.
typedef struct {
    uint8 photo[LCD_BUFFER_SIZE];  // the picture, in the frame buffer's layout
    pf_t effect;                   // the transition that brings it on screen
    uint8 secs;                    // seconds it stays after its transition
} pack_t;

typedef struct {
    uint8 numPacks;  // slides 0 .. numPacks - 1 are filled
    pack_t pack[MAX_PHOTOS];
} album_t;

static_assert(LCD_BUFFER_SIZE == 38400, "a photo is exactly one frame buffer");

// --- Declarations ----------------------------------------------------------------------------

void isr_keypad(void) __attribute__((interrupt("IRQ")));
void isr_pbs(void) __attribute__((interrupt("IRQ")));

void lcd_putBmp(uint8* bmp, uint16 x, uint16 y, uint16 xsize, uint16 ysize);
void lcd_bmp2photo(uint8* bmp, uint8* photo);

void lcd_putPhoto(uint8* photo);
void lcd_putColumn(uint16 xLcd, uint8* photo, uint16 xPhoto);
void lcd_putRow(uint16 yLcd, uint8* photo, uint16 yPhoto);
void lcd_putPartColumn(int16 col, int16 rowOri, int16 rowDest, uint8* photo);
void lcd_putPartRow(int16 row, int16 colOri, int16 colDest, uint8* photo);
void lcd_shift(uint8 sense, uint16 colOrig, uint16 colDest, uint16 rowOrig, uint16 rowDest);
void DMAconfg(uint8 mode, uint32 tam, uint8* orig, uint8* dest);
void test(uint8* photo);

void lcd_full_color(uint16 color);
void photosMaxColor(uint8* photo, uint8* aux, uint16 color);
void putSquare(int x, int y, int tam, uint8* photo);
int rand(void);

void efectoBarras(uint8* photo, uint8 sense);
void efectoBarrido(uint8* photo, uint8 sense);
void efectoCobertura(uint8* photo, uint8 sense);
void efectoCruz(uint8* photo, uint8 sense);
void efectoCuadradoEntrante(uint8* photo, uint8 sense);
void efectoCuadradoSaliente(uint8* photo, uint8 sense);
void efectoDesvanecer(uint8* photo, uint8 sense);
void efectoDisolver(uint8* photo, uint8 sense);
void efectoDivisionEntrante(uint8* photo, uint8 sense);
void efectoDivisionSaliente(uint8* photo, uint8 sense);
void efectoEmpuje(uint8* photo, uint8 sense);
void efectoFlash(uint8* photo, uint8 sense);
void efectoNulo(uint8* photo, uint8 sense);
void efectoRevelado(uint8* photo, uint8 sense);
void efectoAleatorio(uint8* photo, uint8 sense);

// --- State shared by the show loop, the effects and the handlers ----------------------------
// Each is one byte or word, read and written in a single access: nothing needs a lock.

// Milliseconds between two steps of an effect, an even number from 0 to 50; the
// push-buttons change it and every effect reads it again at every step.
constinit volatile uint8 delay = 2;
// Effect chosen on the keypad for every following slide; NULL keeps each slide's own.
constinit pf_t volatile efecto = NULL;
// Pause request (key F), examined after each slide's hold time.
constinit volatile boolean stop = FALSE;
// Set by each handler on every interrupt it serves.
constinit volatile boolean flagKeypad = FALSE;
constinit volatile boolean flagPbs = FALSE;

// The effects; the index is also the keypad code that selects one.
extern const pf_t functions[15];
constexpr pf_t functions[15] = {
    efectoBarras,
    efectoBarrido,
    efectoCobertura,
    efectoCruz,
    efectoCuadradoEntrante,
    efectoCuadradoSaliente,
    efectoDesvanecer,
    efectoDisolver,
    efectoDivisionEntrante,
    efectoDivisionSaliente,
    efectoEmpuje,
    efectoFlash,
    efectoNulo,
    efectoRevelado,
    efectoAleatorio,
};

// Where the loader puts the album's bitmaps, with each slide's hold time. The slide's
// default effect is the entry of `functions` at its index. Both tables keep their symbols in
// the image so that the host's album layout can be checked against them.
struct PhotoSource {
    uint32 bitmap;
    uint8 secs;
};
extern const PhotoSource photoSources[14];
constexpr PhotoSource photoSources[14] = {
    {0x0C210000, 1}, {0x0C230000, 3}, {0x0C220000, 3}, {0x0C240000, 3}, {0x0C250000, 3},
    {0x0C260000, 3}, {0x0C270000, 3}, {0x0C280000, 3}, {0x0C290000, 3}, {0x0C300000, 3},
    {0x0C310000, 3}, {0x0C320000, 3}, {0x0C340000, 3}, {0x0C350000, 3},
};
static_assert(sizeof photoSources / sizeof photoSources[0] <= MAX_PHOTOS);

// The two 128x96 splash pictures, left and right.
extern const uint32 splashSources[2];
constexpr uint32 splashSources[2] = {0x0C368000, 0x0C360000};

namespace {
// Splash-screen lines (lcd_puts takes a modifiable string).
constinit char splashTitle[] = "Proyecto Final Lumo";
constinit char splashAuthors1[] = "Equipo S3CEV40";
constinit char splashAuthors2[] = "Firmware de ejemplo";
constinit char splashPrompt[] = "Pulse cualquier tecla para empezar...";
}  // namespace

// State of the pseudo-random generator, shared by every random effect; never reseeded, so
// the sequence is the same after every reset.
static constinit volatile int32 seed = 1;

// --- Controller ------------------------------------------------------------------------------

extern "C" void main(void) {
    album_t album;  // more than 1.5 MB, on the stack main runs on
    uint16 i;
    uint8 sentido = 0;

    sys_init();
    segs_init();
    timers_init();
    lcd_init();
    pbs_init();
    keypad_init();
    lcd_clear();
    lcd_on();

    keypad_open(isr_keypad);
    flagKeypad = FALSE;

    lcd_putBmp((uint8*)splashSources[0], 20, 20, 128, 96);
    lcd_putBmp((uint8*)splashSources[1], 168, 20, 128, 96);
    lcd_puts(20, 130, BLACK, splashTitle);
    lcd_puts(20, 146, BLACK, splashAuthors1);
    lcd_puts(20, 162, BLACK, splashAuthors2);
    lcd_puts(20, 178, BLACK, splashPrompt);

    // The keypad handler holds the processor while the contacts settle, so a short press
    // may be over before this loop looks again: the handler's flag counts as well.
    while (!keypad_pressed() && !flagKeypad) {
    }

    // The splash screen stays up while the bitmaps are converted.
    i = 0;
    for (const PhotoSource& source : photoSources) {
        lcd_bmp2photo((uint8*)source.bitmap, album.pack[i].photo);
        album.pack[i].secs = source.secs;
        album.pack[i].effect = functions[i];
        i++;
    }
    album.numPacks = (uint8)i;
    i = 0;

    pbs_open(isr_pbs);
    flagPbs = FALSE;
    // Keys pressed on the splash screen or while the album was built are forgotten.
    efecto = NULL;
    stop = FALSE;

    for (;;) {
        // A keypad choice replaces the slide's own effect for good.
        pf_t chosen = efecto;
        if (chosen != NULL) {
            album.pack[i].effect = chosen;
        }
        sentido = (uint8)((sentido + 1) % 4);
        album.pack[i].effect(album.pack[i].photo, sentido);
        sw_delay_s(album.pack[i].secs);
        if (i == album.numPacks - 1) {
            i = 0;
        } else {
            i++;
        }
        while (stop) {
        }
    }
}

// Keys 0 to E choose the effect of the following slides; key F pauses or resumes the show
// after the current slide. The transition in progress is left alone. The contacts bounce:
// a key down at the first interrupt is taken, else the one down once they have settled (at
// most one of the two), and the bounce's further interrupts are acknowledged with this one,
// so that a press acts exactly once.
void isr_keypad(void) {
    uint8 code = keypad_press();
    const uint8 settled = keypad_settle();
    if (code == KEYPAD_FAILURE) code = settled;
    if (code < 15) {
        efecto = functions[code];
    } else if (code == KEYPAD_KEYF) {
        stop = stop ? FALSE : TRUE;
    }
    flagKeypad = TRUE;
    I_ISPC = BIT_KEYPAD;
}

// Left button: every effect slower by 2 ms per step, right button: faster; between 0 and
// 50 ms. Both lines are acknowledged when neither button reads as pressed. A press is
// taken once however its contacts bounce, as with the keypad.
void isr_pbs(void) {
    uint8 button = pb_press();
    const uint8 settled = pb_settle();
    if (button == PB_FAILURE) button = settled;
    if (button == PB_LEFT) {
        int next = delay + 2;
        delay = (uint8)(next > 50 ? 50 : next);
        EXTINTPND = BIT_LEFTPB;
    } else if (button == PB_RIGHT) {
        int next = delay - 2;
        delay = (uint8)(next < 0 ? 0 : next);
        EXTINTPND = BIT_RIGHTPB;
    } else {
        EXTINTPND = BIT_LEFTPB | BIT_RIGHTPB;
    }
    flagPbs = TRUE;
    I_ISPC = BIT_PB;
}

// --- Bitmap import ---------------------------------------------------------------------------
// 4-bit Windows bitmaps, rows stored bottom-up, width/2 bytes per row with no padding. Only
// the pixel-data offset (bytes 10 to 13) and the pixel rows are read; the palette is
// ignored and every pixel byte is complemented, so palette index i becomes grey 15 - i.

namespace {
// Start of the pixel data, or NULL when the header's offset would put the `length` bytes of
// pixel rows of a bitmap that lies in SDRAM beyond its end: no loader places such a file,
// and reading there would end in a data abort. The offset is assembled from single bytes so
// that a bitmap may lie at any address.
uint8* bmpPixels(uint8* bmp, uint32 length) {
    uint32 headerSize = (uint32)bmp[10] + ((uint32)bmp[11] << 8) + ((uint32)bmp[12] << 16) +
                        ((uint32)bmp[13] << 24);
    uint32 start = (uint32)bmp;
    if (start >= RAM_START_ADDRESS && start <= RAM_END_ADDRESS) {
        uint32 room = RAM_END_ADDRESS - start + 1;
        if (headerSize > room || length > room - headerSize) {
            return NULL;
        }
    }
    return bmp + headerSize;
}
}  // namespace

// Draws an xsize x ysize bitmap with its top-left pixel at (x, y); an odd x draws at x - 1.
// Nothing is clipped. A bitmap whose pixel rows would lie beyond SDRAM is not drawn.
void lcd_putBmp(uint8* bmp, uint16 x, uint16 y, uint16 xsize, uint16 ysize) {
    uint8* pixels = bmpPixels(bmp, ((uint32)ysize * xsize) / 2);
    if (pixels == NULL) {
        return;
    }
    uint16 yDst = (uint16)(ysize - 1);
    for (uint16 ySrc = 0; ySrc < ysize; ySrc++, yDst--) {
        uint16 offsetDst = (uint16)(((yDst + y) * 320) / 2 + x / 2);
        uint16 offsetSrc = (uint16)((ySrc * xsize) / 2);
        for (uint16 xSrc = 0; xSrc < xsize / 2; xSrc++) {
            lcd_buffer[offsetDst + xSrc] = (uint8)~pixels[offsetSrc + xSrc];
        }
    }
}

// Converts the 320x240 bitmap at bmp into a photo, overwriting all of it. A bitmap whose
// pixel rows would lie beyond SDRAM becomes a white photo.
void lcd_bmp2photo(uint8* bmp, uint8* photo) {
    uint8* pixels = bmpPixels(bmp, LCD_BUFFER_SIZE);
    if (pixels == NULL) {
        for (uint32 i = 0; i < LCD_BUFFER_SIZE; i++) {
            photo[i] = (uint8)((WHITE << 4) | WHITE);
        }
        return;
    }
    for (uint16 ySrc = 0; ySrc < LCD_ROWS; ySrc++) {
        uint16 yDst = (uint16)(LCD_ROWS - 1 - ySrc);
        uint32 offsetDst = yDst * LCD_COLS;
        uint32 offsetSrc = ySrc * LCD_COLS;
        for (uint16 x = 0; x < LCD_COLS; x++) {
            photo[offsetDst + x] = (uint8)~pixels[offsetSrc + x];
        }
    }
}

// --- Copies into the frame buffer and the ZDMA0 shift ----------------------------------------
// Byte (row, column) of the screen or of a photo is at offset row * 160 + column.

void lcd_putPhoto(uint8* photo) {
    for (int16 y = 0; y < LCD_ROWS; y++) {
        for (int16 x = 0; x < LCD_COLS; x++) {
            lcd_buffer[y * LCD_COLS + x] = photo[y * LCD_COLS + x];
        }
    }
}

// Byte column xPhoto of the photo becomes byte column xLcd of the screen.
void lcd_putColumn(uint16 xLcd, uint8* photo, uint16 xPhoto) {
    for (int16 y = 0; y < LCD_ROWS; y++) {
        lcd_buffer[y * LCD_COLS + xLcd] = photo[y * LCD_COLS + xPhoto];
    }
}

// Row yPhoto of the photo becomes row yLcd of the screen.
void lcd_putRow(uint16 yLcd, uint8* photo, uint16 yPhoto) {
    for (int16 x = 0; x < LCD_COLS; x++) {
        lcd_buffer[yLcd * LCD_COLS + x] = photo[yPhoto * LCD_COLS + x];
    }
}

// Rows rowOri .. rowDest of byte column col, to the same place; nothing if rowOri > rowDest.
void lcd_putPartColumn(int16 col, int16 rowOri, int16 rowDest, uint8* photo) {
    for (int16 y = rowOri; y <= rowDest; y++) {
        lcd_buffer[y * LCD_COLS + col] = photo[y * LCD_COLS + col];
    }
}

// Byte columns colOri .. colDest of row `row`, to the same place; nothing if colOri > colDest.
void lcd_putPartRow(int16 row, int16 colOri, int16 colDest, uint8* photo) {
    for (int16 x = colOri; x <= colDest; x++) {
        lcd_buffer[row * LCD_COLS + x] = photo[row * LCD_COLS + x];
    }
}

// ZDMA0 address directions.
#define DMA_INCREMENT 1
#define DMA_DECREMENT 2

// Moves the rectangle of byte columns colOrig .. colDest and rows rowOrig .. rowDest one
// unit towards `sense`; the unit at the trailing edge keeps its old contents. The copy runs
// in the direction that reads every byte before overwriting it. A zero count moves nothing
// and starts no transfer.
void lcd_shift(uint8 sense, uint16 colOrig, uint16 colDest, uint16 rowOrig, uint16 rowDest) {
    switch (sense) {
        case LEFT:
            if (colDest == colOrig) {
                return;
            }
            for (int16 y = (int16)rowOrig; y <= (int16)rowDest; y++) {
                DMAconfg(DMA_INCREMENT, (uint32)(colDest - colOrig),
                         &lcd_buffer[y * LCD_COLS + colOrig + 1],
                         &lcd_buffer[y * LCD_COLS + colOrig]);
            }
            break;
        case RIGHT:
            if (colDest == colOrig) {
                return;
            }
            for (int16 y = (int16)rowOrig; y <= (int16)rowDest; y++) {
                DMAconfg(DMA_DECREMENT, (uint32)(colDest - colOrig),
                         &lcd_buffer[y * LCD_COLS + colDest - 1],
                         &lcd_buffer[y * LCD_COLS + colDest]);
            }
            break;
        case UP:
            if (rowDest == rowOrig) {
                return;
            }
            DMAconfg(DMA_INCREMENT, (uint32)(rowDest - rowOrig) * LCD_COLS,
                     &lcd_buffer[(rowOrig + 1) * LCD_COLS], &lcd_buffer[rowOrig * LCD_COLS]);
            break;
        case DOWN:
            if (rowDest == rowOrig) {
                return;
            }
            DMAconfg(DMA_DECREMENT, (uint32)(rowDest - rowOrig) * LCD_COLS,
                     &lcd_buffer[(rowDest - 1) * LCD_COLS + LCD_COLS - 1],
                     &lcd_buffer[rowDest * LCD_COLS + LCD_COLS - 1]);
            break;
        default:
            break;
    }
}

// One polled memory-to-memory transfer of tam bytes on ZDMA0, byte by byte, with both
// addresses moving in direction `mode` (1 up, 2 down); returns when it is done.
void DMAconfg(uint8 mode, uint32 tam, uint8* orig, uint8* dest) {
    // ZDMA0 reads and writes memory the compiler cannot see it touch: every store made before
    // the call must be in memory when the transfer starts.
    __asm__ volatile("" ::: "memory");
    ZDISRC0 = ((uint32)mode << 28) | (uint32)orig;                // byte units, source direction
    ZDIDES0 = 0x80000000u | ((uint32)mode << 28) | (uint32)dest;  // software-started transfer
    ZDICNT0 = 0x24000000u | tam;      // whole service, block mode, polled (no interrupt)
    ZDICNT0 = ZDICNT0 | 0x00100000u;  // enable
    ZDCON0 = 0x1;                     // start
    while (ZDCCNT0 & 0x000FFFFFu) {
    }
    // ... and nothing the transfer wrote may be read, or overwritten, from before its end.
    __asm__ volatile("" ::: "memory");
}

// Diagnostic: stops for good with an E on the seven-segment display at the first byte where
// the screen differs from the photo, compared byte column by byte column.
void test(uint8* photo) {
    for (int16 x = 0; x < LCD_COLS; x++) {
        for (int16 y = 0; y < LCD_ROWS; y++) {
            if (lcd_buffer[y * LCD_COLS + x] != photo[y * LCD_COLS + x]) {
                segs_putchar(0xE);
                for (;;) {
                }
            }
        }
    }
}

// --- Directional effects ---------------------------------------------------------------------
// 160 steps of one byte column (LEFT, RIGHT) or 240 of one row (UP, DOWN); each step shifts,
// copies, then waits `delay` ms. Any other sense draws nothing.

// Cover: the new photo slides in over the old picture, its leading edge moving to `sense`.
void efectoCobertura(uint8* photo, uint8 sense) {
    switch (sense) {
        case LEFT:
            for (int16 x = LCD_COLS - 1; x >= 0; x--) {
                lcd_shift(LEFT, (uint16)x, LCD_COLS - 1, 0, LCD_ROWS - 1);
                lcd_putColumn(LCD_COLS - 1, photo, (uint16)(LCD_COLS - 1 - x));
                sw_delay_ms(delay);
            }
            break;
        case RIGHT:
            for (int16 x = 0; x < LCD_COLS; x++) {
                lcd_shift(RIGHT, 0, (uint16)x, 0, LCD_ROWS - 1);
                lcd_putColumn(0, photo, (uint16)(LCD_COLS - 1 - x));
                sw_delay_ms(delay);
            }
            break;
        case UP:
            for (int16 x = LCD_ROWS - 1; x >= 0; x--) {
                lcd_shift(UP, 0, 0, (uint16)x, LCD_ROWS - 1);
                lcd_putRow(LCD_ROWS - 1, photo, (uint16)(LCD_ROWS - 1 - x));
                sw_delay_ms(delay);
            }
            break;
        case DOWN:
            for (int16 x = 0; x < LCD_ROWS; x++) {
                lcd_shift(DOWN, 0, 0, 0, (uint16)x);
                lcd_putRow(0, photo, (uint16)(LCD_ROWS - 1 - x));
                sw_delay_ms(delay);
            }
            break;
        default:
            break;
    }
}

// Push: the whole screen moves one unit per step; the new photo pushes the old one out.
void efectoEmpuje(uint8* photo, uint8 sense) {
    switch (sense) {
        case LEFT:
            for (int16 x = 0; x < LCD_COLS; x++) {
                lcd_shift(LEFT, 0, LCD_COLS - 1, 0, LCD_ROWS - 1);
                lcd_putColumn(LCD_COLS - 1, photo, (uint16)x);
                sw_delay_ms(delay);
            }
            break;
        case RIGHT:
            for (int16 x = LCD_COLS - 1; x >= 0; x--) {
                lcd_shift(RIGHT, 0, LCD_COLS - 1, 0, LCD_ROWS - 1);
                lcd_putColumn(0, photo, (uint16)x);
                sw_delay_ms(delay);
            }
            break;
        case UP:
            for (int16 x = 0; x < LCD_ROWS; x++) {
                lcd_shift(UP, 0, 0, 0, LCD_ROWS - 1);
                lcd_putRow(LCD_ROWS - 1, photo, (uint16)x);
                sw_delay_ms(delay);
            }
            break;
        case DOWN:
            for (int16 x = LCD_ROWS - 1; x >= 0; x--) {
                lcd_shift(DOWN, 0, 0, 0, LCD_ROWS - 1);
                lcd_putRow(0, photo, (uint16)x);
                sw_delay_ms(delay);
            }
            break;
        default:
            break;
    }
}

// Wipe: nothing moves; the photo is copied in place from the edge opposite to `sense`.
void efectoBarrido(uint8* photo, uint8 sense) {
    switch (sense) {
        case LEFT:
            for (int16 x = 0; x < LCD_COLS; x++) {
                lcd_putColumn((uint16)x, photo, (uint16)x);
                sw_delay_ms(delay);
            }
            break;
        case RIGHT:
            for (int16 x = LCD_COLS - 1; x >= 0; x--) {
                lcd_putColumn((uint16)x, photo, (uint16)x);
                sw_delay_ms(delay);
            }
            break;
        case UP:
            for (int16 x = LCD_ROWS - 1; x >= 0; x--) {
                lcd_putRow((uint16)x, photo, (uint16)x);
                sw_delay_ms(delay);
            }
            break;
        case DOWN:
            for (int16 x = 0; x < LCD_ROWS; x++) {
                lcd_putRow((uint16)x, photo, (uint16)x);
                sw_delay_ms(delay);
            }
            break;
        default:
            break;
    }
}

// Reveal: the old picture slides out towards `sense` and uncovers the still photo.
void efectoRevelado(uint8* photo, uint8 sense) {
    switch (sense) {
        case LEFT:
            for (int16 x = LCD_COLS - 1; x >= 0; x--) {
                lcd_shift(LEFT, 0, (uint16)x, 0, LCD_ROWS - 1);
                lcd_putColumn((uint16)x, photo, (uint16)x);
                sw_delay_ms(delay);
            }
            break;
        case RIGHT:
            for (int16 x = 0; x < LCD_COLS; x++) {
                lcd_shift(RIGHT, (uint16)x, LCD_COLS - 1, 0, LCD_ROWS - 1);
                lcd_putColumn((uint16)x, photo, (uint16)x);
                sw_delay_ms(delay);
            }
            break;
        case UP:
            for (int16 x = LCD_ROWS - 1; x >= 0; x--) {
                lcd_shift(UP, 0, 0, 0, (uint16)x);
                lcd_putRow((uint16)x, photo, (uint16)x);
                sw_delay_ms(delay);
            }
            break;
        case DOWN:
            for (int16 x = 0; x < LCD_ROWS; x++) {
                lcd_shift(DOWN, 0, 0, (uint16)x, LCD_ROWS - 1);
                lcd_putRow((uint16)x, photo, (uint16)x);
                sw_delay_ms(delay);
            }
            break;
        default:
            break;
    }
}

// --- Pattern effects and their shared routines -----------------------------------------------

namespace {
bool byRows(uint8 sense) {
    return sense == UP || sense == DOWN;
}
}  // namespace

// Linear congruential generator: 1 .. 32767, the first results from a fresh seed being
// 16839, 5763, 10114, 17520, 31056, 5632.
int rand(void) {
    seed = (int32)((uint32)seed * 1103515245u + 12345u);  // wraps like 32-bit arithmetic
    int32 v = seed / 65536;                               // truncates towards zero
    return (int)((uint32)v % 32767u) + 1;
}

// Every byte of the frame buffer := color; for grey levels 0 .. 15 that is white even
// pixels and grey `color` odd pixels.
void lcd_full_color(uint16 color) {
    for (int16 y = 0; y < LCD_ROWS; y++) {
        for (int16 x = 0; x < LCD_COLS; x++) {
            lcd_buffer[y * LCD_COLS + x] = (uint8)color;
        }
    }
}

// aux := photo with every byte above `color` (compared as a whole byte) replaced by color.
void photosMaxColor(uint8* photo, uint8* aux, uint16 color) {
    for (int16 y = 0; y < LCD_ROWS; y++) {
        for (int16 x = 0; x < LCD_COLS; x++) {
            uint8 value = photo[y * LCD_COLS + x];
            aux[y * LCD_COLS + x] = color < value ? (uint8)color : value;
        }
    }
}

// Copies the block of tam byte columns from column x and tam rows from row y.
void putSquare(int x, int y, int tam, uint8* photo) {
    for (int16 fil = (int16)y; fil < y + tam; fil++) {
        for (int16 col = (int16)x; col < x + tam; col++) {
            lcd_buffer[fil * LCD_COLS + col] = photo[fil * LCD_COLS + col];
        }
    }
}

// Plain copy, no wait.
void efectoNulo(uint8* photo, uint8) {
    lcd_putPhoto(photo);
}

// Split outwards: from the middle towards both edges, by rows for UP and DOWN, else by byte
// columns.
void efectoDivisionSaliente(uint8* photo, uint8 sense) {
    if (byRows(sense)) {
        int16 p1 = LCD_ROWS / 2, p2 = LCD_ROWS / 2 - 1;
        while (p2 >= 0 && p1 <= LCD_ROWS - 1) {
            lcd_putRow((uint16)p1, photo, (uint16)p1);
            lcd_putRow((uint16)p2, photo, (uint16)p2);
            p2--;
            p1++;
            sw_delay_ms(delay);
        }
    } else {
        int16 p1 = LCD_COLS / 2, p2 = LCD_COLS / 2 - 1;
        while (p2 >= 0 && p1 <= LCD_COLS - 1) {
            lcd_putColumn((uint16)p1, photo, (uint16)p1);
            lcd_putColumn((uint16)p2, photo, (uint16)p2);
            p2--;
            p1++;
            sw_delay_ms(delay);
        }
    }
}

// Split inwards: from both edges towards the middle.
void efectoDivisionEntrante(uint8* photo, uint8 sense) {
    if (byRows(sense)) {
        int16 p1 = 0, p2 = LCD_ROWS - 1;
        while (p1 < p2) {
            lcd_putRow((uint16)p1, photo, (uint16)p1);
            lcd_putRow((uint16)p2, photo, (uint16)p2);
            p2--;
            p1++;
            sw_delay_ms(delay);
        }
    } else {
        int16 p1 = 0, p2 = LCD_COLS - 1;
        while (p1 < p2) {
            lcd_putColumn((uint16)p1, photo, (uint16)p1);
            lcd_putColumn((uint16)p2, photo, (uint16)p2);
            p2--;
            p1++;
            sw_delay_ms(delay);
        }
    }
}

// Square closing in: the outer byte columns and rows first, 80 steps; the full-height
// columns complete the rows the row pairs do not reach.
void efectoCuadradoEntrante(uint8* photo, uint8) {
    int16 fi = 0, ff = LCD_ROWS - 1, ci = 0, cf = LCD_COLS - 1;
    while (cf > ci) {
        lcd_putColumn((uint16)ci, photo, (uint16)ci);
        lcd_putColumn((uint16)cf, photo, (uint16)cf);
        lcd_putRow((uint16)fi, photo, (uint16)fi);
        lcd_putRow((uint16)ff, photo, (uint16)ff);
        ff--;
        fi++;
        cf--;
        ci++;
        sw_delay_ms(delay);
    }
}

// Square growing from the centre: an outline one byte column and one row larger at every
// step until it spans the width, then full rows up and down; 120 steps.
void efectoCuadradoSaliente(uint8* photo, uint8) {
    int16 xi = LCD_COLS / 2 - 1, xf = LCD_COLS / 2, yi = LCD_ROWS / 2 - 1, yf = LCD_ROWS / 2;
    while (yi >= 0) {
        if (xi >= 0) {
            lcd_putPartColumn(xi, yi, yf, photo);
            lcd_putPartColumn(xf, yi, yf, photo);
            lcd_putPartRow(yi, xi, xf, photo);
            lcd_putPartRow(yf, xi, xf, photo);
            xi--;
            xf++;
        } else {
            lcd_putRow((uint16)yi, photo, (uint16)yi);
            lcd_putRow((uint16)yf, photo, (uint16)yf);
        }
        yi--;
        yf++;
        sw_delay_ms(delay);
    }
}

// Cross growing from the centre: full-height byte columns and full-width rows; 80 steps.
void efectoCruz(uint8* photo, uint8) {
    int16 ci = LCD_COLS / 2 - 1, cd = LCD_COLS / 2, fi = LCD_ROWS / 2 - 1, fd = LCD_ROWS / 2;
    while (ci >= 0) {
        lcd_putColumn((uint16)ci, photo, (uint16)ci);
        lcd_putColumn((uint16)cd, photo, (uint16)cd);
        lcd_putRow((uint16)fi, photo, (uint16)fi);
        lcd_putRow((uint16)fd, photo, (uint16)fd);
        fi--;
        fd++;
        ci--;
        cd++;
        sw_delay_ms(delay);
    }
}

// Random bars: every row (UP, DOWN) or byte column (otherwise) once, in random order.
void efectoBarras(uint8* photo, uint8 sense) {
    if (byRows(sense)) {
        uint8 lcd_pintado[LCD_ROWS] = {0};
        for (int16 x = 0; x < LCD_ROWS; x++) {
            int16 p;
            do {
                p = (int16)(rand() % LCD_ROWS);
            } while (lcd_pintado[p] == 1);
            lcd_pintado[p] = 1;
            lcd_putRow((uint16)p, photo, (uint16)p);
            sw_delay_ms(delay);
        }
    } else {
        uint8 lcd_pintado[LCD_COLS] = {0};
        for (int16 x = 0; x < LCD_COLS; x++) {
            int16 p;
            do {
                p = (int16)(rand() % LCD_COLS);
            } while (lcd_pintado[p] == 1);
            lcd_pintado[p] = 1;
            lcd_putColumn((uint16)p, photo, (uint16)p);
            sw_delay_ms(delay);
        }
    }
}

// Fade: three screens of grey stripes, darker each time, then the photo.
void efectoDesvanecer(uint8* photo, uint8) {
    lcd_full_color(LIGHTGRAY);
    sw_delay_ms(delay);
    lcd_full_color(DARKGRAY);
    sw_delay_ms(delay);
    lcd_full_color(BLACK);
    sw_delay_ms(delay);
    lcd_putPhoto(photo);
}

// Flash: a white screen for a fixed 2 ms, then the photo with its bytes clamped to 0, 4,
// 8, 12 and 16, then the photo itself.
void efectoFlash(uint8* photo, uint8) {
    uint8 aux[LCD_BUFFER_SIZE];
    lcd_full_color(WHITE);
    sw_delay_ms(2);
    for (int16 x = 0; x <= 16; x += 4) {
        photosMaxColor(photo, aux, (uint16)x);
        lcd_putPhoto(aux);
        sw_delay_ms(delay);
    }
    lcd_putPhoto(photo);
}

// Dissolve: the 150 blocks of 16 byte columns by 16 rows, each once, in random order.
void efectoDisolver(uint8* photo, uint8) {
    constexpr int16 BLOCKS = 150;
    constexpr int16 SIDE = 16;
    uint8 cx[BLOCKS];
    uint8 cy[BLOCKS];
    boolean pintado[BLOCKS] = {FALSE};

    int16 c = 0;
    for (int16 y = 0; y < LCD_ROWS; y += SIDE) {
        for (int16 x = 0; x < LCD_COLS; x += SIDE) {
            cx[c] = (uint8)x;
            cy[c] = (uint8)y;
            c++;
        }
    }
    for (c = 0; c < BLOCKS; c++) {
        int16 pos;
        do {
            pos = (int16)(rand() % BLOCKS);
        } while (pintado[pos]);
        pintado[pos] = TRUE;
        putSquare(cx[pos], cy[pos], SIDE, photo);
        sw_delay_ms(delay);
    }
}

// Random pick among all fifteen effects; picking itself draws again.
void efectoAleatorio(uint8* photo, uint8 sense) {
    uint8 e = (uint8)(rand() % 15);
    functions[e](photo, sense);
}
