#include "soc/iis.h"

namespace emu::soc {

Iis::Iis(bus::Clock& clock)
    : Device("IIS", 0x14),
      clock_(clock),
      event_(clock, "IIS sample", [this](bus::Cycles) { moveSample(); }) {
    reset();
}

void Iis::reset() {
    event_.cancel();
    iiscon_ = IISCON_RESET & ~RIGHT_CHANNEL;
    iismod_ = 0;
    iispsr_ = 0;
    iisfcon_ = 0;
    transmit_.clear();
    receive_.clear();
    rightChannel_ = true;
}

bus::Cycles Iis::sampleCycles() const {
    const bus::Cycles divider =
        (iiscon_ & PRESCALER_ENABLE) != 0 ? ((iispsr_ >> 4) & 0xF) + bus::Cycles{1} : 1;
    const bus::Cycles frame = (iismod_ & FRAME_384) != 0 ? 384 : 256;
    return divider * frame / 2;
}

bool Iis::transmitting() const {
    return (iiscon_ & INTERFACE_ENABLE) != 0 && (iismod_ & MODE_TRANSMIT) != 0 &&
           (iisfcon_ & TX_FIFO_ENABLE) != 0;
}

bool Iis::receiving() const {
    return (iiscon_ & INTERFACE_ENABLE) != 0 && (iismod_ & MODE_RECEIVE) != 0 &&
           (iisfcon_ & RX_FIFO_ENABLE) != 0;
}

void Iis::schedule() {
    if ((transmitting() && !transmit_.empty()) || receiving()) {
        if (!event_.scheduled()) {
            event_.schedule(clock_.now() + sampleCycles());
        }
    } else {
        event_.cancel();
    }
}

void Iis::moveSample() {
    rightChannel_ = !rightChannel_;
    if (transmitting() && !transmit_.empty()) {
        const std::uint16_t sample = transmit_.front();
        transmit_.pop_front();
        if (sink_) sink_(sample);
    }
    if (receiving() && receive_.size() < kFifoDepth) receive_.push_back(source_ ? source_() : 0);
    schedule();
}

std::uint32_t Iis::readRegister(std::uint32_t offset) {
    switch (offset) {
        case IISCON:
            return (iiscon_ & 0x3F) | (rightChannel_ ? RIGHT_CHANNEL : 0u) |
                   (!transmit_.empty() ? TX_NOT_EMPTY : 0u) |
                   (receive_.size() < kFifoDepth ? RX_NOT_FULL : 0u);
        case IISMOD:
            return iismod_;
        case IISPSR:
            return iispsr_;
        case IISFCON:
            return (iisfcon_ & 0xF00) | (static_cast<std::uint32_t>(transmit_.size()) << 4) |
                   static_cast<std::uint32_t>(receive_.size());
        case IISFIF: {
            if (receive_.empty()) return 0;
            const std::uint16_t sample = receive_.front();
            receive_.pop_front();
            schedule();
            return sample;
        }
        default:
            logUnmapped(offset, false);
            return 0;
    }
}

void Iis::writeRegister(std::uint32_t offset, std::uint32_t value) {
    switch (offset) {
        case IISCON:
            iiscon_ = value & 0x3F;
            if ((value & 0x30) != 0) logOnce(offset, "DMA requests not modelled");
            break;
        case IISMOD:
            iismod_ = value & 0x1FF;
            break;
        case IISPSR:
            iispsr_ = value & 0xFF;
            break;
        case IISFCON:
            iisfcon_ = value & 0xF00;
            break;
        case IISFIF:
            if (transmit_.size() < kFifoDepth) {
                transmit_.push_back(static_cast<std::uint16_t>(value));
            } else {
                logOnce(offset, "write to a full transmit FIFO (dropped)");
            }
            break;
        default:
            logUnmapped(offset, true);
            return;
    }
    schedule();
}

void Iis::state(StateArchive& archive) {
    archive.field("iiscon", iiscon_);
    archive.field("iismod", iismod_);
    archive.field("iispsr", iispsr_);
    archive.field("iisfcon", iisfcon_);
    archive.sequence("transmit", transmit_);
    archive.sequence("receive", receive_);
    archive.field("rightChannel", rightChannel_);
}

}  // namespace emu::soc
