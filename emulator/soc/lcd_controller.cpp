#include "soc/lcd_controller.h"

#include <algorithm>

namespace emu::soc {

namespace {
constexpr std::uint32_t BANK_SPAN_MASK = 0x3FFFFF;  // 4 MB
constexpr std::uint32_t MIN_CLKVAL = 2;
constexpr std::uint32_t LINEBLANK_UNIT = 8;  // MCLK cycles per LINEBLANK count
constexpr unsigned WLH_WDLY_MASK = 0x3;
constexpr std::uint8_t BLACK = 15;
}  // namespace

LcdController::LcdController(bus::Clock& clock, MemoryPort& memory)
    : Device("LCD controller", 0x48),
      clock_(clock),
      memory_(memory),
      frameEvent_(clock, "LCD frame", [this](bus::Cycles due) {
          ++frames_;
          scheduleFrame(due);
          if (frameListener_) frameListener_();
      }) {
    reset();
}

void LcdController::reset() {
    frameEvent_.cancel();
    lcdcon1_ = lcdcon2_ = lcdcon3_ = 0;
    lcdsaddr1_ = lcdsaddr2_ = lcdsaddr3_ = 0;
    redlut_ = greenlut_ = bluelut_ = dithmode_ = 0;
    std::fill(std::begin(ditherPatterns_), std::end(ditherPatterns_), 0u);
    frames_ = 0;
}

unsigned LcdController::width() const {
    const unsigned perVclk = ((lcdcon1_ >> DISMOD_SHIFT) & 3u) == DISMOD_8BIT_SINGLE ? 8 : 4;
    return perVclk * (((lcdcon2_ >> HOZVAL_SHIFT) & HOZVAL_MASK) + 1);
}

unsigned LcdController::height() const {
    return (lcdcon2_ & LINEVAL_MASK) + 1;
}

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
    return (bank << 22) | ((lcdsaddr1_ & LCDBASE_MASK) << 1);
}

std::uint32_t LcdController::endAddress() const {
    const std::uint32_t bank = (lcdsaddr1_ >> LCDBANK_SHIFT) & LCDBANK_MASK;
    return (bank << 22) | ((lcdsaddr2_ & LCDBASE_MASK) << 1);
}

std::uint32_t LcdController::lineCount() const {
    if (!displayOn()) return 0;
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
    const std::uint32_t pageBytes = (lcdsaddr3_ & PAGEWIDTH_MASK) * 2;
    const std::uint32_t skipBytes = ((lcdsaddr3_ >> OFFSIZE_SHIFT) & OFFSIZE_MASK) * 2;
    const unsigned pixelsPerByte = 8 / bitsPerPixel;
    const std::uint32_t pixelMask = (1u << bitsPerPixel) - 1;

    std::uint32_t address = start;
    std::uint32_t cachedWordAddress = 1;  // never word-aligned: nothing cached
    std::uint32_t cachedWord = 0;
    const auto advance = [&](std::uint32_t bytes) {
        address = bank | ((address + bytes) & BANK_SPAN_MASK);
        if (end > start && address >= end) address = start;
    };
    const auto fetchByte = [&](std::uint32_t at) -> std::uint8_t {
        const std::uint32_t shown = swap ? at : at ^ 3u;
        const std::uint32_t wordAddress = shown & ~3u;
        if (wordAddress != cachedWordAddress) {
            cachedWordAddress = wordAddress;
            if (!memory_.masterRead(wordAddress, 4, cachedWord)) {
                logOnce(LCDSADDR1, "frame buffer where nothing answers (shown white)");
                cachedWord = 0;
            }
        }
        return static_cast<std::uint8_t>(cachedWord >> (8 * (shown & 3u)));
    };

    for (unsigned y = 0; y < result.height; ++y) {
        unsigned x = 0;
        for (std::uint32_t byteIndex = 0; byteIndex < pageBytes; ++byteIndex) {
            const std::uint8_t byte = fetchByte(address);
            advance(1);
            for (unsigned p = 0; p < pixelsPerByte && x < result.width; ++p, ++x) {
                const unsigned shift = 8 - bitsPerPixel * (p + 1);
                const std::uint32_t value = (byte >> shift) & pixelMask;
                std::uint8_t grey = 0;
                if (bitsPerPixel == 4) grey = static_cast<std::uint8_t>(value);
                if (bitsPerPixel == 2) grey = static_cast<std::uint8_t>(value * 5);
                if (bitsPerPixel == 1) grey = value != 0 ? BLACK : 0;
                if (invert) grey = static_cast<std::uint8_t>(BLACK - grey);
                result.grey[std::size_t{y} * result.width + x] = grey;
            }
        }
        advance(skipBytes);
    }
    return result;
}

std::uint32_t LcdController::readRegister(std::uint32_t offset) {
    switch (offset) {
        case LCDCON1:
            return (lcdcon1_ & ~(LINECNT_MASK << LINECNT_SHIFT)) | (lineCount() << LINECNT_SHIFT);
        case LCDCON2:
            return lcdcon2_;
        case LCDCON3:
            return lcdcon3_;
        case LCDSADDR1:
            return lcdsaddr1_;
        case LCDSADDR2:
            return lcdsaddr2_;
        case LCDSADDR3:
            return lcdsaddr3_;
        case REDLUT:
            return redlut_;
        case GREENLUT:
            return greenlut_;
        case BLUELUT:
            return bluelut_;
        case DITHMODE:
            return dithmode_;
        default:
            if (offset >= DP1_2 && offset <= DP6_7) return ditherPatterns_[(offset - DP1_2) / 4];
            logUnmapped(offset, false);
            return 0;
    }
}

void LcdController::writeRegister(std::uint32_t offset, std::uint32_t value) {
    const bool wasOn = displayOn();
    const bus::Cycles periodBefore = framePeriod();
    switch (offset) {
        case LCDCON1:
            lcdcon1_ = value & ~(LINECNT_MASK << LINECNT_SHIFT);
            if (((lcdcon1_ >> DISMOD_SHIFT) & 3u) == DISMOD_4BIT_DUAL && displayOn()) {
                logOnce(LCDCON1, "dual scan shown as single scan");
            }
            break;
        case LCDCON2:
            lcdcon2_ = value;
            break;
        case LCDCON3:
            lcdcon3_ = value & 1u;
            break;
        case LCDSADDR1:
            lcdsaddr1_ = value & 0x1FFFFFFFu;
            break;
        case LCDSADDR2:
            lcdsaddr2_ = value & 0x3FFFFFFFu;
            break;
        case LCDSADDR3:
            lcdsaddr3_ = value & 0xFFFFFu;
            break;
        case REDLUT:
            redlut_ = value;
            break;
        case GREENLUT:
            greenlut_ = value;
            break;
        case BLUELUT:
            bluelut_ = value & 0xFFFFu;
            break;
        case DITHMODE:
            dithmode_ = value;
            break;
        default:
            if (offset >= DP1_2 && offset <= DP6_7) {
                ditherPatterns_[(offset - DP1_2) / 4] = value;
                break;
            }
            logUnmapped(offset, true);
            return;
    }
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
    archive.field("frameStart", frameStart_);
    archive.field("frames", frames_);
}

}  // namespace emu::soc
