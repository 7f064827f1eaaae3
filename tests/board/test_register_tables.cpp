// The device models' register tables against the models themselves, through the board's
// bus: every register reads its reset value on a new board, and writing its writable mask
// (all ones, then zero) reads back as its access says.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "board/board.h"
#include "common/hex.h"
#include "soc/device.h"

namespace emu::board {
namespace {

using Access = soc::Device::Access;
using Register = soc::Device::Register;

// Every device's registers, each as "DEVICE NAME" for messages.
template <typename Check>
void forEveryRegister(Board& board, Check check) {
    for (const Board::MappedDevice& mapped : board.devices()) {
        for (const Register& reg : mapped.device->registers()) {
            // The trace lives until the end of this iteration, so a failed expectation inside
            // check is reported with the register it was visiting.
            SCOPED_TRACE(std::string(mapped.device->name()) + " " + reg.name + " at " +
                         hex(mapped.base + reg.offset));
            check(*mapped.device, reg, mapped.base + reg.offset);
        }
    }
}

// Goes through the board's memory as a four-byte access, where peek asks the device model
// directly. A refused read fails the test but does not stop it, so the caller still gets a value.
std::uint32_t busRead(Board& board, std::uint32_t address) {
    const cpu::BusResult result =
        board.memory().read(address, 4, cpu::AccessKind::NonSequential, false);
    EXPECT_TRUE(result.ok);
    return result.value;
}

void busWrite(Board& board, std::uint32_t address, std::uint32_t value) {
    EXPECT_TRUE(board.memory().write(address, value, 4, cpu::AccessKind::NonSequential).ok);
}

TEST(RegisterTables, EveryRegisterReadsItsResetValueOnANewBoard) {
    Board board;
    board.setDiagnostics([](std::string_view) {});
    unsigned registers = 0;
    forEveryRegister(board, [&](soc::Device& device, const Register& reg, std::uint32_t) {
        // A bus read would not do here: a write-only register reads as zero there, as the next
        // test checks. Comparing the hex strings makes a failure message show both values in hex.
        EXPECT_EQ(hex(device.peek(reg)), hex(reg.reset));
        ++registers;
    });
    // An empty table would pass the loop above without checking anything.
    EXPECT_GT(registers, 0u);
}

TEST(RegisterTables, WritableMasksReadBackAsTheAccessSays) {
    // One new board per device, so that one device's writes do not reach another's.
    const std::size_t devices = Board().devices().size();
    for (std::size_t index = 0; index < devices; ++index) {
        Board board;
        std::string diagnostics;
        board.setDiagnostics(
            [&](std::string_view line) { diagnostics += std::string(line) + "\n"; });
        // The index finds the same device on every new board only while devices() keeps a fixed
        // order.
        const Board::MappedDevice mapped = board.devices()[index];
        for (const Register& reg : mapped.device->registers()) {
            SCOPED_TRACE(std::string(mapped.device->name()) + " " + reg.name);
            const std::uint32_t address = mapped.base + reg.offset;
            // All ones show which bits can be set. Zero then shows that they can be cleared again
            // and that nothing of the first write sticks.
            for (const std::uint32_t written : {0xFFFFFFFFu, 0u}) {
                const std::uint32_t before = mapped.device->peek(reg);
                busWrite(board, address, written);
                const std::uint32_t after = mapped.device->peek(reg);
                switch (reg.access) {
                    case Access::Stored:
                        // Bits outside the mask must keep their reset value. With writable 0x1F
                        // and reset 0x100, writing all ones must give 0x11F and writing zero
                        // 0x100.
                        EXPECT_EQ(hex(after),
                                  hex((written & reg.writable) | (reg.reset & ~reg.writable)))
                            << "written " << hex(written);
                        EXPECT_EQ(hex(busRead(board, address)), hex(after));
                        break;
                    case Access::ReadOnly:
                        // Compared with the value just before the write, not with the reset value,
                        // since the device may have changed it for reasons of its own.
                        EXPECT_EQ(hex(after), hex(before)) << "written " << hex(written);
                        break;
                    case Access::WriteOnly:
                        EXPECT_EQ(busRead(board, address), 0u);
                        break;
                    case Access::WriteOneToClear:
                        // Each writable bit written as one must now be clear. In the zero pass the
                        // expression is zero whatever the register holds, so only the first pass
                        // tests anything.
                        EXPECT_EQ(after & written & reg.writable, 0u);
                        break;
                    case Access::Computed:  // the device's own state decides
                        break;
                }
            }
            // A bit listed as unimplemented is still stored, so it has to be inside the writable
            // mask.
            EXPECT_EQ(reg.unimplemented & ~reg.writable, 0u) << "unimplemented bits not writable";
        }
        // A write to a read-only register is reported, once.
        for (const Register& reg : mapped.device->registers()) {
            if (reg.access != Access::ReadOnly) continue;
            const std::string line = reg.name + " (ignored)";
            const auto first = diagnostics.find(line);
            EXPECT_NE(first, std::string::npos) << reg.name << " in\n" << diagnostics;
            // The register was written twice above, yet the line may occur only once. If it is
            // missing, first + 1 wraps to 0 and this search finds nothing either, so only the
            // check above fails.
            EXPECT_EQ(diagnostics.find(line, first + 1), std::string::npos) << diagnostics;
        }
    }
}

TEST(RegisterTables, NamesAreUniqueOnTheBoard) {
    Board board;
    std::map<std::string, std::string> owner;
    forEveryRegister(board, [&](soc::Device& device, const Register& reg, std::uint32_t) {
        // On a duplicate, emplace leaves the existing entry and returns an iterator to it, so the
        // message can name the device that had the name first.
        const auto [it, added] = owner.emplace(reg.name, std::string(device.name()));
        EXPECT_TRUE(added) << reg.name << " also in " << it->second;
    });
}

TEST(RegisterTables, UnimplementedBitsAreReportedOnceWhenWritten) {
    Board board;
    std::string diagnostics;
    board.setDiagnostics([&](std::string_view line) { diagnostics += std::string(line) + "\n"; });
    const std::uint32_t tcon = 0x01D50008;
    // Bit 4 is the 0x10 in the expected message. Writing it twice must still give one report.
    busWrite(board, tcon, 1u << 4);  // the dead zone
    busWrite(board, tcon, 1u << 4);
    busWrite(board, tcon, 0);
    const std::string line = "PWM timers +0x8: TCON bits 0x10 not modelled (stored only)";
    EXPECT_NE(diagnostics.find(line), std::string::npos) << diagnostics;
    // The first and last occurrence are at the same place only if there is just one; the check
    // above rules out none.
    EXPECT_EQ(diagnostics.find(line), diagnostics.rfind(line)) << diagnostics;
    EXPECT_EQ(busRead(board, tcon), 0u);
}

}  // namespace
}  // namespace emu::board
