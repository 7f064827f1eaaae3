/*
 * Builds the requested tools in dependency order and then hooks them to the board: exceptions go
 * to each tool that exists, instructions to the trace, boot-handler reports to the server. The
 * source lines come first because the fault reporter and the server keep a pointer to them. Later,
 * service() drives the server between chunks of execution and finish() writes out what is still
 * held back.
 */
#include "gdb/debug_front_end.h"

#include <cerrno>
#include <cstring>

#include "board/board.h"

namespace emu::gdb {

// The board keeps its boot-handler listeners for ever; they reach the tools through this
// relay, which the front end disconnects when it goes.
struct DebugFrontEnd::Relay {
    // Null until the server exists and again once the destructor has run, so the callback tests it
    // on each report.
    GdbServer* server = nullptr;
};

DebugFrontEnd::DebugFrontEnd(board::Board& board, DebugOptions options, std::FILE* log)
    : board_(board), relay_(std::make_shared<Relay>()) {
    // Without an image lines_ stays null, and the tools made below get that null pointer.
    if (const board::ElfFile* image = board.image()) {
        lines_ = std::make_unique<SourceLines>(image->path(), image);
    }
    if (options.faultReports) faults_ = std::make_unique<FaultReporter>(board, lines_.get(), log);
    if (options.traceFile) {
        std::FILE* out = stdout;
        if (*options.traceFile != "-") {
            traceFile_.reset(std::fopen(options.traceFile->c_str(), "w"));
            if (!traceFile_)
                throw TraceError("--trace " + *options.traceFile +
                                 ": cannot open the file for writing (" + std::strerror(errno) +
                                 ")");
            out = traceFile_.get();
        }
        trace_ = std::make_unique<InstructionTrace>(board, out, options.trace);
    }
    // Tests whether a port was given, not its value: port 0 also starts a server.
    if (options.gdbPort) {
        GdbServerOptions serverOptions;
        serverOptions.address = options.gdbAddress;
        serverOptions.port = *options.gdbPort;
        serverOptions.waitForDebugger = options.gdbWait;
        serverOptions.keepHaltedOnDetach = options.gdbKeepHaltedOnDetach;
        serverOptions.cancelled = options.cancelled;
        serverOptions.returnWhileHeld = options.returnWhileHeld;
        server_ = std::make_unique<GdbServer>(board, std::move(serverOptions), lines_.get(), log);
        relay_->server = server_.get();
        // With gdbWait the server announces its endpoint itself when the wait begins, so a line
        // here would say it twice.
        if (!options.gdbWait && log != nullptr) {
            std::fprintf(log, "s3cev40-emu: gdb server on %s\n", server_->endpoint().c_str());
        }
    }

    if (faults_ || trace_ || server_) {
        exceptionListener_ = board.onException([this](cpu::Exception kind, std::uint32_t address) {
            if (trace_) trace_->exceptionTaken(kind, address);
            if (faults_) faults_->exceptionTaken(kind, address);
            if (server_) server_->exceptionTaken(kind, address);
        });
    }
    if (trace_) {
        board.cpu().onInstruction([this](std::uint32_t address, std::uint32_t opcode, bool thumb) {
            trace_->beforeInstruction(address, opcode, thumb);
        });
    }
    if (server_) {
        // The callback must not capture `this`, since it can outlive this object; the weak pointer
        // then fails to lock and the report is dropped.
        std::weak_ptr<Relay> relay = relay_;
        bootHandlerListener_ = board.onBootHandler([relay](const board::BootHandlerReport& report) {
            if (auto live = relay.lock(); live && live->server != nullptr)
                live->server->bootHandlerReported(report);
        });
    }
}

DebugFrontEnd::~DebugFrontEnd() {
    // Both callbacks capture `this`, so they go before any tool is destroyed. The members then die
    // in reverse order of declaration, which ends the trace while its file is still open.
    exceptionListener_.reset();
    board_.cpu().onInstruction({});
    relay_->server = nullptr;
}

GdbServer::Control DebugFrontEnd::service() {
    return server_ ? server_->service() : GdbServer::Control::Run;
}

void DebugFrontEnd::finish(int exitStatus) {
    // The last instruction's line is still pending; it must reach the stream before the stream is
    // flushed.
    if (trace_) trace_->flush();
    if (traceFile_) std::fflush(traceFile_.get());
    if (server_) server_->finish(exitStatus);
}

}  // namespace emu::gdb
