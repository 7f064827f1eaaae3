/*
 * Turns the LCD registers and the frame buffer in memory into a picture of grey levels, and times
 * the frames on the emulated clock. Each register write ends in reframe(), which starts, restarts
 * or stops the frame event as the display or the frame period changes; the event counts a frame,
 * books the next one and calls the listener. frame() is independent of that event: it reads memory
 * at the moment of the call, under the registers as they then stand. lineCount() measures from
 * frameStart_, which scheduleFrame() moves with every frame.
 */
#include "soc/lcd_controller.h"

#include <algorithm>

namespace emu::soc {

namespace {
// The frame buffer address counts within one such bank and wraps at its end instead of carrying
// into the bank number.
constexpr std::uint32_t BANK_SPAN_MASK = 0x3FFFFF;  // 4 MB
// Smaller CLKVAL settings are timed as this one.
constexpr std::uint32_t MIN_CLKVAL = 2;
constexpr std::uint32_t LINEBLANK_UNIT = 8;  // MCLK cycles per LINEBLANK count
constexpr unsigned WLH_WDLY_MASK = 0x3;
// Grey levels run from 0 (white) to this value.
constexpr std::uint8_t BLACK = 15;
}  // namespace

LcdController::LcdController(bus::Clock& clock, MemoryPort& memory)
    : Device("LCD controller", 0x48),
      clock_(clock),
      memory_(memory),
      frameEvent_(clock, "LCD frame", [this](bus::Cycles due) {
          // The next frame is counted from this event's due time, not from the present, so a late
          // callback does not shift the frames after it. The listener comes last: if it switches
          // the display off, the event just booked is cancelled.
          ++frames_;
          scheduleFrame(due);
          if (frameListener_) frameListener_();
      }) {
    // Each register: its storage and writable bits; a write may switch the display or change
    // the frame period. Not modelled: the signal polarities and MMODE (LCDCON1), self-refresh
    // (LCDCON3), MVAL (LCDSADDR2); the LUTs and dithering registers are kept but the panel
    // shows grey levels as they are.
    struct Plain {
        const char* name;
        std::uint32_t offset;
        std::uint32_t writable;
        std::uint32_t unimplemented;
        std::uint32_t* value;
    };
    const Plain plain[] = {
        {"LCDCON2", LCDCON2, 0xFFFFFFFF, 0, &lcdcon2_},
        {"LCDCON3", LCDCON3, 0x1, 0x1, &lcdcon3_},
        {"LCDSADDR1", LCDSADDR1, 0x1FFFFFFF, 0, &lcdsaddr1_},
        {"LCDSADDR2", LCDSADDR2, 0x3FFFFFFF, 0x1FE00000, &lcdsaddr2_},
        {"LCDSADDR3", LCDSADDR3, 0xFFFFF, 0, &lcdsaddr3_},
        {"REDLUT", REDLUT, 0xFFFFFFFF, 0, &redlut_},
        {"GREENLUT", GREENLUT, 0xFFFFFFFF, 0, &greenlut_},
        {"BLUELUT", BLUELUT, 0xFFFF, 0, &bluelut_},
        {"DP1_2", DP1_2, 0xFFFFFFFF, 0, &ditherPatterns_[0]},
        {"DP4_7", DP4_7, 0xFFFFFFFF, 0, &ditherPatterns_[1]},
        {"DP3_5", DP3_5, 0xFFFFFFFF, 0, &ditherPatterns_[2]},
        {"DP2_3", DP2_3, 0xFFFFFFFF, 0, &ditherPatterns_[3]},
        {"DP5_7", DP5_7, 0xFFFFFFFF, 0, &ditherPatterns_[4]},
        {"DP3_4", DP3_4, 0xFFFFFFFF, 0, &ditherPatterns_[5]},
        {"DP4_5", DP4_5, 0xFFFFFFFF, 0, &ditherPatterns_[6]},
        {"DP6_7", DP6_7, 0xFFFFFFFF, 0, &ditherPatterns_[7]},
        {"DITHMODE", DITHMODE, 0xFFFFFFFF, 0, &dithmode_},
    };
    constexpr std::uint32_t LCDCON1_WRITABLE = ~(LINECNT_MASK << LINECNT_SHIFT);
    std::vector<Register> registers = {
        // LINECNT [31:22] reads the line under way.
        {.name = "LCDCON1",
         .offset = LCDCON1,
         .writable = LCDCON1_WRITABLE,
         .access = Access::Computed,
         .unimplemented = 0x9C,
         .read =
             [this] {
                 return (lcdcon1_ & ~(LINECNT_MASK << LINECNT_SHIFT)) |
                        (lineCount() << LINECNT_SHIFT);
             },
         .write =
             [this](std::uint32_t value) {
                 // Both values must be taken before the register changes, as reframe() compares
                 // them with the new state.
                 const bool wasOn = displayOn();
                 const bus::Cycles periodBefore = framePeriod();
                 lcdcon1_ = value & LCDCON1_WRITABLE;
                 if (((lcdcon1_ >> DISMOD_SHIFT) & 3u) == DISMOD_4BIT_DUAL && displayOn()) {
                     logOnce(LCDCON1, "dual scan shown as single scan");
                 }
                 reframe(wasOn, periodBefore);
             }},
    };
    for (const Plain& r : plain) {
        // The lambdas copy the pointer and the mask out of the row, because the table is gone once
        // the constructor returns while the members it points to live on.
        registers.push_back(
            {.name = r.name,
             .offset = r.offset,
             .writable = r.writable,
             .unimplemented = r.unimplemented,
             .read = [value = r.value] { return *value; },
             .write =
                 [this, value = r.value, writable = r.writable](std::uint32_t written) {
                     const bool wasOn = displayOn();
                     const bus::Cycles periodBefore = framePeriod();
                     *value = written & writable;
                     // Of these registers only LCDCON2 enters the frame period. A write to another
                     // one, such as a new start address, leaves a running frame undisturbed.
                     reframe(wasOn, periodBefore);
                 }});
    }
    setRegisters(std::move(registers));
    reset();
}

void LcdController::reset() {
    // The registers are cleared directly, without reframe(), so the pending event has to be
    // cancelled here.
    frameEvent_.cancel();
    lcdcon1_ = lcdcon2_ = lcdcon3_ = 0;
    lcdsaddr1_ = lcdsaddr2_ = lcdsaddr3_ = 0;
    redlut_ = greenlut_ = bluelut_ = dithmode_ = 0;
    std::fill(std::begin(ditherPatterns_), std::end(ditherPatterns_), 0u);
    frames_ = 0;
}

unsigned LcdController::width() const {
    // Pixels sent per VCLK. HOZVAL counts VCLKs less one: 39 gives 160 pixels at 4 per VCLK and
    // 320 at 8.
    const unsigned perVclk = ((lcdcon1_ >> DISMOD_SHIFT) & 3u) == DISMOD_8BIT_SINGLE ? 8 : 4;
    return perVclk * (((lcdcon2_ >> HOZVAL_SHIFT) & HOZVAL_MASK) + 1);
}

unsigned LcdController::height() const {
    // LINEVAL is the line count less one, so even a cleared register gives one line and the frame
    // period is never zero.
    return (lcdcon2_ & LINEVAL_MASK) + 1;
}

// MCLK cycles for one line, a VCLK lasting 2 * CLKVAL. With HOZVAL 39, CLKVAL 10, WLH and WDLY 0
// and LINEBLANK 10 this is 40 * 20 + 4 + 4 + 80 = 888. The least possible is 12, so lineCount()
// can divide by it.
bus::Cycles LcdController::linePeriod() const {
    const bus::Cycles clkval = std::max((lcdcon1_ >> CLKVAL_SHIFT) & CLKVAL_MASK, MIN_CLKVAL);
    const bus::Cycles vclks = ((lcdcon2_ >> HOZVAL_SHIFT) & HOZVAL_MASK) + 1;
    const bus::Cycles wlh = 4 * (((lcdcon1_ >> WLH_SHIFT) & WLH_WDLY_MASK) + 1);
    const bus::Cycles wdly = 4 * (((lcdcon1_ >> WDLY_SHIFT) & WLH_WDLY_MASK) + 1);
    const bus::Cycles blank = LINEBLANK_UNIT * ((lcdcon2_ >> LINEBLANK_SHIFT) & LINEBLANK_MASK);
    return vclks * 2 * clkval + wlh + wdly + blank;
}

bus::Cycles LcdController::framePeriod() const {
    return linePeriod() * height();
}

std::uint32_t LcdController::startAddress() const {
    const std::uint32_t bank = (lcdsaddr1_ >> LCDBANK_SHIFT) & LCDBANK_MASK;
    // The base field counts half-words, hence the shift by one: bank 3 with base 0x1000 starts at
    // 0xC00000 + 0x2000 = 0xC02000.
    return (bank << 22) | ((lcdsaddr1_ & LCDBASE_MASK) << 1);
}

std::uint32_t LcdController::endAddress() const {
    // LCDSADDR2 supplies only the low part of the end address; the bank comes from LCDSADDR1, so
    // start and end lie in the same 4 MB.
    const std::uint32_t bank = (lcdsaddr1_ >> LCDBANK_SHIFT) & LCDBANK_MASK;
    return (bank << 22) | ((lcdsaddr2_ & LCDBASE_MASK) << 1);
}

std::uint32_t LcdController::lineCount() const {
    if (!displayOn()) return 0;
    // The remainder keeps the result in range when a program reads the register after the frame
    // has run out but before its event has been handled.
    const bus::Cycles intoFrame = (clock_.now() - frameStart_) % framePeriod();
    const auto line = static_cast<std::uint32_t>(intoFrame / linePeriod());
    return (lcdcon2_ & LINEVAL_MASK) - std::min(line, lcdcon2_ & LINEVAL_MASK);
}

void LcdController::scheduleFrame(bus::Cycles from) {
    frameStart_ = from;
    const bus::Cycles due = from + framePeriod();
    frameEvent_.schedule(due);
}

LcdController::Frame LcdController::frame() {
    Frame result;
    result.width = width();
    result.height = height();
    result.grey.assign(std::size_t{result.width} * result.height, 0);
    // With the display off the caller still gets a picture of the panel's size, all 0.
    if (!displayOn()) return result;

    const std::uint32_t modesel = (lcdsaddr1_ >> MODESEL_SHIFT) & 3u;
    const unsigned bitsPerPixel = modesel == MODESEL_16_GREY  ? 4
                                  : modesel == MODESEL_4_GREY ? 2
                                                              : 1;
    if (modesel > MODESEL_16_GREY) logOnce(LCDSADDR1, "colour mode not modelled (16 grey)");
    const bool swap = (lcdsaddr2_ & BSWP) != 0;
    const bool invert = (lcdcon1_ & INVVD) != 0;
    const std::uint32_t bank = startAddress() & ~BANK_SPAN_MASK;
    const std::uint32_t start = startAddress();
    const std::uint32_t end = endAddress();
    // PAGEWIDTH and OFFSIZE count half-words. A line of 320 pixels at 4 bits takes 160 bytes, a
    // page width of 80; the offset is what lies between the end of one shown line and the start of
    // the next.
    const std::uint32_t pageBytes = (lcdsaddr3_ & PAGEWIDTH_MASK) * 2;
    const std::uint32_t skipBytes = ((lcdsaddr3_ >> OFFSIZE_SHIFT) & OFFSIZE_MASK) * 2;
    const unsigned pixelsPerByte = 8 / bitsPerPixel;
    const std::uint32_t pixelMask = (1u << bitsPerPixel) - 1;

    std::uint32_t address = start;
    std::uint32_t cachedWordAddress = 1;  // never word-aligned: nothing cached
    std::uint32_t cachedWord = 0;
    const auto advance = [&](std::uint32_t bytes) {
        // Only the low 22 bits move, then reaching the end address returns to the start, which
        // lets a scrolled picture wrap round its buffer. With an end not above the start, that
        // return is switched off.
        address = bank | ((address + bytes) & BANK_SPAN_MASK);
        if (end > start && address >= end) address = start;
    };
    const auto fetchByte = [&](std::uint32_t at) -> std::uint8_t {
        // Without BSWP the first byte of a word is its top one: address 0 becomes 3 and is shifted
        // down by 24. With BSWP it is bits 7..0.
        const std::uint32_t shown = swap ? at : at ^ 3u;
        const std::uint32_t wordAddress = shown & ~3u;
        // Neighbouring bytes share one memory read. The cached word lasts for this call only, so
        // the next picture sees what was written in between.
        if (wordAddress != cachedWordAddress) {
            cachedWordAddress = wordAddress;
            if (!memory_.masterRead(wordAddress, 4, cachedWord)) {
                logOnce(LCDSADDR1, "frame buffer where nothing answers (shown white)");
                // The zero is cached like a word that was read, so the failed address is not tried
                // again for its other bytes.
                cachedWord = 0;
            }
        }
        return static_cast<std::uint8_t>(cachedWord >> (8 * (shown & 3u)));
    };

    for (unsigned y = 0; y < result.height; ++y) {
        unsigned x = 0;
        // Runs over the whole page width even when the panel line is full, so that the address is
        // right for the next line. If the page is narrower than the panel, the remaining pixels
        // keep the 0 they were given at the start.
        for (std::uint32_t byteIndex = 0; byteIndex < pageBytes; ++byteIndex) {
            const std::uint8_t byte = fetchByte(address);
            advance(1);
            for (unsigned p = 0; p < pixelsPerByte && x < result.width; ++p, ++x) {
                // The leftmost pixel is in the highest bits: the shifts are 4, 0 at 4 bits per
                // pixel and 6, 4, 2, 0 at 2.
                const unsigned shift = 8 - bitsPerPixel * (p + 1);
                const std::uint32_t value = (byte >> shift) & pixelMask;
                std::uint8_t grey = 0;
                if (bitsPerPixel == 4) grey = static_cast<std::uint8_t>(value);
                // Spreads the values 0..3 over the full scale as 0, 5, 10 and 15.
                if (bitsPerPixel == 2) grey = static_cast<std::uint8_t>(value * 5);
                if (bitsPerPixel == 1) grey = value != 0 ? BLACK : 0;
                // Must follow the scaling, since it mirrors the 0..15 range: 5 becomes 10.
                if (invert) grey = static_cast<std::uint8_t>(BLACK - grey);
                result.grey[std::size_t{y} * result.width + x] = grey;
            }
        }
        advance(skipBytes);
    }
    return result;
}

// Takes the display state and period from before a register write. A display that was off, or a
// changed period, begins a new frame now; with both unchanged the booked event stands, so the
// frame keeps its phase.
void LcdController::reframe(bool wasOn, bus::Cycles periodBefore) {
    if (!displayOn()) {
        frameEvent_.cancel();
    } else if (!wasOn || framePeriod() != periodBefore) {
        scheduleFrame(clock_.now());
    }
}

void LcdController::state(StateArchive& archive) {
    archive.field("lcdcon1", lcdcon1_);
    archive.field("lcdcon2", lcdcon2_);
    archive.field("lcdcon3", lcdcon3_);
    archive.field("lcdsaddr1", lcdsaddr1_);
    archive.field("lcdsaddr2", lcdsaddr2_);
    archive.field("lcdsaddr3", lcdsaddr3_);
    archive.field("redlut", redlut_);
    archive.field("greenlut", greenlut_);
    archive.field("bluelut", bluelut_);
    archive.field("dithmode", dithmode_);
    archive.field("ditherPatterns", ditherPatterns_);
    // Saved so that lineCount() continues from the same line after a restore. The frame event is
    // not among these fields, and nothing is rescheduled here.
    archive.field("frameStart", frameStart_);
    archive.field("frames", frames_);
}

}  // namespace emu::soc
