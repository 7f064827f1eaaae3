// What the system, timer, console and seven-segment tests share: the bring-up test image
// (tests/firmware/images/bringup), which prints "LISTO\n" once its start-up has run.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "harness/harness.h"

namespace bringup_test {

inline constexpr const char* kReady = "LISTO\n";

inline emu::harness::FirmwareOptions imageOptions(
    emu::harness::EntryMode mode = emu::harness::EntryMode::Svc) {
    emu::harness::FirmwareOptions options;
    options.elf = S3CEV40_FIRMWARE_DIR "/firmware-tests/bringup/bringup/bringup.elf";
    options.entryMode = mode;
    return options;
}

// The image started in supervisor mode and run until it is ready: from power-on once per
// test run, from that start-up's snapshot for the other tests (harness.h, startAfter).
class BringupImage : public testing::Test {
protected:
    BringupImage() : fw_(imageOptions()) {}
    void SetUp() override {
        emu::harness::startAfter("bringup-ready", fw_, [](emu::harness::Firmware& fw) {
            if (!fw.runUntilConsole(kReady, 10.0))
                throw emu::harness::HarnessError("no LISTO from the start-up: " + fw.console());
        });
    }

    emu::harness::Firmware fw_;
};

}  // namespace bringup_test
