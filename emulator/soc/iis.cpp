/*
 * Moves 16-bit samples between two FIFOs and the attached sink and source at the rate the
 * registers set. Register writes and FIFO accesses call schedule(), which keeps one event on the
 * clock while there is something to move. The event runs moveSample(), which moves up to one
 * sample each way and calls schedule() again.
 */
#include "soc/iis.h"

namespace emu::soc {

Iis::Iis(bus::Clock& clock)
    : Device("IIS", 0x14),
      clock_(clock),
      event_(clock, "IIS sample", [this](bus::Cycles) { moveSample(); }) {
    // Every write may start or stop the sample moves.
    const auto moves = [this](std::uint32_t) { schedule(); };
    setRegisters({
        // [8] the channel under way, [7] transmit FIFO not empty, [6] receive FIFO not full.
        // Not modelled: the idle commands [3:2] and DMA requests [5:4].
        {.name = "IISCON",
         .offset = IISCON,
         .reset = IISCON_RESET | RX_NOT_FULL,
         .writable = 0x3F,
         .access = Access::Computed,
         .unimplemented = 0x3C,
         .value = &iiscon_,
         .read =
             [this] {
                 return (iiscon_ & 0x3F) | (rightChannel_ ? RIGHT_CHANNEL : 0u) |
                        (!transmit_.empty() ? TX_NOT_EMPTY : 0u) |
                        (receive_.size() < kFifoDepth ? RX_NOT_FULL : 0u);
             },
         .write = moves},
        {.name = "IISMOD", .offset = IISMOD, .writable = 0x1FF, .value = &iismod_, .write = moves},
        // Prescaler B [3:0] is not modelled.
        {.name = "IISPSR",
         .offset = IISPSR,
         .writable = 0xFF,
         .unimplemented = 0x0F,
         .value = &iispsr_,
         .write = moves},
        // [7:4] and [3:0] read the transmit and receive counts; DMA [11:10] is not modelled.
        {.name = "IISFCON",
         .offset = IISFCON,
         .writable = 0xF00,
         .access = Access::Computed,
         .unimplemented = 0xC00,
         .value = &iisfcon_,
         .read =
             [this] {
                 // With 3 samples waiting to go out and 2 received, the low byte reads 0x32.
                 return (iisfcon_ & 0xF00) | (static_cast<std::uint32_t>(transmit_.size()) << 4) |
                        static_cast<std::uint32_t>(receive_.size());
             },
         .write = moves},
        // A write goes into the transmit FIFO, a read takes from the receive FIFO.
        {.name = "IISFIF",
         .offset = IISFIF,
         .width = 16,
         .writable = 0xFFFF,
         .access = Access::Computed,
         .read = [this]() -> std::uint32_t {
             // Reading removes the sample, so peek below returns the front without popping it. An
             // empty FIFO gives 0 either way.
             if (receive_.empty()) return 0;
             const std::uint16_t sample = receive_.front();
             receive_.pop_front();
             schedule();
             return sample;
         },
         .write =
             [this](std::uint32_t value) {
                 if (transmit_.size() < kFifoDepth) {
                     transmit_.push_back(static_cast<std::uint16_t>(value));
                 } else {
                     logOnce(IISFIF, "write to a full transmit FIFO (dropped)");
                 }
                 schedule();
             },
         .peek = [this]() -> std::uint32_t { return receive_.empty() ? 0 : receive_.front(); }},
    });
    reset();
}

void Iis::reset() {
    event_.cancel();
    // The channel bit lives in rightChannel_ and is merged in on reads.
    iiscon_ = IISCON_RESET & ~RIGHT_CHANNEL;
    iismod_ = 0;
    iispsr_ = 0;
    iisfcon_ = 0;
    transmit_.clear();
    receive_.clear();
    // moveSample() flips the flag first, so starting at right makes the first sample a left one.
    rightChannel_ = true;
}

// One sample is half a frame. With the prescaler enabled, iispsr_ = 0x30 and 256 cycles per frame,
// the divider is 3 + 1 = 4 and a sample takes 4 * 256 / 2 = 512 cycles.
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
    // Transmitting needs a waiting sample, but receiving keeps the event going even with a full
    // FIFO, so the channel flag goes on alternating.
    if ((transmitting() && !transmit_.empty()) || receiving()) {
        // A pending event keeps its time: a FIFO write in mid-sample does not postpone it, and new
        // rate settings apply from the next sample.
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
    // While the FIFO is full the source is not asked for a sample; with no source attached, zeros
    // are received.
    if (receiving() && receive_.size() < kFifoDepth) receive_.push_back(source_ ? source_() : 0);
    schedule();
}

// The event is not among these fields, and restoring does not call schedule().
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
