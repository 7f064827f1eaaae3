// A program built outside the firmware tree on the BSP (examples/hello, built by the
// firmware_out_of_tree test into a scratch directory) runs unchanged on the emulated board:
// it brings the board up through the library and talks on the console.
#include <gtest/gtest.h>

#include <string>

#include "harness/harness.h"

namespace {

using emu::harness::Firmware;
using emu::harness::FirmwareOptions;

TEST(OutOfTreeProgram, RunsOnTheBoardAndGreetsOnTheConsole) {
    FirmwareOptions options;
    options.elf = S3CEV40_OUT_OF_TREE_IMAGE;
    Firmware firmware(options);

    ASSERT_TRUE(firmware.runUntilConsole("Hola desde mi programa\n", 10.0)) << "console so far:\n"
                                                                            << firmware.console();
    // The program was linked where the loader put it: it reports its own link symbols.
    const std::string expected = "Imagen de 0xc100000 a 0x";
    ASSERT_TRUE(firmware.runUntilConsole(expected, 1.0)) << firmware.console();
    EXPECT_EQ(firmware.symbol("main"), 0x0C100000u);
    EXPECT_EQ(firmware.symbol("_code_start"), 0x0C100000u);
    ASSERT_TRUE(firmware.runUntilConsole("\n", 1.0));
    // Its own segs_putchar(1) reached the latch: "1" in active-low segments is not blank.
    firmware.runFor(0.01);
    EXPECT_NE(firmware.segsLatch(), 0xFF);
}

}  // namespace
