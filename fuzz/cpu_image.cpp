// Fuzz target: any bytes as the program the board runs. The input is placed where images are
// entered (0x0C100000, SDRAM) and the boot firmware enters it in ARM state; whatever the code
// does (Thumb, exceptions, device registers, DMA, the watchdog, idle), the board runs a fixed
// stretch of board time and the host neither crashes nor hangs nor grows without bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "board/board.h"

namespace {

constexpr std::uint32_t kEntry = 0x0C100000;
constexpr std::size_t kMaxCode = 64 * 1024;
constexpr double kBoardSeconds = 0.002;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    emu::board::Board board;
    const std::size_t code = std::min(size, kMaxCode);
    std::copy(data, data + code, board.sdram().begin() + (kEntry - 0x0C000000));
    board.setEntryAddress(kEntry);
    // Stops for boot-handler reports and resets end one run; the next goes on from there.
    for (int run = 0; run < 32 && board.seconds() < kBoardSeconds; ++run)
        board.runUntilTime(kBoardSeconds);
    return 0;
}
