// How a device asks for an interrupt: it holds one InterruptLine per request it drives and
// raises or lowers it; the interrupt controller behind the lines owns the pending bits, the
// masks and the priorities.
#pragma once

namespace emu::soc {

// The request inputs of an interrupt controller, by source number.
class InterruptInputs {
public:
    // Edge request: latches the source's pending bit once.
    virtual void raise(unsigned source) = 0;
    // Level request: while active, the pending bit is latched and re-latched after clears.
    virtual void setLevel(unsigned source, bool active) = 0;

protected:
    ~InterruptInputs() = default;
};

// One source's request line.
class InterruptLine {
public:
    InterruptLine(InterruptInputs& inputs, unsigned source) : inputs_(&inputs), source_(source) {}

    void pulse() const { inputs_->raise(source_); }
    void set(bool active) const { inputs_->setLevel(source_, active); }
    unsigned source() const { return source_; }

private:
    InterruptInputs* inputs_;
    unsigned source_;
};

}  // namespace emu::soc
