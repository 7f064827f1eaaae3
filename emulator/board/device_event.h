// One line of the board's device history (the runner's --events, the harness's events()).
#pragma once

#include <string>

namespace emu::board {

struct DeviceEvent {
    double time;         // board seconds
    std::string device;  // "segs", "leds", "lcd", "abort", "flash", "reset", "boot"
    std::string state;   // "0xc0", "1 0", "on", ...
};

}  // namespace emu::board
