// The debugging tools of a front end in one object: the gdb server, the instruction trace
// and the fault reports, wired to one board. It listens to the board's exceptions and owns
// the CPU's instruction observer while it lives (the CPU has one) and passes every event to
// the tools that want it.
//
//   emu::gdb::DebugFrontEnd debug(board, options, stderr);   // after the image is loaded
//   while (running) {
//       if (debug.service() == emu::gdb::GdbServer::Control::Quit) break;
//       board.runFor(0.01);
//   }
//   debug.finish(exitStatus);
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "board/signal.h"
#include "gdb/fault_report.h"
#include "gdb/gdb_server.h"
#include "gdb/instruction_trace.h"
#include "gdb/source_lines.h"

namespace emu::board {
class Board;
}

namespace emu::gdb {

struct DebugOptions {
    std::optional<std::uint16_t> gdbPort;  // serve gdb on this port (0: any free port)
    std::string gdbAddress = "127.0.0.1";
    bool gdbWait = false;
    bool gdbKeepHaltedOnDetach = false;    // see GdbServerOptions
    std::optional<std::string> traceFile;  // "-": standard output
    TraceOptions trace;
    bool faultReports = true;
    std::function<bool()> cancelled;  // see GdbServerOptions
    bool returnWhileHeld = false;     // see GdbServerOptions
};

class DebugFrontEnd {
public:
    // Throws GdbServerError, TraceError (with the option named) for a server that cannot
    // listen or a trace file that cannot be written.
    DebugFrontEnd(board::Board& board, DebugOptions options, std::FILE* log);
    ~DebugFrontEnd();
    DebugFrontEnd(const DebugFrontEnd&) = delete;
    DebugFrontEnd& operator=(const DebugFrontEnd&) = delete;

    // Between chunks of execution (does nothing without a gdb server).
    GdbServer::Control service();
    // The front end ends with `exitStatus`.
    void finish(int exitStatus);

    GdbServer* server() { return server_.get(); }
    const GdbServer* server() const { return server_.get(); }
    const SourceLines* sourceLines() const { return lines_.get(); }

private:
    struct Relay;

    board::Board& board_;
    std::unique_ptr<SourceLines> lines_;
    std::unique_ptr<FaultReporter> faults_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> traceFile_{nullptr, std::fclose};
    std::unique_ptr<InstructionTrace> trace_;
    std::unique_ptr<GdbServer> server_;
    board::Subscription exceptionListener_;
    board::Subscription bootHandlerListener_;
    std::shared_ptr<Relay> relay_;  // reached by the board's listeners; cut in the destructor
};

}  // namespace emu::gdb
