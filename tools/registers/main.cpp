// s3cev40-registers: writes the reference of the chip's device registers, as the emulator's
// register tables define them, in Markdown on standard output (docs/registers.md is its
// output; a test checks that the two agree).
#include <cstdio>
#include <exception>
#include <string>

#include "board/board.h"
#include "common/hex.h"
#include "soc/device.h"

namespace {

using Access = emu::soc::Device::Access;

const char* accessName(Access access) {
    switch (access) {
        case Access::Stored:
            return "read/write";
        case Access::Computed:
            return "write acts, read computed";
        case Access::ReadOnly:
            return "read-only";
        case Access::WriteOnly:
            return "write-only";
        case Access::WriteOneToClear:
            return "write 1 to clear";
    }
    return "?";
}

std::string mask(std::uint32_t value) {
    return value == 0 ? "-" : emu::hex(value);
}

std::string reference(const emu::board::Board& board) {
    std::string text =
        "# Device registers\n\n"
        "The chip's device registers as the emulator models them, generated from the device\n"
        "models' register tables by `s3cev40-registers` (do not edit: the test\n"
        "`docs_registers` fails when this file differs from what the tables give; regenerate\n"
        "it with `build/tools/s3cev40-registers > docs/registers.md`).\n\n"
        "- *Reset*: what a read gives after a reset (on a new board for the calendar).\n"
        "- *Writable*: the bits a write keeps (or acts on, for registers whose read is\n"
        "  computed).\n"
        "- *Not modelled*: bits the model keeps without giving them an effect; a write that\n"
        "  moves one away from its reset value is reported once in the diagnostics.\n"
        "- *Read*: `steady` reads have no side effect and hold between writes and events\n"
        "  (fast-forward relies on them); `acts` reads have a side effect (a debugger's\n"
        "  `monitor regs` shows them without it).\n\n"
        "Every register is a 32-bit word on the bus; *Bits* is how many the register has.\n";
    for (const emu::board::Board::MappedDevice& mapped : board.devices()) {
        const emu::soc::Device& device = *mapped.device;
        text += "\n## " + std::string(device.name()) + " (" + emu::hex(mapped.base) + ")\n\n";
        text += "| Register | Address | Bits | Reset | Writable | Access | Not modelled | Read |\n";
        text += "|---|---|---|---|---|---|---|---|\n";
        for (const emu::soc::Device::Register& reg : device.registers()) {
            const char* read = reg.peek ? "acts" : (reg.steady || reg.steadyRead) ? "steady" : "";
            text += "| " + reg.name + " | " + emu::hex(mapped.base + reg.offset) + " | " +
                    std::to_string(reg.width) + " | " + emu::hex(reg.reset) + " | " +
                    mask(reg.writable) + " | " + accessName(reg.access) + " | " +
                    mask(reg.unimplemented) + " | " + read + " |\n";
        }
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s > registers.md\n", argv[0]);
        return 2;
    }
    try {
        const emu::board::Board board;
        const std::string text = reference(board);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "s3cev40-registers: %s\n", error.what());
        return 1;
    }
}
