// The board's hardware put together: the ARM7TDMI core, the S3C44B0X's device models, the
// flash with the boot firmware, the SDRAM, the board's own devices (seven-segment latch,
// keypad, push-buttons, LEDs) and the memory map that places them, all on one clock, with
// the wires between them (interrupt lines, idle mode, the vectored IRQ fetch, the keypad's
// and buttons' pins). What the board does with them (inputs, outputs, running) is the other
// parts' business (board.h).
//
// Memory map (wait states per access, non-sequential/sequential):
//   0x00000000-0x001FFFFF  flash, boot firmware, read-only      4/4
//   0x01C00000-0x01FFFFFF  chip registers (blocks as decoded)   1/1
//   0x02140000             seven-segment latch, write-only byte 3/3
//   0x06000000-0x0600001F  keypad rows, read-only bytes         3/3
//   0x0C000000-0x0C7FFFFF  SDRAM                                3/1
// Everything else is not answered: the CPU takes an abort (the outputs record it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "board/entry_mode.h"
#include "board/keypad.h"
#include "board/leds.h"
#include "board/push_buttons.h"
#include "board/seven_segment.h"
#include "bus/clock.h"
#include "bus/memory_map.h"
#include "common/state_archive.h"
#include "cpu/arm7tdmi.h"

namespace emu::soc {
class Device;
class InterruptController;
class ClockPower;
class Watchdog;
class Gpio;
class PwmTimers;
class Uart;
class Zdma;
class Rtc;
class Iic;
class Sio;
class Bdma;
class Iis;
class Adc;
class LcdController;
class RegisterFile;
}  // namespace emu::soc

namespace emu::board {

class Assembly {
public:
    static constexpr std::uint32_t kFlashBase = 0x00000000;
    static constexpr std::uint32_t kFlashSize = 2u << 20;
    static constexpr std::uint32_t kSdramBase = 0x0C000000;
    static constexpr std::uint32_t kSdramSize = 8u << 20;
    static constexpr std::uint32_t kCrystalHz = 8'000'000;
    static constexpr std::uint32_t kMemoryControllerBase = 0x01C80000;  // BWSCON .. MRSRB7

    // `badSdramCell`: for tests of loading tools only, a bad SDRAM cell at this address whose
    // bit 0 reads back inverted (for the CPU, DMA and the debugger alike).
    Assembly(EntryMode entryMode, std::optional<std::uint32_t> badSdramCell, bool fastForward,
             bool jit);
    ~Assembly();
    Assembly(const Assembly&) = delete;
    Assembly& operator=(const Assembly&) = delete;

    cpu::Arm7tdmi& cpu() { return *cpu_; }
    const cpu::Arm7tdmi& cpu() const { return *cpu_; }
    bus::Clock& clock() { return clock_; }
    const bus::Clock& clock() const { return clock_; }
    bus::MemoryMap& memory() { return memory_; }
    soc::InterruptController& interrupts() { return *interrupts_; }
    soc::ClockPower& clockPower() { return *clockPower_; }
    soc::Watchdog& watchdog() { return *watchdog_; }
    soc::Gpio& gpio() { return *gpio_; }
    soc::Uart& uart0() { return *uart0_; }
    soc::Uart& uart1() { return *uart1_; }
    soc::Rtc& rtc() { return *rtc_; }
    soc::Iic& iic() { return *iic_; }
    soc::Sio& sio() { return *sio_; }
    soc::Iis& iis() { return *iis_; }
    soc::Adc& adc() { return *adc_; }
    soc::LcdController& lcd() { return *lcd_; }
    const soc::LcdController& lcd() const { return *lcd_; }
    SevenSegment& segs() { return segs_; }
    const SevenSegment& segs() const { return segs_; }
    Keypad& keypad() { return keypad_; }
    PushButtons& buttons() { return buttons_; }
    Leds& leds() { return leds_; }
    const Leds& leds() const { return leds_; }
    std::vector<std::uint8_t>& sdram() { return sdram_; }
    // Every chip device model, in the order the snapshot lists them.
    const std::vector<soc::Device*>& devices() const { return devices_; }
    // Every chip device model with the address its registers start at, in address order
    // (what debuggers and the register reference reach the devices through).
    struct MappedDevice {
        std::uint32_t base;
        soc::Device* device;
    };
    const std::vector<MappedDevice>& mappedDevices() const { return mappedDevices_; }

    // Called after every write to the LCD controller's registers (the display switch).
    void onLcdWrite(std::function<void()> listener) { lcdWritten_ = std::move(listener); }

    // --- the boot firmware's information block ---
    void setEntryMode(EntryMode mode);
    void setEntryAddress(std::uint32_t address);
    std::uint32_t entryAddress() const;
    std::uint32_t callReturnTrap() const { return callReturnTrap_; }
    std::uint32_t bootHandlerStop() const { return bootHandlerStop_; }
    // The boot firmware's memory-controller values, in register order from
    // kMemoryControllerBase (BWSCON, BANKCON0-7, REFRESH, BANKSIZE, MRSRB6, MRSRB7).
    std::vector<std::uint32_t> memoryControllerValues() const;

    // Power-on reset of the chip: every register block at its reset value, the CPU at the
    // reset vector, and the pins the board's devices drive given back to the chip. Memory
    // and the board's latch keep their contents.
    void resetChip();

    // The CPU and every chip device; the board's own devices, flash and SDRAM (the board
    // part of a snapshot, which goes on with the other parts' fields).
    void chipState(StateArchive& archive);
    void boardState(StateArchive& archive);

private:
    class MasterPort;
    class ObservedBlock;

    void mapDevices(std::optional<std::uint32_t> badSdramCell);
    void wire();

    std::vector<std::uint8_t> flash_;
    std::vector<std::uint8_t> sdram_;
    bus::Clock clock_;
    bus::MemoryMap memory_;
    std::unique_ptr<cpu::Arm7tdmi> cpu_;
    std::unique_ptr<MasterPort> masterPort_;
    std::unique_ptr<soc::InterruptController> interrupts_;
    std::unique_ptr<soc::ClockPower> clockPower_;
    std::unique_ptr<soc::Watchdog> watchdog_;
    std::unique_ptr<soc::Gpio> gpio_;
    std::unique_ptr<soc::PwmTimers> timers_;
    std::unique_ptr<soc::Uart> uart0_;
    std::unique_ptr<soc::Uart> uart1_;
    std::unique_ptr<soc::Rtc> rtc_;
    std::unique_ptr<soc::Iic> iic_;
    std::unique_ptr<soc::Sio> sio_;
    std::unique_ptr<soc::Bdma> bdma0_;
    std::unique_ptr<soc::Bdma> bdma1_;
    std::unique_ptr<soc::Iis> iis_;
    std::unique_ptr<soc::Adc> adc_;
    std::unique_ptr<soc::Zdma> zdma0_;
    std::unique_ptr<soc::Zdma> zdma1_;
    std::unique_ptr<soc::LcdController> lcd_;
    std::unique_ptr<ObservedBlock> lcdObserved_;
    std::function<void()> lcdWritten_;
    std::vector<std::unique_ptr<soc::RegisterFile>> registerFiles_;
    std::vector<bus::RegisterBlock*> chipBlocks_;  // everything a chip reset resets
    std::vector<soc::Device*> devices_;
    std::vector<MappedDevice> mappedDevices_;
    SevenSegment segs_;
    Keypad keypad_;
    PushButtons buttons_;
    Leds leds_;
    std::unique_ptr<bus::RegisterBlock> badCell_;

    std::uint32_t callReturnTrap_ = 0;
    std::uint32_t bootHandlerStop_ = 0;
    std::uint32_t memconValues_ = 0;  // address of the boot firmware's table
};

}  // namespace emu::board
