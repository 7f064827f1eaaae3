/*
 * Runs a serial exchange as one timed event rather than bit by bit. Setting the start bit latches
 * the outgoing byte and its bit order and schedules the completion; when that fires, the peer's
 * answer replaces SIODAT and an interrupt may be pulsed. Because both values are latched, later
 * register writes that start no new transfer change neither the byte sent nor how the answer is
 * decoded.
 */
#include "soc/sio.h"

namespace emu::soc {

namespace {

// Mirrors the bits: 0xB0 (10110000) becomes 0x0D (00001101). Applying it twice gives the original,
// so it serves both directions.
std::uint8_t reversed(std::uint8_t byte) {
    std::uint8_t out = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
        if ((byte & (1u << bit)) != 0) out = static_cast<std::uint8_t>(out | (0x80u >> bit));
    }
    return out;
}

}  // namespace

Sio::Sio(bus::Clock& clock, InterruptInputs& interrupts)
    : Device("SIO", 0x14),
      clock_(clock),
      line_(interrupts, irq::SIO),
      transfer_(clock, "SIO transfer", [this](bus::Cycles) {
          const std::uint8_t line = peer_ ? peer_(sent_) : std::uint8_t{0xFF};
          siodat_ = lsbFirst_ ? reversed(line) : line;
          // The mode is read on completion, not latched, so a change made during the transfer
          // decides whether the interrupt comes.
          if ((siocon_ & MODE_MASK) == MODE_INTERRUPT) line_.pulse();
      }) {
    setRegisters({
        // Writing START [3] begins a transfer; it reads back 0. The clock edge [5] is not
        // modelled.
        {.name = "SIOCON",
         .offset = SIOCON,
         .writable = 0xFF & ~START,
         .unimplemented = 1u << 5,
         .value = &siocon_,
         .write =
             [this](std::uint32_t value) {
                 if ((value & START) != 0) start();
             }},
        {.name = "SIODAT", .offset = SIODAT, .writable = 0xFF, .value = &siodat_},
        {.name = "SBRDR", .offset = SBRDR, .writable = 0xFFF, .value = &sbrdr_},
        {.name = "ITVCNT",
         .offset = ITVCNT,
         .writable = 0x3FF,
         .unimplemented = 0x3FF,
         .value = &itvcnt_},
        {.name = "DCNTZ", .offset = DCNTZ, .writable = 0x1, .unimplemented = 0x1, .value = &dcntz_},
    });
    reset();
}

void Sio::reset() {
    // A transfer still pending would otherwise overwrite the cleared SIODAT later.
    transfer_.cancel();
    siocon_ = 0;
    siodat_ = 0;
    sbrdr_ = 0;
    itvcnt_ = 0;
    dcntz_ = 0;
}

void Sio::start() {
    if ((siocon_ & EXTERNAL_CLOCK) != 0) logOnce(SIOCON, "external clock not modelled");
    if ((siocon_ & MODE_MASK) > MODE_INTERRUPT) logOnce(SIOCON, "DMA requests not modelled");
    // The byte as it goes on the line, MSB first; what comes back is read in the same order.
    const bool lsbFirst = (siocon_ & LSB_FIRST) != 0;
    const auto data = static_cast<std::uint8_t>(siodat_);
    const std::uint8_t sent =
        (siocon_ & TRANSMIT) != 0 ? (lsbFirst ? reversed(data) : data) : std::uint8_t{0xFF};
    sent_ = sent;
    lsbFirst_ = lsbFirst;
    // With SBRDR = 4 this is 8 x 2 x 5 = 80 cycles from now; a later SBRDR write does not move it.
    transfer_.schedule(clock_.now() + transferCycles());
}

void Sio::state(StateArchive& archive) {
    archive.field("sent", sent_);
    archive.field("lsbFirst", lsbFirst_);
    archive.field("siocon", siocon_);
    archive.field("siodat", siodat_);
    archive.field("sbrdr", sbrdr_);
    archive.field("itvcnt", itvcnt_);
    archive.field("dcntz", dcntz_);
}

}  // namespace emu::soc
