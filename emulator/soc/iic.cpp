#include "soc/iic.h"

#include <algorithm>

namespace emu::soc {

Iic::Iic(bus::Clock& clock, InterruptInputs& interrupts)
    : Device("IIC", 0x10),
      clock_(clock),
      line_(interrupts, irq::IIC),
      transfer_(clock, "IIC transfer", [this](bus::Cycles) { finish(next_); }) {
    setRegisters({
        // The pending flag [4] is set by the controller and only cleared by a write.
        {.name = "IICCON",
         .offset = IICCON,
         .writable = 0xFF,
         .access = Access::Computed,
         .read = [this] { return iiccon_; },
         .write = [this](std::uint32_t value) { writeControl(value); }},
        // [5] reads busy and writes START / STOP; [0] reads the last acknowledge bit.
        {.name = "IICSTAT",
         .offset = IICSTAT,
         .writable = 0xF0,
         .access = Access::Computed,
         .read = [this] { return (iicstat_ & ~BUSY) | (busy_ ? BUSY : 0u); },
         .write = [this](std::uint32_t value) { writeStatus(value); }},
        // The slave address only matters in the slave modes.
        {.name = "IICADD",
         .offset = IICADD,
         .writable = 0xFF,
         .unimplemented = 0xFF,
         .value = &iicadd_},
        {.name = "IICDS", .offset = IICDS, .writable = 0xFF, .value = &iicds_},
    });
    reset();
}

void Iic::reset() {
    transfer_.cancel();
    if (addressed_ != nullptr) addressed_->stop();
    addressed_ = nullptr;
    iiccon_ = 0;
    iicstat_ = 0;
    iicadd_ = 0;
    iicds_ = 0;
    busy_ = false;
    stopRequested_ = false;
    restartRequested_ = false;
}

void Iic::detach(IicSlave& slave) {
    if (addressed_ == &slave) addressed_ = nullptr;
    slaves_.erase(std::remove(slaves_.begin(), slaves_.end(), &slave), slaves_.end());
}

bus::Cycles Iic::byteCycles() const {
    const bus::Cycles prescaler = (iiccon_ & CLOCK_512) != 0 ? 512 : 16;
    return 9 * prescaler * ((iiccon_ & CLOCK_VALUE_MASK) + 1);
}

IicSlave* Iic::find(std::uint8_t address) const {
    for (IicSlave* slave : slaves_) {
        if (slave->address() == address) return slave;
    }
    return nullptr;
}

void Iic::begin(Next what) {
    // A STOP takes about one SCL period, a byte nine.
    const bus::Cycles duration = what == Next::Stop ? byteCycles() / 9 : byteCycles();
    next_ = what;
    transfer_.schedule(clock_.now() + duration);
}

void Iic::finish(Next what) {
    bool acknowledged = false;
    switch (what) {
        case Next::Address: {
            if (addressed_ != nullptr) addressed_->stop();
            addressed_ = find(static_cast<std::uint8_t>((iicds_ >> 1) & 0x7F));
            if (addressed_ != nullptr) addressed_->start((iicds_ & 1) != 0);
            acknowledged = addressed_ != nullptr;
            break;
        }
        case Next::Transmit:
            acknowledged =
                addressed_ != nullptr && addressed_->write(static_cast<std::uint8_t>(iicds_));
            break;
        case Next::Receive:
            iicds_ = addressed_ != nullptr ? addressed_->read() : 0xFF;
            acknowledged = (iiccon_ & ACK_ENABLE) != 0;  // the master's own answer
            break;
        case Next::Stop:
            if (addressed_ != nullptr) addressed_->stop();
            addressed_ = nullptr;
            busy_ = false;
            return;  // no interrupt for a STOP
    }
    iicstat_ = acknowledged ? iicstat_ & ~NO_ACK : iicstat_ | NO_ACK;
    iiccon_ |= PENDING;
    if ((iiccon_ & INTERRUPT_ENABLE) != 0) line_.pulse();
}

void Iic::writeControl(std::uint32_t value) {
    const bool wasPending = (iiccon_ & PENDING) != 0;
    // The pending flag can only be cleared by a write.
    iiccon_ = (value & ~PENDING & 0xFF) | (wasPending && (value & PENDING) != 0 ? PENDING : 0u);
    if (!wasPending || (iiccon_ & PENDING) != 0) return;
    // SCL is released: what the firmware prepared goes on the line.
    const std::uint32_t mode = (iicstat_ >> MODE_SHIFT) & 3;
    if (stopRequested_) {
        stopRequested_ = false;
        begin(Next::Stop);
    } else if (restartRequested_) {
        restartRequested_ = false;
        begin(Next::Address);
    } else if (busy_) {
        begin(mode == MODE_MASTER_TRANSMIT ? Next::Transmit : Next::Receive);
    }
}

void Iic::writeStatus(std::uint32_t value) {
    const std::uint32_t mode = (value >> MODE_SHIFT) & 3;
    iicstat_ = (iicstat_ & NO_ACK) | (value & 0xF0 & ~BUSY);
    if ((value & BUSY) != 0) {
        if (mode != MODE_MASTER_TRANSMIT && mode != MODE_MASTER_RECEIVE) {
            logOnce(IICSTAT, "slave modes are not modelled");
        } else if (!busy_) {
            busy_ = true;
            begin(Next::Address);
        } else {
            restartRequested_ = true;
        }
    } else if (busy_) {
        // A STOP: at once unless SCL is held for the pending flag.
        if ((iiccon_ & PENDING) != 0) {
            stopRequested_ = true;
        } else if (!transfer_.scheduled()) {
            begin(Next::Stop);
        } else {
            stopRequested_ = true;
        }
    }
}

void Iic::state(StateArchive& archive) {
    archive.field("next", next_);
    archive.field("iiccon", iiccon_);
    archive.field("iicstat", iicstat_);
    archive.field("iicadd", iicadd_);
    archive.field("iicds", iicds_);
    archive.field("busy", busy_);
    archive.field("stopRequested", stopRequested_);
    archive.field("restartRequested", restartRequested_);
    // The addressed slave by its place among the attached ones (their own state is theirs).
    std::uint64_t addressed = slaves_.size();
    for (std::size_t i = 0; i < slaves_.size(); ++i) {
        if (slaves_[i] == addressed_) addressed = i;
    }
    archive.field("addressed", addressed);
    addressed_ =
        addressed < slaves_.size() ? slaves_[static_cast<std::size_t>(addressed)] : nullptr;
}

}  // namespace emu::soc
