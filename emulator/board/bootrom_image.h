// The boot firmware's flash image, embedded at build time from the cross-built bootrom.bin.
#pragma once

#include <cstdint>
#include <span>

namespace emu::board {

std::span<const std::uint8_t> bootromImage();

}  // namespace emu::board
