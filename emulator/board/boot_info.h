// What the boot firmware (bootrom/bootrom.S) and the emulator agree on: the boot information
// block at 0x100 of the flash, and the kinds a default handler reports in r0 when it stops
// at `boot_handler_stop`.
#pragma once

#include <cstdint>
#include <string>

namespace emu::board::boot_info {

// The block's words, as offsets in the flash.
inline constexpr std::uint32_t kBase = 0x100;
inline constexpr std::uint32_t kMagic = 0x544F4F42;  // "BOOT", at kBase
inline constexpr std::uint32_t kMagicOffset = kBase + 0x00;
inline constexpr std::uint32_t kEntryMode = kBase + 0x08;       // patched by the emulator
inline constexpr std::uint32_t kEntryAddress = kBase + 0x0C;    // patched by the emulator
inline constexpr std::uint32_t kCallReturnTrap = kBase + 0x10;  // where called functions return
inline constexpr std::uint32_t kHandlerStop = kBase + 0x14;     // reached once a handler reported
inline constexpr std::uint32_t kMemconValues = kBase + 0x1C;    // the memory controller's table
inline constexpr std::uint32_t kEnd = kBase + 0x20;

// The handler-address table in SDRAM: slot n at kHandlerTable + 4 n. Slots 0..7 are the
// exceptions in vector order, slot 8 + s the interrupt source s.
inline constexpr std::uint32_t kHandlerTable = 0x0C7FFF00;
inline constexpr unsigned kFirstSourceSlot = 8;
// Report kinds beyond the slots.
inline constexpr unsigned kReturnFromEntry = 34;
inline constexpr unsigned kBadVector = 35;

// "data abort", "interrupt TIMER0", "return from the image's entry", ...
std::string kindName(unsigned kind);

}  // namespace emu::board::boot_info
