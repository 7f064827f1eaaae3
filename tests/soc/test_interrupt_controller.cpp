/*
 * Drives the interrupt controller through its registers and request inputs, and checks which
 * source it dispatches, when its IRQ and FIQ outputs change and what an acknowledge clears. The
 * fixture leaves the controller in vectored mode with everything masked, so the usual sequence is
 * to unmask, raise, fetch the vector and then write the source's bit to I_ISPC. The fetch puts a
 * source in service and the acknowledge ends that service, so the order of these two steps decides
 * what is dispatched next. Expected fetch results are ARM branch opcodes, one per source vector.
 */
#include <gtest/gtest.h>

#include <vector>

#include "soc/interrupt_controller.h"

namespace emu::soc {
namespace {

using IC = InterruptController;
constexpr std::uint32_t BIT(unsigned source) {
    return 1u << source;
}
// A source interrupts only when both its own mask bit and this one are clear.
constexpr std::uint32_t BIT_GLOBAL = 1u << 26;

class InterruptControllerTest : public ::testing::Test {
protected:
    InterruptControllerTest() {
        // Registered before the register writes below, so a line change caused by the set-up would
        // be recorded too. Tests that compare the whole list rely on the set-up causing none.
        intc.onIrqLine([this](bool asserted) { irqChanges.push_back(asserted); });
        // The system's initialisation: everything masked, priorities at their reset order,
        // every source an IRQ, pending requests cleared, vectored mode with IRQ enabled.
        intc.write(IC::INTMSK, 0xFFFFFFFF, 4);
        intc.write(IC::I_PMST, 0x1F1B, 4);
        intc.write(IC::I_PSLV, 0x1B1B1B1B, 4);
        intc.write(IC::INTMOD, 0, 4);
        intc.write(IC::I_ISPC, 0xFFFFFFFF, 4);
        intc.write(IC::INTCON, 1, 4);
    }
    // Clears BIT_GLOBAL together with the given bits, because either one left set would hold the
    // request back. Other mask bits keep their values, so a second call adds sources to the first.
    void unmask(std::uint32_t bits) {
        intc.write(IC::INTMSK, intc.read(IC::INTMSK, 4) & ~(bits | BIT_GLOBAL), 4);
    }
    std::optional<std::uint32_t> fetchIrqVector() { return intc.vectoredFetch(IC::IRQ_VECTOR); }
    // An ARM branch counts in words from its own address plus 8. Placed at the IRQ vector 0x18,
    // offset 0 therefore reaches 0x20; for vector 0x60 the offset is 0x40 >> 2 = 0x10, giving
    // 0xEA000010.
    static std::uint32_t branchTo(std::uint32_t vector) {
        return 0xEA000000u | ((vector - 0x20) >> 2);
    }

    bus::Clock clock;
    InterruptController intc{clock};
    std::vector<bool> irqChanges;
};

TEST_F(InterruptControllerTest, ResetStateHasEverySourceMaskedAndNonVectoredModeOff) {
    // The fixture's own controller has already been programmed, so reset values can only be read
    // from a new one.
    InterruptController fresh{clock};
    EXPECT_EQ(fresh.read(IC::INTCON, 4), 0x7u);
    EXPECT_EQ(fresh.read(IC::INTMSK, 4), 0x07FFFFFFu);
    EXPECT_EQ(fresh.read(IC::I_CSLV, 4), 0x1B1B1B1Bu);
    EXPECT_EQ(fresh.read(IC::I_CMST, 4), 0x1Bu);
    fresh.raise(irq::TIMER0);
    EXPECT_FALSE(fresh.irqLine());
    EXPECT_EQ(fresh.vectoredFetch(IC::IRQ_VECTOR), std::nullopt);
}

TEST_F(InterruptControllerTest, VectoredFetchGivesTheBranchToEachSourcesVector) {
    struct Case {
        unsigned source;
        std::uint32_t opcode;
    };
    const Case cases[] = {
        {irq::EINT0, 0xEA000000},  {irq::EINT1, 0xEA000001},  {irq::EINT4567, 0xEA000004},
        {irq::TICK, 0xEA000005},   {irq::ZDMA0, 0xEA000008},  {irq::WDT, 0xEA00000C},
        {irq::UERR01, 0xEA00000D}, {irq::TIMER0, 0xEA000010}, {irq::TIMER3, 0xEA000013},
        {irq::TIMER5, 0xEA000015}, {irq::URXD0, 0xEA000018},  {irq::SIO, 0xEA00001B},
        {irq::UTXD1, 0xEA00001D},  {irq::RTC, 0xEA000020},    {irq::ADC, 0xEA000028},
    };
    // Each pass ends with nothing pending, nothing in service and everything masked again, so the
    // next source is tested alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        unmask(BIT(c.source));
        intc.raise(c.source);
        EXPECT_TRUE(intc.irqLine());
        EXPECT_EQ(fetchIrqVector(), c.opcode);
        EXPECT_EQ(intc.read(IC::I_ISPR, 4), BIT(c.source));
        intc.write(IC::I_ISPC, BIT(c.source), 4);
        EXPECT_EQ(intc.read(IC::INTPND, 4), 0u);
        EXPECT_EQ(intc.read(IC::I_ISPR, 4), 0u);
        EXPECT_FALSE(intc.irqLine());
        intc.write(IC::INTMSK, 0xFFFFFFFF, 4);
    }
}

TEST_F(InterruptControllerTest, SimultaneousSourcesAreDispatchedInPriorityOrderOnePerAcknowledge) {
    unmask(BIT(irq::TIMER0) | BIT(irq::EINT1) | BIT(irq::URXD0) | BIT(irq::ADC));
    // Raised from lowest to highest priority, so dispatching in order of arrival would fail the
    // checks below.
    intc.raise(irq::ADC);
    intc.raise(irq::URXD0);
    intc.raise(irq::TIMER0);
    intc.raise(irq::EINT1);

    EXPECT_EQ(fetchIrqVector(), branchTo(0x24));  // EINT1 first
    // Lower sources wait for the acknowledge: the line drops while EINT1 is in service.
    EXPECT_FALSE(intc.irqLine());
    EXPECT_EQ(fetchIrqVector(), std::nullopt);
    intc.write(IC::I_ISPC, BIT(irq::EINT1), 4);
    EXPECT_TRUE(intc.irqLine());
    EXPECT_EQ(fetchIrqVector(), branchTo(0x60));  // TIMER0
    intc.write(IC::I_ISPC, BIT(irq::TIMER0), 4);
    EXPECT_EQ(fetchIrqVector(), branchTo(0x80));  // URXD0
    intc.write(IC::I_ISPC, BIT(irq::URXD0), 4);
    EXPECT_EQ(fetchIrqVector(), branchTo(0xC0));  // ADC last
    intc.write(IC::I_ISPC, BIT(irq::ADC), 4);
    EXPECT_EQ(fetchIrqVector(), std::nullopt);
    EXPECT_EQ(intc.read(IC::INTPND, 4), 0u);
}

TEST_F(InterruptControllerTest, HigherPrioritySourceNestsOverTheOneInService) {
    unmask(BIT(irq::TIMER0) | BIT(irq::EINT0));
    intc.raise(irq::TIMER0);
    ASSERT_EQ(fetchIrqVector(), branchTo(0x60));
    intc.raise(irq::EINT0);
    // TIMER0 is still unacknowledged here, yet the line rises again because EINT0 outranks it.
    EXPECT_TRUE(intc.irqLine());
    EXPECT_EQ(fetchIrqVector(), branchTo(0x20));
    EXPECT_EQ(intc.read(IC::I_ISPR, 4), BIT(irq::EINT0));
    intc.write(IC::I_ISPC, BIT(irq::EINT0), 4);
    // Acknowledging the nested source brings the interrupted one back into service. The line stays
    // low, since TIMER0 has already been dispatched and nothing else is pending.
    EXPECT_EQ(intc.read(IC::I_ISPR, 4), BIT(irq::TIMER0));
    EXPECT_FALSE(intc.irqLine());
}

TEST_F(InterruptControllerTest, MaskedSourcesLatchAndInterruptOnceUnmasked) {
    // Nothing is unmasked yet: the request is latched in INTPND even though it cannot reach the
    // line.
    intc.raise(irq::TIMER2);
    EXPECT_EQ(intc.read(IC::INTPND, 4), BIT(irq::TIMER2));
    EXPECT_FALSE(intc.irqLine());
    EXPECT_EQ(fetchIrqVector(), std::nullopt);

    // Unmasking the source alone is not enough while BIT_GLOBAL is set.
    intc.write(IC::INTMSK, 0xFFFFFFFF & ~BIT(irq::TIMER2), 4);
    EXPECT_FALSE(intc.irqLine());
    intc.write(IC::INTMSK, ~(BIT(irq::TIMER2) | BIT_GLOBAL), 4);
    EXPECT_TRUE(intc.irqLine());
    EXPECT_EQ(fetchIrqVector(), branchTo(0x68));
    // Setting BIT_GLOBAL again masks everything.
    intc.write(IC::I_ISPC, BIT(irq::TIMER2), 4);
    intc.raise(irq::TIMER2);
    intc.write(IC::INTMSK, ~BIT(irq::TIMER2), 4);
    EXPECT_FALSE(intc.irqLine());
    // The four changes are the unmasking, the fetch that put TIMER2 in service, the second raise
    // while still unmasked, and BIT_GLOBAL being set again.
    EXPECT_EQ(irqChanges, (std::vector<bool>{true, false, true, false}));
}

TEST_F(InterruptControllerTest, IspcClearsOnlyTheBitsWritten) {
    unmask(BIT(irq::TIMER0) | BIT(irq::TIMER1));
    intc.raise(irq::TIMER0);
    intc.raise(irq::TIMER1);
    // No vector was fetched, so this also shows that a request can be withdrawn before it is ever
    // dispatched.
    intc.write(IC::I_ISPC, BIT(irq::TIMER1), 4);
    EXPECT_EQ(intc.read(IC::INTPND, 4), BIT(irq::TIMER0));
    // INTPND itself cannot be written.
    intc.write(IC::INTPND, 0, 4);
    EXPECT_EQ(intc.read(IC::INTPND, 4), BIT(irq::TIMER0));
}

TEST_F(InterruptControllerTest, ProgrammedSlaveAndMasterRanksChangeTheOrder) {
    unmask(BIT(irq::EINT0) | BIT(irq::EINT3) | BIT(irq::URXD0));
    intc.raise(irq::EINT0);
    intc.raise(irq::EINT3);
    intc.raise(irq::URXD0);
    // Each byte holds four 2-bit ranks, first source in the top bits, and rank 0 wins. 0x1B is
    // ranks 0, 1, 2, 3; 0xE4 is 3, 2, 1, 0. The requests are already latched, so new ranks apply
    // to waiting sources as well.
    intc.write(IC::I_PSLV, 0xE41B1B1B, 4);  // group A reversed: EINT3 first
    EXPECT_EQ(fetchIrqVector(), branchTo(0x2C));
    intc.write(IC::I_ISPC, BIT(irq::EINT3), 4);
    // The low byte ranks the groups in the same way, so 0xE4 gives group D rank 0 and group A rank
    // 3. EINT0 now has to wait for URXD0.
    intc.write(IC::I_PMST, 0x1FE4, 4);  // masters reversed: group D (URXD0) first
    EXPECT_EQ(fetchIrqVector(), branchTo(0x80));
    intc.write(IC::I_ISPC, BIT(irq::URXD0), 4);
    EXPECT_EQ(fetchIrqVector(), branchTo(0x20));
}

TEST_F(InterruptControllerTest, RotatingSlaveGroupMovesTheServicedSourceToTheBottom) {
    // A set bit 9 keeps the order of group C fixed; clearing it turns rotation on for that group
    // alone.
    intc.write(IC::I_PMST, 0x1F1B & ~(1u << 9), 4);  // group C (timers) rotates
    unmask(BIT(irq::TIMER0) | BIT(irq::TIMER1));
    intc.raise(irq::TIMER0);
    intc.raise(irq::TIMER1);
    EXPECT_EQ(fetchIrqVector(), branchTo(0x60));
    // Order is now TIMER1, TIMER2, TIMER3, TIMER0: ranks 3, 0, 1, 2.
    EXPECT_EQ((intc.read(IC::I_CSLV, 4) >> 8) & 0xFF, 0xC6u);
    // Rotation changes only the current ranks in I_CSLV, and it has happened by the fetch, before
    // any acknowledge. The programmed ranks in I_PSLV stay as written.
    EXPECT_EQ(intc.read(IC::I_PSLV, 4), 0x1B1B1B1Bu);
    intc.write(IC::I_ISPC, BIT(irq::TIMER0), 4);
    intc.raise(irq::TIMER0);
    EXPECT_EQ(fetchIrqVector(), branchTo(0x64));  // TIMER1 now beats TIMER0
}

TEST_F(InterruptControllerTest, LevelRequestIsRelatchedUntilReleased) {
    unmask(BIT(irq::EINT0));
    intc.setLevel(irq::EINT0, true);
    ASSERT_EQ(fetchIrqVector(), branchTo(0x20));
    // The level is still held, so the acknowledge cannot leave the request cleared. Only after the
    // release below does the same write empty INTPND.
    intc.write(IC::I_ISPC, BIT(irq::EINT0), 4);
    EXPECT_EQ(intc.read(IC::INTPND, 4), BIT(irq::EINT0));
    intc.setLevel(irq::EINT0, false);
    intc.write(IC::I_ISPC, BIT(irq::EINT0), 4);
    EXPECT_EQ(intc.read(IC::INTPND, 4), 0u);
}

TEST_F(InterruptControllerTest, NonVectoredModeAndDisabledIrqAndFiq) {
    std::vector<bool> fiqChanges;
    intc.onFiqLine([&](bool asserted) { fiqChanges.push_back(asserted); });
    unmask(BIT(irq::TIMER4) | BIT(irq::UTXD0));
    intc.write(IC::INTCON, 0x5, 4);  // non-vectored, IRQ on, FIQ off
    intc.raise(irq::UTXD0);
    intc.raise(irq::TIMER4);
    EXPECT_TRUE(intc.irqLine());
    EXPECT_EQ(fetchIrqVector(), std::nullopt);
    // Without a vector fetch, I_ISPR shows the highest-priority pending source by itself, and the
    // acknowledge below moves it on to the next one.
    EXPECT_EQ(intc.read(IC::I_ISPR, 4), BIT(irq::TIMER4));
    intc.write(IC::I_ISPC, BIT(irq::TIMER4), 4);
    EXPECT_EQ(intc.read(IC::I_ISPR, 4), BIT(irq::UTXD0));
    intc.write(IC::I_ISPC, BIT(irq::UTXD0), 4);
    EXPECT_FALSE(intc.irqLine());

    intc.write(IC::INTCON, 0x7, 4);  // IRQ disabled at the controller
    intc.raise(irq::TIMER4);
    EXPECT_FALSE(intc.irqLine());

    // FIQ source: only nFIQ, and only with INTCON.F = 0.
    intc.write(IC::INTMOD, BIT(irq::UTXD0), 4);
    intc.raise(irq::UTXD0);
    EXPECT_TRUE(fiqChanges.empty());
    // Enabling FIQ lets the request latched earlier through, so the line rises without a new
    // raise.
    intc.write(IC::INTCON, 0x4, 4);
    EXPECT_EQ(fiqChanges, (std::vector<bool>{true}));
    EXPECT_EQ(intc.read(IC::F_ISPR, 4), BIT(irq::UTXD0));
    EXPECT_EQ(intc.vectoredFetch(IC::FIQ_VECTOR), std::nullopt);
    intc.write(IC::I_ISPC, BIT(irq::UTXD0), 4);  // I_ISPC does not touch FIQ sources
    EXPECT_TRUE(intc.fiqLine());
    intc.write(IC::F_ISPC, BIT(irq::UTXD0), 4);
    EXPECT_EQ(fiqChanges, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace emu::soc
