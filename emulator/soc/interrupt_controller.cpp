/*
 * Latches interrupt requests as pending bits, picks the source to serve by configurable priority
 * and drives the nIRQ and nFIQ lines. Requests from devices and writes to the registers end in
 * update(), which works out both lines afresh and tells the listeners of a change. Serving a
 * source, by the vector fetch or by a read of I_ISPR, puts it on the in-service stack and may
 * rotate the current ranks. The order and position tables are derived from those ranks, so
 * recomputeOrder() must follow each change of them and come before update(), which searches the
 * tables.
 */
#include "soc/interrupt_controller.h"

#include <algorithm>
#include <limits>

namespace emu::soc {

const char* irq::name(unsigned source) {
    // Indexed by source number, so the entries must keep the order of the irq constants. A list
    // that is too short still compiles and leaves null pointers at the end.
    static constexpr std::array<const char*, irq::SOURCE_COUNT> kNames{
        "ADC",    "RTC",    "UTXD1",  "UTXD0",    "SIO",    "IIC",    "URXD1", "URXD0", "TIMER5",
        "TIMER4", "TIMER3", "TIMER2", "TIMER1",   "TIMER0", "UERR01", "WDT",   "BDMA1", "BDMA0",
        "ZDMA1",  "ZDMA0",  "TICK",   "EINT4567", "EINT3",  "EINT2",  "EINT1", "EINT0"};
    return source < kNames.size() ? kNames[source] : "?";
}

namespace {

constexpr unsigned GROUP_COUNT = 4;
constexpr unsigned PROGRAMMABLE_MEMBERS = 4;

// The index of a source in programmable is its member number, which selects its 2-bit rank field.
struct SlaveGroup {
    std::array<unsigned, PROGRAMMABLE_MEMBERS> programmable;
    std::array<unsigned, 2> fixed;  // always below the programmable members
};

// The row number is the group number used by slaveShift() and by the master ranks. The order
// inside a row decides between equal ranks.
constexpr std::array<SlaveGroup, GROUP_COUNT> GROUPS = {{
    {{irq::EINT0, irq::EINT1, irq::EINT2, irq::EINT3}, {irq::EINT4567, irq::TICK}},
    {{irq::ZDMA0, irq::ZDMA1, irq::BDMA0, irq::BDMA1}, {irq::WDT, irq::UERR01}},
    {{irq::TIMER0, irq::TIMER1, irq::TIMER2, irq::TIMER3}, {irq::TIMER4, irq::TIMER5}},
    {{irq::URXD0, irq::URXD1, irq::IIC, irq::SIO}, {irq::UTXD0, irq::UTXD1}},
}};

// Below every group.
constexpr std::array<unsigned, 2> LOWEST = {irq::RTC, irq::ADC};

// Rank field of member `member` (0..3) inside a byte of 2-bit ranks, first member highest.
unsigned rankIn(std::uint32_t ranks, unsigned member) {
    // With ranks 0x1B (00 01 10 11), member 0 is shifted by 6 and has rank 0, member 3 by 0 and
    // has rank 3.
    return (ranks >> (6 - 2 * member)) & 3u;
}

// The members 0..3 ordered by rank, ties by member number.
std::array<unsigned, 4> orderByRank(std::uint32_t ranks) {
    std::array<unsigned, 4> members = {0, 1, 2, 3};
    // Programs may write equal ranks, so the sort has to be stable: a ranks byte of 0x00 must give
    // 0, 1, 2, 3.
    std::stable_sort(members.begin(), members.end(), [ranks](unsigned a, unsigned b) {
        return rankIn(ranks, a) < rankIn(ranks, b);
    });
    return members;
}

// Ranks byte for members listed in priority order.
std::uint32_t ranksFromOrder(const std::array<unsigned, 4>& members) {
    std::uint32_t ranks = 0;
    // The inverse of orderByRank(): the order 1, 2, 3, 0 puts rank 3 in bits 7..6, 0 in 5..4, 1 in
    // 3..2 and 2 in 1..0, which is 0xC6.
    for (unsigned rank = 0; rank < 4; ++rank) ranks |= rank << (6 - 2 * members[rank]);
    return ranks;
}

// Moves `member` to the bottom of a ranks byte.
std::uint32_t rotateToBottom(std::uint32_t ranks, unsigned member) {
    // The members behind the moved one each go up a place: 0x1B with member 0 becomes the order 1,
    // 2, 3, 0, or 0xC6. Ranks that were equal come out distinct. The member must be 0..3, since it
    // + 1 would otherwise pass the end.
    auto members = orderByRank(ranks);
    auto it = std::find(members.begin(), members.end(), member);
    std::rotate(it, it + 1, members.end());
    return ranksFromOrder(members);
}

// Bit position of the group's ranks byte, 24 for group 0 down to 0 for group 3; a larger group
// would wrap the unsigned subtraction.
unsigned slaveShift(unsigned group) {
    return 24 - 8 * group;
}

}  // namespace

InterruptController::InterruptController(bus::Clock& clock)
    : Device("interrupt controller", 0x40), clock_(clock) {
    // Every write may change nIRQ / nFIQ.
    const auto lines = [this](std::uint32_t) { update(); };
    setRegisters({
        {.name = "INTCON",
         .offset = INTCON,
         .reset = INTCON_RESET,
         .writable = INTCON_F | INTCON_I | INTCON_V,
         .value = &intcon_,
         .write = lines},
        {.name = "INTPND", .offset = INTPND, .access = Access::ReadOnly, .value = &pending_},
        {.name = "INTMOD",
         .offset = INTMOD,
         .writable = SOURCE_MASK,
         .value = &mode_,
         .write = lines},
        // Keeps every bit written (the firmware writes 0xFFFFFFFF and reads it back).
        {.name = "INTMSK",
         .offset = INTMSK,
         .reset = INTMSK_RESET,
         .writable = 0xFFFFFFFF,
         .value = &mask_,
         .write = lines},
        // Writing the priorities sets the current ranks too.
        {.name = "I_PSLV",
         .offset = I_PSLV,
         .reset = I_PSLV_RESET,
         .writable = 0xFFFFFFFF,
         .value = &pslv_,
         .write =
             [this](std::uint32_t value) {
                 // Rotation changes only the current ranks, so a write also discards whatever
                 // order rotation had reached.
                 cslv_ = value;
                 recomputeOrder();
                 update();
             }},
        {.name = "I_PMST",
         .offset = I_PMST,
         .reset = I_PMST_RESET,
         .writable = 0x1FFF,
         .value = &pmst_,
         .write =
             [this](std::uint32_t value) {
                 // Only the rank fields are current state; service() reads the fixed / rotate bits
                 // from pmst_.
                 cmst_ = value & PMST_RANKS_MASK;
                 recomputeOrder();
                 update();
             }},
        {.name = "I_CSLV",
         .offset = I_CSLV,
         .reset = I_PSLV_RESET,
         .access = Access::ReadOnly,
         .value = &cslv_},
        {.name = "I_CMST",
         .offset = I_CMST,
         .reset = I_PMST_RESET & PMST_RANKS_MASK,
         .access = Access::ReadOnly,
         .value = &cmst_},
        // In non-vectored mode, a read with nothing in service services the highest
        // candidate.
        {.name = "I_ISPR",
         .offset = I_ISPR,
         .access = Access::ReadOnly,
         .read =
             [this] {
                 // With a source already in service the read only reports it, so repeated reads in
                 // one handler do not take further sources. The limit SOURCE_COUNT lets the search
                 // run over the whole order.
                 if ((intcon_ & INTCON_V) != 0 && inService_.empty()) {
                     if (const auto source = highest(irqCandidates(), irq::SOURCE_COUNT)) {
                         service(*source);
                         update();
                     }
                 }
                 return inServiceBits();
             },
         .peek = [this] { return inServiceBits(); }},
        {.name = "I_ISPC",
         .offset = I_ISPC,
         .writable = SOURCE_MASK,
         .access = Access::WriteOnly,
         .write =
             [this](std::uint32_t value) {
                 // Bits of sources steered to FIQ are ignored here. A source leaves the stack at
                 // whatever depth it stands, so a nested handler may finish an outer source first.
                 // update() then latches again the sources whose level is still active.
                 const std::uint32_t cleared = value & SOURCE_MASK & ~mode_;
                 pending_ &= ~cleared;
                 std::erase_if(inService_, [cleared](unsigned s) { return (cleared >> s) & 1u; });
                 update();
             }},
        {.name = "F_ISPR",
         .offset = F_ISPR,
         .access = Access::ReadOnly,
         .read =
             [this] {
                 // INTCON_F has no part in this value: it holds back nFIQ, but a program can still
                 // poll the pending sources here.
                 return (mask_ & GLOBAL_MASK) != 0 ? 0u : pending_ & ~mask_ & mode_ & SOURCE_MASK;
             }},
        {.name = "F_ISPC",
         .offset = F_ISPC,
         .writable = SOURCE_MASK,
         .access = Access::WriteOnly,
         .write =
             [this](std::uint32_t value) {
                 // The counterpart of I_ISPC for sources steered to FIQ. The in-service stack is
                 // left alone, as sources enter it only while steered to IRQ.
                 pending_ &= ~(value & SOURCE_MASK & mode_);
                 update();
             }},
    });
    // Also fills the order and position tables, which start out as zeros and would name source 0
    // everywhere.
    reset();
}

void InterruptController::reset() {
    intcon_ = INTCON_RESET;
    pending_ = 0;
    // Active levels are forgotten too: a device that still holds its line has to call setLevel()
    // again to be seen.
    levels_ = 0;
    mode_ = 0;
    mask_ = INTMSK_RESET;
    pslv_ = cslv_ = I_PSLV_RESET;
    pmst_ = I_PMST_RESET;
    cmst_ = I_PMST_RESET & PMST_RANKS_MASK;
    inService_.clear();
    recomputeOrder();
    // irqLine_ and fiqLine_ are not cleared above, so that a line asserted before the reset is
    // reported to its listener as falling.
    update();
}

// The six sources of a group take consecutive words from a multiple of 0x20, with two words left
// free after them, and RTC and ADC stand apart. The address therefore does not follow from the
// source number by one formula.
std::uint32_t InterruptController::vectorAddress(unsigned source) {
    switch (source) {
        case irq::EINT0:
            return 0x20;
        case irq::EINT1:
            return 0x24;
        case irq::EINT2:
            return 0x28;
        case irq::EINT3:
            return 0x2C;
        case irq::EINT4567:
            return 0x30;
        case irq::TICK:
            return 0x34;
        case irq::ZDMA0:
            return 0x40;
        case irq::ZDMA1:
            return 0x44;
        case irq::BDMA0:
            return 0x48;
        case irq::BDMA1:
            return 0x4C;
        case irq::WDT:
            return 0x50;
        case irq::UERR01:
            return 0x54;
        case irq::TIMER0:
            return 0x60;
        case irq::TIMER1:
            return 0x64;
        case irq::TIMER2:
            return 0x68;
        case irq::TIMER3:
            return 0x6C;
        case irq::TIMER4:
            return 0x70;
        case irq::TIMER5:
            return 0x74;
        case irq::URXD0:
            return 0x80;
        case irq::URXD1:
            return 0x84;
        case irq::IIC:
            return 0x88;
        case irq::SIO:
            return 0x8C;
        case irq::UTXD0:
            return 0x90;
        case irq::UTXD1:
            return 0x94;
        case irq::RTC:
            return 0xA0;
        case irq::ADC:
            return 0xC0;
        default:
            return IRQ_VECTOR;
    }
}

void InterruptController::raise(unsigned source) {
    // Keeps stray bits out of pending_, where bit 26 and up belong to no source, and keeps the
    // shift below 32.
    if (source >= irq::SOURCE_COUNT) {
        logOnce(source, "raise of a source number beyond 25 (ignored)");
        return;
    }
    // Latched even while masked, so the request comes through once the mask opens. A second pulse
    // before the clear merges with the first.
    pending_ |= 1u << source;
    update();
}

void InterruptController::setLevel(unsigned source, bool active) {
    if (source >= irq::SOURCE_COUNT) {
        logOnce(source, "level request of a source number beyond 25 (ignored)");
        return;
    }
    const std::uint32_t bit = 1u << source;
    if (active) {
        levels_ |= bit;
        pending_ |= bit;
    } else {
        // Only the level goes: the pending bit stays latched until a program clears it through
        // I_ISPC or F_ISPC.
        levels_ &= ~bit;
    }
    update();
}

std::uint32_t InterruptController::inServiceBits() const {
    return inService_.empty() ? 0u : 1u << inService_.back();
}

// The INTCON bits are not looked at here; callers test them for themselves.
std::uint32_t InterruptController::irqCandidates() const {
    if ((mask_ & GLOBAL_MASK) != 0) return 0;
    return pending_ & ~mask_ & ~mode_ & SOURCE_MASK;
}

// The limit `above` is exclusive and smaller positions rank higher: SOURCE_COUNT admits every
// source, 0 none.
std::optional<unsigned> InterruptController::highest(std::uint32_t candidates,
                                                     unsigned above) const {
    for (unsigned index = 0; index < above && index < order_.size(); ++index) {
        if ((candidates >> order_[index]) & 1u) return order_[index];
    }
    return std::nullopt;
}

// Only sources before this position may interrupt the running handler. In the reset order TIMER0
// stands at 12, so while it is in service just the sources of the first two groups get through. An
// empty stack gives SOURCE_COUNT, which holds nobody back.
unsigned InterruptController::inServicePosition() const {
    return inService_.empty() ? irq::SOURCE_COUNT : position_[inService_.back()];
}

// Fills exactly 26 places: four groups of 4 + 2, then the last two. In the reset order EINT0 is at
// 0, EINT4567 at 4, ZDMA0 at 6, TIMER0 at 12, RTC at 24 and ADC at 25.
void InterruptController::recomputeOrder() {
    unsigned index = 0;
    const auto groups = orderByRank(cmst_);
    for (unsigned group : groups) {
        const std::uint32_t ranks = (cslv_ >> slaveShift(group)) & 0xFFu;
        for (unsigned member : orderByRank(ranks)) {
            order_[index++] = GROUPS[group].programmable[member];
        }
        for (unsigned source : GROUPS[group].fixed) order_[index++] = source;
    }
    for (unsigned source : LOWEST) order_[index++] = source;
    for (unsigned i = 0; i < order_.size(); ++i) position_[order_[i]] = i;
}

// Marks the source in service and rotates the ranks. Its pending bit stays set until the program
// writes I_ISPC. At most one group holds the source; RTC and ADC are in none and rotate nothing.
void InterruptController::service(unsigned source) {
    inService_.push_back(source);
    for (unsigned group = 0; group < GROUP_COUNT; ++group) {
        const auto& members = GROUPS[group];
        const bool inFixed =
            std::find(members.fixed.begin(), members.fixed.end(), source) != members.fixed.end();
        const auto it = std::find(members.programmable.begin(), members.programmable.end(), source);
        const bool inProgrammable = it != members.programmable.end();
        if (!inFixed && !inProgrammable) continue;
        // The bits run opposite to the group numbers: group 0 is bit 11, group 3 bit 8.
        const bool slaveFixed = (pmst_ >> (PMST_FIXED_SHIFT + 3 - group)) & 1u;
        if (inProgrammable && !slaveFixed) {
            const auto member = static_cast<unsigned>(it - members.programmable.begin());
            const unsigned shift = slaveShift(group);
            const std::uint32_t ranks = rotateToBottom((cslv_ >> shift) & 0xFFu, member);
            // Replaces only this group's byte. pslv_ keeps the value the program wrote.
            cslv_ = (cslv_ & ~(0xFFu << shift)) | (ranks << shift);
        }
        // The master rotates by its own bit, also when the group's members are fixed or the source
        // is one of its two fixed members.
        if ((pmst_ & PMST_M) == 0) cmst_ = rotateToBottom(cmst_, group);
    }
    recomputeOrder();
}

std::optional<std::uint32_t> InterruptController::vectoredFetch(std::uint32_t address) {
    if (address != IRQ_VECTOR) return std::nullopt;
    // INTCON bits are active low, so both must be 0: vectored mode and IRQ enabled. Otherwise the
    // fetch gets no replacement opcode.
    if ((intcon_ & (INTCON_V | INTCON_I)) != 0) return std::nullopt;
    const auto source = highest(irqCandidates(), inServicePosition());
    if (!source) return std::nullopt;
    service(*source);
    // The source is still pending but does not outrank itself, so nIRQ falls here unless another
    // candidate stands above it.
    update();
    // TIMER0 has its entry at 0x60, so the offset is (0x60 - 0x20) >> 2 = 0x10 and the opcode
    // 0xEA000010.
    return branchFromIrqVector(vectorAddress(*source));
}

void InterruptController::update() {
    // Must come before the candidates are computed: it undoes a clear of a source whose level is
    // still active.
    pending_ |= levels_;
    const std::uint32_t candidates = irqCandidates();
    bool irq = false;
    if ((intcon_ & INTCON_I) == 0) {
        if ((intcon_ & INTCON_V) != 0) {
            // Non-vectored: every candidate holds nIRQ; the handler's read of I_ISPR
            // picks the source.
            irq = candidates != 0;
        } else {
            irq = highest(candidates, inServicePosition()).has_value();
        }
    }
    // FIQ has no priorities and no nesting: one pending, unmasked source steered to it is enough.
    bool fiq = false;
    if ((intcon_ & INTCON_F) == 0 && (mask_ & GLOBAL_MASK) == 0) {
        fiq = (pending_ & ~mask_ & mode_ & SOURCE_MASK) != 0;
    }
    // The new state is stored before the call, so a listener that asks irqLine() or causes another
    // update() sees the current value.
    if (irq != irqLine_) {
        irqLine_ = irq;
        if (irqListener_) irqListener_(irq);
    }
    if (fiq != fiqLine_) {
        fiqLine_ = fiq;
        if (fiqListener_) fiqListener_(fiq);
    }
}

// The derived tables and line states are saved as well, so a restore needs neither
// recomputeOrder() nor update(), and the listeners are not called.
void InterruptController::state(StateArchive& archive) {
    archive.field("intcon", intcon_);
    archive.field("pending", pending_);
    archive.field("levels", levels_);
    archive.field("mode", mode_);
    archive.field("mask", mask_);
    archive.field("pslv", pslv_);
    archive.field("pmst", pmst_);
    archive.field("cslv", cslv_);
    archive.field("cmst", cmst_);
    archive.sequence("inService", inService_);
    archive.field("order", order_);
    archive.field("position", position_);
    archive.field("irqLine", irqLine_);
    archive.field("fiqLine", fiqLine_);
}

}  // namespace emu::soc
