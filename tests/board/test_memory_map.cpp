// The memory map: what answers where, aborts and their log, read-only flash, watches and
// the fast path around them, the vectored-fetch hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "bus/memory_map.h"
#include "harness/harness.h"

using emu::bus::MemoryMap;
using emu::harness::Firmware;
using emu::harness::HarnessError;

namespace {

// A device of 16 bytes whose behaviour is easy to predict: reads answer 0x100 plus the offset, and
// writes are only noted down. Offsets count from the device's base, so a test can see whether an
// access reached it and where.
class Scratch final : public emu::bus::RegisterBlock {
public:
    std::string_view name() const override { return "SCRATCH"; }
    std::uint32_t span() const override { return 0x10; }
    std::uint32_t read(std::uint32_t offset, unsigned) override { return 0x100 + offset; }
    void write(std::uint32_t offset, std::uint32_t value, unsigned) override {
        written.push_back({offset, value});
    }
    // The notes of earlier writes are kept over a reset.
    void reset() override {}
    std::vector<std::pair<std::uint32_t, std::uint32_t>> written;
};

// Looks for an event whose device and state text both match exactly, at whatever time it happened.
bool hasEvent(const Firmware& fw, const std::string& device, const std::string& state) {
    for (const auto& event : fw.events()) {
        if (event.device == device && event.state == state) return true;
    }
    return false;
}

}  // namespace

TEST(MemoryMap, RefusesWhatNothingAnswersAndReportsTheInstruction) {
    // The ROM is filled with 0x5A, so a write that got through would be seen.
    std::vector<std::uint8_t> ram(0x100), rom(0x100, 0x5A);
    MemoryMap map;
    Scratch scratch;
    // The pair gives the wait states for a non-sequential and for a sequential access, in that
    // order, as the first two reads below show.
    map.addMemory("RAM", 0x1000, ram, true, {2, 1});
    map.addMemory("ROM", 0x0, rom, false, {4, 4});
    map.addDevice(0x2000, scratch, {1, 1}, MemoryMap::DeviceAccess::WriteOnly);
    // A fixed value takes the place of a processor, so the log entries can be checked for it.
    map.setPcSource([] { return 0xC0FFEE00u; });
    std::vector<MemoryMap::Unanswered> log;
    map.onUnanswered([&](const MemoryMap::Unanswered& access) { log.push_back(access); });
    std::vector<std::uint32_t> ignored;
    map.onIgnoredWrite([&](std::uint32_t address, std::uint32_t) { ignored.push_back(address); });
    using emu::cpu::AccessKind;

    EXPECT_EQ(map.read(0x1010, 4, AccessKind::NonSequential, false).waitStates, 2u);
    EXPECT_EQ(map.read(0x1010, 4, AccessKind::Sequential, false).waitStates, 1u);
    EXPECT_FALSE(map.read(0x3000, 4, AccessKind::NonSequential, false).ok);
    // The RAM ends before 0x1100, and four bytes from 0x10FE reach up to 0x1102. A start address
    // inside the memory is not enough.
    EXPECT_FALSE(map.read(0x10FE, 4, AccessKind::NonSequential, false).ok)
        << "an access running past the end";
    EXPECT_FALSE(map.write(0x3000, 1, 1, AccessKind::NonSequential).ok);
    EXPECT_FALSE(map.read(0x3000, 4, AccessKind::NonSequential, true).ok);
    EXPECT_FALSE(map.read(0x2000, 1, AccessKind::NonSequential, false).ok) << "write-only device";
    EXPECT_TRUE(map.write(0x2004, 9, 1, AccessKind::NonSequential).ok);
    // The refused accesses are logged in order: the read at 0x3000, the one past the end, the
    // write, the fetch and the read of the write-only device. The write to 0x2004 was answered and
    // is not among them.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].type, emu::bus::AccessType::Read);
    EXPECT_EQ(log[0].address, 0x3000u);
    EXPECT_EQ(log[0].pc, 0xC0FFEE00u);
    EXPECT_EQ(log[2].type, emu::bus::AccessType::Write);
    EXPECT_EQ(log[3].type, emu::bus::AccessType::Fetch);
    EXPECT_EQ(log[3].pc, 0x3000u) << "a fetch reports its own address";
    EXPECT_EQ(scratch.written.size(), 1u);

    // Flash: writes are accepted, dropped and reported.
    EXPECT_TRUE(map.write(0x10, 0x12345678, 4, AccessKind::NonSequential).ok);
    EXPECT_EQ(rom[0x10], 0x5A);
    EXPECT_EQ(ignored, std::vector<std::uint32_t>{0x10});

    Scratch other;
    // 0x1080 lies inside the RAM, which ends before 0x1100. Two things answering one address are
    // refused when the second is added.
    EXPECT_THROW(map.addDevice(0x1080, other, {}), emu::bus::MemoryMapError);
}

TEST(MemoryMap, FastPathStaysOutOfWatchedRangesAndTheInterruptVectors) {
    std::vector<std::uint8_t> ram(0x1000), rom(0x100);
    MemoryMap map;
    map.addMemory("RAM", 0x1000, ram, true, {});
    map.addMemory("ROM", 0x0, rom, false, {});
    EXPECT_EQ(map.fastRegion(0x1800).size, 0x1000u);
    // Flash can be read on the fast path but not written, as a direct write would change it and
    // skip the report of an ignored write.
    EXPECT_FALSE(map.fastRegion(0x10).writable);

    // The number changes when the regions do, so code that keeps a region can tell that it has to
    // ask again. With an old region its writes would go past the new watch.
    const std::uint64_t before = map.fastRegionsGeneration();
    std::vector<std::uint32_t> pcs;
    const int id = map.watchWrites(
        0x1400, 0x1408,
        [&](std::uint32_t, unsigned, std::uint32_t, std::uint32_t pc) { pcs.push_back(pc); });
    EXPECT_NE(map.fastRegionsGeneration(), before);
    // A null host pointer means that the access has to take the slow path, where the watches are
    // called.
    EXPECT_EQ(map.fastRegion(0x1404).host, nullptr);
    // The end of a watched range is not part of it. The watch therefore cuts the RAM into 0x1000
    // to 0x1400, which is 0x400 bytes, and 0x1408 to 0x2000.
    const auto below = map.fastRegion(0x1100);
    EXPECT_EQ(below.base, 0x1000u);
    EXPECT_EQ(below.size, 0x400u);
    const auto above = map.fastRegion(0x1500);
    EXPECT_EQ(above.base, 0x1408u);
    EXPECT_EQ(above.base + above.size, 0x2000u);

    // No program counter source was set on this map, so the watch reports 0 for the processor's
    // write.
    map.write(0x1404, 1, 4, emu::cpu::AccessKind::NonSequential);
    std::uint32_t value = 0;
    // Accesses by a bus master other than the processor also reach the watch, but have no
    // instruction and carry kMasterPc instead. The read after it adds no entry, since only writes
    // are watched.
    map.masterWrite(0x1402, 7, 2);
    map.masterRead(0x1402, 2, value);
    EXPECT_EQ(pcs, (std::vector<std::uint32_t>{0, emu::bus::kMasterPc}));
    map.removeWatch(id);
    EXPECT_EQ(map.fastRegion(0x1404).size, 0x1000u);

    // The hook is asked only about instruction fetches from 0x18 up to but not including 0x20.
    // Where it returns nothing, as for 0x1C, the fetch gets what is in memory.
    map.setFetchInterceptor(0x18, 0x20, [](std::uint32_t address) -> std::optional<std::uint32_t> {
        if (address == 0x18) return 0xEA000010;
        return std::nullopt;
    });
    EXPECT_EQ(map.fastRegion(0x18).host, nullptr);
    // The range is cut out of the ROM in the same way as a watch: the fast path ends at 0x18 and
    // begins again at 0x20.
    EXPECT_EQ(map.fastRegion(0x20).base, 0x20u);
    EXPECT_EQ(map.fastRegion(0x04).size, 0x18u);
    EXPECT_EQ(map.read(0x18, 4, emu::cpu::AccessKind::NonSequential, true).value, 0xEA000010u);
    EXPECT_EQ(map.read(0x18, 4, emu::cpu::AccessKind::NonSequential, false).value, 0u)
        << "data reads see memory";
    EXPECT_EQ(map.read(0x1C, 4, emu::cpu::AccessKind::NonSequential, true).value, 0u);
}

TEST(BoardMemory, AbortsAreLoggedWithAddressAndInstruction) {
    Firmware fw({.elf = Firmware::testImage("bootcheck")});
    fw.boot();
    // With record_handler in both words the two aborts return to their callers. Without a handler
    // the boot firmware's default one is entered and call() throws.
    fw.write32(0x0C7FFF10, fw.symbol("record_handler"));
    fw.write32(0x0C7FFF0C, fw.symbol("record_handler"));
    fw.call("trigger_dabort");
    fw.call("trigger_pabort");
    char dataAbort[64];
    // The state text holds the kind of access, the address and the instruction, with eight digits
    // each. The instruction's address comes from the symbol, so it stays right when the image is
    // built again.
    std::snprintf(dataAbort, sizeof dataAbort, "read 0x0a000000 0x%08x",
                  fw.symbol("dabort_instruction"));
    EXPECT_TRUE(hasEvent(fw, "abort", dataAbort));
    EXPECT_TRUE(hasEvent(fw, "abort", "fetch 0x0a000000 0x0a000000"));
}

TEST(BoardMemory, DebugAccessesReachMemoryAndRegistersButNotEmptySpace) {
    Firmware fw({.elf = Firmware::testImage("bootcheck")});
    fw.boot();
    fw.write32(0x0C200000, 0x11223344);
    // The word is stored lowest byte first, so the half-word two bytes on holds the upper half,
    // 0x1122, and the first byte is 0x44.
    EXPECT_EQ(fw.read16(0x0C200002), 0x1122u);
    EXPECT_EQ(fw.read8(0x0C200000), 0x44u);
    EXPECT_EQ(fw.read32(0x01E0000C), 0x07FFFFFFu) << "INTMSK at its reset value";
    EXPECT_EQ(fw.read32(0x01C80004), 0x700u) << "the memory controller answers";
    EXPECT_EQ(fw.read32(0x00000100), 0x544F4F42u) << "the boot firmware's information block";
    // A debug access to an address where nothing answers throws and does not return a made-up
    // value.
    EXPECT_THROW(fw.read32(0x02000000), HarnessError);
    EXPECT_THROW(fw.write32(0x0D000000, 1), HarnessError);
    EXPECT_THROW(fw.read8(emu::board::SevenSegment::kAddress), HarnessError)
        << "the latch is write-only";
    const std::vector<std::uint8_t> bytes{'h', 'i', 0, 'x'};
    fw.writeBytes(0x0C300000, bytes);
    EXPECT_EQ(fw.readBytes(0x0C300000, 4), bytes);
    // The string ends at the zero byte, so the x behind it is left out although readBytes returned
    // it.
    EXPECT_EQ(fw.readString(0x0C300000), "hi");
}

TEST(BoardMemory, SyscfgOnTheBoardKeepsOnlyItsDefinedBits) {
    Firmware fw({.elf = Firmware::testImage("bootcheck")});
    fw.boot();
    EXPECT_EQ(fw.read32(0x01C00000), 0x1u) << "SYSCFG at its reset value";
    fw.write32(0x01C00000, 0xFFFFFFFF);
    EXPECT_EQ(fw.read32(0x01C00000), 0x3Fu);
    fw.write32(0x01C00004, 0xFFFFFFFF);
    EXPECT_EQ(fw.read32(0x01C00004), 0xFFFFFFFFu) << "NCACHBE0 keeps every bit";
}

TEST(BoardMemory, WatchesSeeTheCpusAccessesWithTheirInstruction) {
    Firmware fw({.elf = Firmware::testImage("bootcheck")});
    fw.boot();
    fw.write32(0x0C7FFF08, fw.symbol("record_handler"));
    const std::uint32_t count = fw.symbol("rec_count");
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;  // value, pc
    std::vector<std::uint32_t> readPcs;
    // The callbacks hold references to the two vectors, so these have to stay alive as long as the
    // watches can be called.
    fw.watchWrites(count, count + 4,
                   [&](std::uint32_t, unsigned size, std::uint32_t value, std::uint32_t pc) {
                       EXPECT_EQ(size, 4u);
                       writes.push_back({value, pc});
                   });
    const int reads = fw.watchReads(
        count, count + 4,
        [&](std::uint32_t, unsigned, std::uint32_t, std::uint32_t pc) { readPcs.push_back(pc); });
    fw.call("trigger_swi");
    // One SWI makes the handler read its counter once and write it back once, so each watch has to
    // be called exactly once.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].first, 1u);
    const std::uint32_t handler = fw.symbol("record_handler");
    // The store comes after the handler's first instruction, hence greater and not equal. The
    // upper bound is loose on purpose, so small changes to the handler do not break the test.
    EXPECT_GT(writes[0].second, handler);
    EXPECT_LT(writes[0].second, handler + 0x100);
    EXPECT_EQ(readPcs.size(), 1u);
    fw.removeWatch(reads);
    fw.call("trigger_swi");
    // The write watch goes on counting after the read watch is removed, so a removal takes away
    // only the watch whose number was given.
    EXPECT_EQ(writes.size(), 2u);
    EXPECT_EQ(readPcs.size(), 1u);
}
