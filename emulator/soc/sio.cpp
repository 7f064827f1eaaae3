#include "soc/sio.h"

namespace emu::soc {

namespace {

std::uint8_t reversed(std::uint8_t byte) {
    std::uint8_t out = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
        if ((byte & (1u << bit)) != 0) out = static_cast<std::uint8_t>(out | (0x80u >> bit));
    }
    return out;
}

}  // namespace

Sio::Sio(bus::Clock& clock, InterruptController& interrupts)
    : Device("SIO", 0x14),
      clock_(clock),
      interrupts_(interrupts),
      transfer_(clock, "SIO transfer", [this](bus::Cycles) {
          const std::uint8_t line = peer_ ? peer_(sent_) : std::uint8_t{0xFF};
          siodat_ = lsbFirst_ ? reversed(line) : line;
          if ((siocon_ & MODE_MASK) == MODE_INTERRUPT) interrupts_.raise(irq::SIO);
      }) {
    reset();
}

void Sio::reset() {
    transfer_.cancel();
    siocon_ = 0;
    siodat_ = 0;
    sbrdr_ = 0;
    itvcnt_ = 0;
    dcntz_ = 0;
}

std::uint32_t Sio::readRegister(std::uint32_t offset) {
    switch (offset) {
        case SIOCON:
            return siocon_;
        case SIODAT:
            return siodat_;
        case SBRDR:
            return sbrdr_;
        case ITVCNT:
            return itvcnt_;
        case DCNTZ:
            return dcntz_;
        default:
            logUnmapped(offset, false);
            return 0;
    }
}

void Sio::writeRegister(std::uint32_t offset, std::uint32_t value) {
    switch (offset) {
        case SIOCON: {
            siocon_ = value & 0xF7;
            if ((value & START) == 0) break;
            if ((siocon_ & EXTERNAL_CLOCK) != 0) logOnce(offset, "external clock not modelled");
            if ((siocon_ & MODE_MASK) > MODE_INTERRUPT)
                logOnce(offset, "DMA requests not modelled");
            // The byte as it goes on the line, MSB first; what comes back is read in the
            // same order.
            const bool lsbFirst = (siocon_ & LSB_FIRST) != 0;
            const auto data = static_cast<std::uint8_t>(siodat_);
            const std::uint8_t sent =
                (siocon_ & TRANSMIT) != 0 ? (lsbFirst ? reversed(data) : data) : std::uint8_t{0xFF};
            sent_ = sent;
            lsbFirst_ = lsbFirst;
            transfer_.schedule(clock_.now() + transferCycles());
            break;
        }
        case SIODAT:
            siodat_ = value & 0xFF;
            break;
        case SBRDR:
            sbrdr_ = value & 0xFFF;
            break;
        case ITVCNT:
            itvcnt_ = value & 0x3FF;
            break;
        case DCNTZ:
            dcntz_ = value & 0x1;
            break;
        default:
            logUnmapped(offset, true);
            break;
    }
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
