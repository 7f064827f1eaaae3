/*
 * Emulates a DMA channel that moves data lazily. tryStart() latches the initial registers into the
 * current ones, and scheduleNext() sets one clock event for the end, or for the next unit when
 * every unit interrupts. Register accesses and that event both call catchUp(), which works out
 * from the clock how many units are due and moves them in bulk or singly. Only onEvent() leads to
 * finish(), so a transfer stays busy until its event arrives, even if a register read has already
 * moved the last unit.
 */
#include "soc/zdma.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace emu::soc {

Zdma::Zdma(bus::Clock& clock, InterruptInputs& interrupts, MemoryPort& memory, unsigned index)
    : Zdma(clock, interrupts, memory, "ZD", index, index == 0 ? irq::ZDMA0 : irq::ZDMA1) {
    // The check runs after the delegated constructor has completed, so a bad index throws from a
    // fully built device, whose destructor then runs.
    if (index > 1) throw std::invalid_argument("no ZDMA" + std::to_string(index) + " (0 or 1)");
}

Zdma::Zdma(bus::Clock& clock, InterruptInputs& interrupts, MemoryPort& memory,
           std::string_view prefix, unsigned index, unsigned interruptSource)
    : Device(std::string(prefix) + "MA" + std::to_string(index), 0x20),
      clock_(clock),
      line_(interrupts, interruptSource),
      memory_(memory),
      event_(clock, std::string(this->name()) + " transfer", [this](bus::Cycles) { onEvent(); }) {
    // Every access first moves the units board time has reached.
    const auto read = [this](const std::uint32_t& reg) {
        // The reference is to the member itself, so the value is read after catchUp() has changed
        // it. These handlers also hold this, which ties them to the device's address.
        return [this, &reg] {
            catchUp();
            return reg;
        };
    };
    const auto write = [this](std::uint32_t& reg) {
        return [this, &reg](std::uint32_t value) {
            catchUp();
            reg = value;
        };
    };
    const std::string p(prefix);
    const std::string n = std::to_string(index);
    setRegisters({
        // CMD [1:0] acts (01 start, 10 pause, 11 cancel) and reads 0; STE [5:4] reads the
        // status. The request sources QDS [3:2] are not modelled.
        {.name = p + "CON" + n,
         .offset = ZDCON,
         .writable = QDS_MASK | CMD_MASK,
         .access = Access::Computed,
         .unimplemented = QDS_MASK,
         .read =
             [this] {
                 catchUp();
                 return zdcon_ | (status_ << STE_SHIFT);
             },
         .write =
             [this](std::uint32_t value) {
                 catchUp();
                 command(value);
             }},
        {.name = p + "ISRC" + n,
         .offset = ZDISRC,
         .writable = 0xFFFFFFFF,
         .read = read(isrc_),
         .write = write(isrc_)},
        // The OPT field [31:30] is not modelled.
        {.name = p + "IDES" + n,
         .offset = ZDIDES,
         .writable = 0xFFFFFFFF,
         .unimplemented = 0xC0000000,
         .read = read(ides_),
         .write = write(ides_)},
        {.name = p + "ICNT" + n,
         .offset = ZDICNT,
         .writable = 0xFFFFFFFF,
         .read = read(icnt_),
         .write =
             [this](std::uint32_t value) {
                 // A write during a transfer leaves the latched ccnt_ alone, so the per-unit
                 // interrupt choice stays. finish() reads icnt_, so the terminal interrupt and
                 // auto-reload follow the newest value.
                 catchUp();
                 icnt_ = value;
                 tryStart();
             }},
        {.name = p + "CSRC" + n, .offset = ZDCSRC, .access = Access::ReadOnly, .read = read(csrc_)},
        {.name = p + "CDES" + n, .offset = ZDCDES, .access = Access::ReadOnly, .read = read(cdes_)},
        {.name = p + "CCNT" + n, .offset = ZDCCNT, .access = Access::ReadOnly, .read = read(ccnt_)},
    });
    reset();
}

void Zdma::reset() {
    // An event left pending would reach onEvent() with 0 of 0 units done, and finish() would then
    // report terminal count on a reset channel.
    event_.cancel();
    zdcon_ = 0;
    status_ = STE_READY;
    isrc_ = ides_ = icnt_ = csrc_ = cdes_ = ccnt_ = 0;
    startRequested_ = running_ = paused_ = false;
    unitsTotal_ = unitsDone_ = unitsAtSegmentStart_ = 0;
}

unsigned Zdma::unitSize() const {
    switch ((csrc_ >> DATA_SIZE_SHIFT) & 3u) {
        case 0:
            return 1;
        case 1:
            return 2;
        default:
            return 4;
    }
}

// Only the 28 address bits move. Masking the sum keeps a carry or borrow out of the direction and
// size fields: 0x0FFFFFFF plus 1 becomes address 0 with the upper bits unchanged.
std::uint32_t Zdma::step(std::uint32_t reg, unsigned size) {
    const std::uint32_t direction = (reg >> DIRECTION_SHIFT) & 3u;
    std::uint32_t address = reg & ADDRESS_MASK;
    if (direction == DIRECTION_INCREMENT) address += size;
    if (direction == DIRECTION_DECREMENT) address -= size;
    return (reg & ~ADDRESS_MASK) | (address & ADDRESS_MASK);
}

std::uint32_t Zdma::advance(std::uint32_t reg, unsigned size, std::uint32_t units) {
    const std::uint32_t direction = (reg >> DIRECTION_SHIFT) & 3u;
    std::uint32_t address = reg & ADDRESS_MASK;
    if (direction == DIRECTION_INCREMENT) address += units * size;
    if (direction == DIRECTION_DECREMENT) address -= units * size;
    return (reg & ~ADDRESS_MASK) | (address & ADDRESS_MASK);
}

void Zdma::tryStart() {
    // A start command without EN stays pending in startRequested_, and the ZDICNT write that sets
    // EN picks it up.
    if (!startRequested_ || (icnt_ & ENABLE) == 0) return;
    startRequested_ = false;
    csrc_ = isrc_;
    cdes_ = ides_;
    ccnt_ = icnt_;
    if (((isrc_ >> DATA_SIZE_SHIFT) & 3u) == 3u) logOnce(ZDISRC, "reserved data size (as word)");
    if (((icnt_ >> TRANSFER_MODE_SHIFT) & 3u) == TRANSFER_MODE_ON_THE_FLY) {
        logOnce(ZDICNT, "on-the-fly mode not modelled (moved as unit transfers)");
    }
    if (((isrc_ >> DIRECTION_SHIFT) & 3u) == 0 || ((ides_ >> DIRECTION_SHIFT) & 3u) == 0) {
        logOnce(ZDISRC, "reserved address direction 00 (kept fixed)");
    }
    // unitSize() reads csrc_, so the latching above has to come first. A count of 10 bytes in
    // words gives 2 units. A count below one unit gives 0, and the event is then due at once.
    unitsTotal_ = (icnt_ & COUNT_MASK) / unitSize();
    unitsDone_ = 0;
    running_ = true;
    paused_ = false;
    status_ = STE_BUSY;
    resume();
}

void Zdma::resume() {
    // A new segment counts its units from now, so paused time moves nothing and a part of a unit
    // elapsed before the pause is dropped. With 2 units done and a resume at cycle 100, the third
    // is due at 104.
    unitsAtSegmentStart_ = unitsDone_;
    segmentStart_ = clock_.now();
    paused_ = false;
    scheduleNext();
}

void Zdma::scheduleNext() {
    const bool everyUnit = ((ccnt_ >> INTS_SHIFT) & 3u) == INTS_EVERY_UNIT;
    // For 8 units from cycle 1000 the event is due at 1032, or at 1004 when every unit interrupts.
    const std::uint32_t target = everyUnit ? std::min(unitsDone_ + 1, unitsTotal_) : unitsTotal_;
    const bus::Cycles due =
        segmentStart_ + bus::Cycles{target - unitsAtSegmentStart_} * CYCLES_PER_UNIT;
    event_.schedule(due);
}

void Zdma::catchUp() {
    if (!running_ || paused_) return;
    // Division rounds down, so 11 cycles into a segment only 2 units are due. The 64-bit minimum
    // below caps a long gap at the total before anything is narrowed.
    const bus::Cycles elapsed = (clock_.now() - segmentStart_) / CYCLES_PER_UNIT;
    const std::uint64_t due = std::min<std::uint64_t>(unitsTotal_, unitsAtSegmentStart_ + elapsed);
    // A single unit goes over the bus. A refused direct transfer has changed nothing, so the loop
    // below can start from the same state.
    if (due - unitsDone_ >= 2 && transferDirectly(static_cast<std::uint32_t>(due - unitsDone_))) {
        return;
    }
    while (unitsDone_ < due) transferUnit();
}

bool Zdma::transferDirectly(std::uint32_t units) {
    // Each unit has to raise its own interrupt, which only transferUnit() does.
    if (((ccnt_ >> INTS_SHIFT) & 3u) == INTS_EVERY_UNIT) return false;
    const unsigned size = unitSize();
    const std::uint32_t alignMask = ~(size - 1);
    // The bytes each side touches over the units, and where its first unit is in them.
    struct Side {
        std::uint8_t* host = nullptr;
        std::uint32_t first = 0;  // offset of the first unit in `host`
        std::int64_t stride = 0;
    };
    const auto side = [&](std::uint32_t reg, bool forWrite, Side& out) {
        // Alignment applies to the access only. The registers keep their low address bits and
        // advance from the unaligned value.
        const std::uint32_t address = reg & ADDRESS_MASK & alignMask;
        const std::uint32_t direction = (reg >> DIRECTION_SHIFT) & 3u;
        const std::uint64_t extent = std::uint64_t{units - 1} * size;
        std::uint64_t low = address;
        std::uint64_t length = size;
        if (direction == DIRECTION_INCREMENT) {
            // An area running past the end of the 28-bit space would wrap, which one contiguous
            // host block cannot show, so it is left to transferUnit(). The decrementing case
            // likewise refuses to go below 0.
            if (address + extent + size > std::uint64_t{ADDRESS_MASK} + 1) return false;
            length += extent;
            out.stride = size;
        } else if (direction == DIRECTION_DECREMENT) {
            if (address < extent) return false;
            // Going down, the block starts at the last unit. Four words from 0x100 have an extent
            // of 12, so low is 0xF4, length 16, first 12 and stride -4. A fixed address keeps a
            // length of one unit and a stride of 0.
            low = address - extent;
            length += extent;
            out.stride = -static_cast<std::int64_t>(size);
        }
        out.host = memory_.directMemory(static_cast<std::uint32_t>(low),
                                        static_cast<std::uint32_t>(length), forWrite);
        out.first = static_cast<std::uint32_t>(address - low);
        return out.host != nullptr;
    };
    Side from;
    Side to;
    // Both sides must be available before a byte is copied or a register changes.
    if (!side(csrc_, false, from) || !side(cdes_, true, to)) return false;
    // Unit by unit, so that overlapping areas come out as the sequential transfer leaves them.
    std::int64_t source = from.first;
    std::int64_t destination = to.first;
    for (std::uint32_t i = 0; i < units; ++i) {
        std::memcpy(to.host + destination, from.host + source, size);
        source += from.stride;
        destination += to.stride;
    }
    csrc_ = advance(csrc_, size, units);
    cdes_ = advance(cdes_, size, units);
    // Only the count field runs down, leaving the mode and interrupt bits that share the register.
    ccnt_ = (ccnt_ & ~COUNT_MASK) | (((ccnt_ & COUNT_MASK) - units * size) & COUNT_MASK);
    unitsDone_ += units;
    return true;
}

void Zdma::transferUnit() {
    const unsigned size = unitSize();
    const std::uint32_t alignMask = ~(size - 1);
    const std::uint32_t from = csrc_ & ADDRESS_MASK & alignMask;
    const std::uint32_t to = cdes_ & ADDRESS_MASK & alignMask;
    std::uint32_t value = 0;
    // An unanswered access is logged but does not stop the transfer: the write still follows a
    // failed read, and addresses and count move on.
    if (!memory_.masterRead(from, size, value)) logOnce(ZDCSRC, "read where nothing answers");
    if (!memory_.masterWrite(to, value, size)) logOnce(ZDCDES, "write where nothing answers");
    csrc_ = step(csrc_, size);
    cdes_ = step(cdes_, size);
    ccnt_ = (ccnt_ & ~COUNT_MASK) | (((ccnt_ & COUNT_MASK) - size) & COUNT_MASK);
    ++unitsDone_;
    if (((ccnt_ >> INTS_SHIFT) & 3u) == INTS_EVERY_UNIT) line_.pulse();
}

void Zdma::onEvent() {
    // The units have to be moved before the comparison, since the event itself carries no
    // progress.
    catchUp();
    if (unitsDone_ >= unitsTotal_) {
        finish();
    } else {
        scheduleNext();
    }
}

void Zdma::finish() {
    running_ = false;
    status_ = STE_TERMINAL_COUNT;
    // Clears the remainder too small for a unit, such as the 2 bytes left of 10 moved as words.
    ccnt_ &= ~COUNT_MASK;
    if (((icnt_ >> INTS_SHIFT) & 3u) == INTS_TERMINAL_COUNT) line_.pulse();
    if ((icnt_ & AUTO_RELOAD) != 0) {
        // The reload takes the normal start path, so it latches the initial registers afresh and
        // still needs EN in icnt_.
        startRequested_ = true;
        tryStart();
    } else {
        // With EN gone, another start command waits until ZDICNT is written with EN set.
        icnt_ &= ~ENABLE;
        ccnt_ &= ~ENABLE;
    }
}

void Zdma::command(std::uint32_t value) {
    zdcon_ = value & QDS_MASK;
    switch (value & CMD_MASK) {
        case CMD_START:
            // A start during an unpaused transfer is ignored. The ZDCON handler has called
            // catchUp() before any command, so a pause or cancel takes effect after the units
            // already due.
            if (running_ && paused_) {
                resume();
            } else if (!running_) {
                startRequested_ = true;
                tryStart();
            }
            break;
        case CMD_PAUSE:
            if (running_ && !paused_) {
                // The status still reads busy during a pause, and catchUp() does nothing until
                // resume().
                paused_ = true;
                event_.cancel();
            }
            break;
        case CMD_CANCEL:
            // The current registers keep showing where the transfer stopped. EN also stays set, so
            // a later start begins again from the initial registers.
            event_.cancel();
            running_ = paused_ = startRequested_ = false;
            status_ = STE_READY;
            break;
        default:
            break;
    }
}

void Zdma::state(StateArchive& archive) {
    archive.field("zdcon", zdcon_);
    archive.field("status", status_);
    archive.field("isrc", isrc_);
    archive.field("ides", ides_);
    archive.field("icnt", icnt_);
    archive.field("csrc", csrc_);
    archive.field("cdes", cdes_);
    archive.field("ccnt", ccnt_);
    archive.field("startRequested", startRequested_);
    archive.field("running", running_);
    archive.field("paused", paused_);
    archive.field("unitsTotal", unitsTotal_);
    archive.field("unitsDone", unitsDone_);
    archive.field("unitsAtSegmentStart", unitsAtSegmentStart_);
    // This is an absolute board time, so it only makes sense together with the clock state it was
    // saved with.
    archive.field("segmentStart", segmentStart_);
}

}  // namespace emu::soc
