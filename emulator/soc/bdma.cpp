/*
 * Builds a BDMA as a Zdma with its own name prefix and interrupt source.
 */
#include "soc/bdma.h"

#include <stdexcept>
#include <string>

namespace emu::soc {

namespace {

// Runs while the base's arguments are evaluated, so a bad index throws before any Zdma exists.
unsigned checkedIndex(unsigned index) {
    if (index > 1) throw std::invalid_argument("no BDMA" + std::to_string(index) + " (0 or 1)");
    return index;
}

}  // namespace

Bdma::Bdma(bus::Clock& clock, InterruptInputs& interrupts, MemoryPort& memory, unsigned index)
    : Zdma(clock, interrupts, memory, "BD", checkedIndex(index),
           index == 0 ? irq::BDMA0 : irq::BDMA1) {}

}  // namespace emu::soc
