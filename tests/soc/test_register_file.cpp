/*
 * Exercises blocks of storage registers through sized reads and writes. Ready-made blocks are
 * checked for reset values, kept writes and the mask of defined bits, and a block built by hand
 * shows what happens at an offset that holds no register.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "soc/register_file.h"

namespace emu::soc {
namespace {

TEST(RegisterFileTest, ConfigurationBlocksKeepWritesAndResetToTheirResetValues) {
    auto syscfg = RegisterFile::systemConfiguration();
    EXPECT_EQ(syscfg.read(0x0, 4), 0x1u);
    syscfg.write(0x0, 0, 4);  // cache off, as the system's initialisation does
    EXPECT_EQ(syscfg.read(0x0, 4), 0u);
    syscfg.write(0x0, 0xFFFFFFFF, 4);
    EXPECT_EQ(syscfg.read(0x0, 4), 0x3Fu);  // only the defined bits
    syscfg.reset();
    EXPECT_EQ(syscfg.read(0x0, 4), 0x1u);

    auto sbuscon = RegisterFile::busPriority();
    sbuscon.write(0x0, 0x8000001B, 4);
    EXPECT_EQ(sbuscon.read(0x0, 4), 0x8000001Bu);
    EXPECT_EQ(RegisterFile::memoryController().read(0x1C, 4), 0x18008u);  // BANKCON6
}

TEST(RegisterFileTest, UnknownOffsetsReadZeroAndAreLoggedOnce) {
    std::vector<std::string> messages;
    // The only register sits at offset 0 and starts at 0x5, so accesses to 0x8 hit none.
    RegisterFile block("IIC", 0x10, {{0x0, 0x5, "IICCON"}});
    block.setLogger([&](std::string_view m) { messages.emplace_back(m); });
    EXPECT_EQ(block.read(0x8, 4), 0u);
    EXPECT_EQ(block.read(0x8, 4), 0u);
    block.write(0x8, 1, 4);
    // The repeated read adds no message, but the write to the same offset does: reads and writes
    // are remembered separately.
    EXPECT_EQ(messages.size(), 2u);  // one read, one write
    EXPECT_NE(messages[0].find("IIC +0x8"), std::string::npos);
    EXPECT_EQ(block.read(0x1, 1), 0u);  // byte lane of IICCON
    EXPECT_EQ(block.read(0x0, 1), 0x5u);
}

}  // namespace
}  // namespace emu::soc
