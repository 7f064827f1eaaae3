/*
 * Turns an exception notification into at most one log line: exceptionTaken() filters the kinds
 * and applies the limit, and describe() composes the text from board time, source position and CPU
 * state.
 */
#include "gdb/fault_report.h"

#include "board/board.h"
#include "common/hex.h"
#include "gdb/source_lines.h"

namespace emu::gdb {

std::string FaultReporter::describe(cpu::Exception kind, std::uint32_t address) const {
    // Any kind but the first two reads as a data abort, so the caller filters first.
    const char* name = kind == cpu::Exception::Undefined       ? "undefined instruction"
                       : kind == cpu::Exception::PrefetchAbort ? "prefetch abort"
                                                               : "data abort";
    char time[32];
    std::snprintf(time, sizeof time, "%.6f s: ", board_.seconds());
    std::string where;
    if (lines_ != nullptr) {
        where = lines_->describe(address);
    } else {
        where = hex(address);
    }
    const char* state = board_.cpu().thumb() ? "Thumb" : "ARM";
    // The observer runs before the exception entry: the state is the faulting code's.
    return std::string(time) + name + " at " + where + " (" + state + " state)";
}

void FaultReporter::exceptionTaken(cpu::Exception kind, std::uint32_t address) {
    if (kind != cpu::Exception::Undefined && kind != cpu::Exception::PrefetchAbort &&
        kind != cpu::Exception::DataAbort) {
        return;
    }
    if (log_ == nullptr) return;
    // With a limit of 10, faults 1 to 10 are printed, the 11th prints the closing notice and later
    // ones print nothing.
    if (reported_ < kMaxReports) {
        std::fprintf(log_, "s3cev40-emu: %s\n", describe(kind, address).c_str());
    } else if (reported_ == kMaxReports) {
        std::fprintf(log_, "s3cev40-emu: further faults are not reported\n");
    }
    // Counts on past the limit; otherwise the notice would repeat for each further fault.
    ++reported_;
    std::fflush(log_);
}

}  // namespace emu::gdb
