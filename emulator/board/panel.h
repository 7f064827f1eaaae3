// The board's LCD panel: 320x240 pixels of 16 grey levels, whatever the controller is
// programmed for.
#pragma once

#include <cstdint>
#include <vector>

namespace emu::board {

inline constexpr unsigned kPanelWidth = 320;
inline constexpr unsigned kPanelHeight = 240;

struct PanelFrame {
    unsigned width = kPanelWidth;
    unsigned height = kPanelHeight;
    std::vector<std::uint8_t> grey;  // row-major, 0 white .. 15 black
};

}  // namespace emu::board
