// A gdb remote-serial-protocol server for one board: it listens on a TCP address (the
// loopback address unless told otherwise), takes one debugger at a time and serves it with
// a Session. It never runs the board on its own: the front end keeps running the board in
// chunks of board time and calls service() between them; while the debugger holds the CPU
// stopped, service() blocks serving packets, so board time stands still.
//
// Replies are never waited for: they queue in a bounded output buffer that is drained as the
// socket takes them. A debugger that stops reading gets no further packets taken from it
// until it reads again, so neither the board nor the front end's cancellation waits on it.
//
// The server owns its sockets (closed when it is destroyed) and has no global state.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "cpu/arm7tdmi.h"
#include "gdb/packet.h"

namespace emu::board {
class Board;
struct BootHandlerReport;
}  // namespace emu::board

namespace emu::gdb {

class Session;
struct StopInfo;
class SourceLines;

// The server could not listen where it was asked to (the message names the address).
class GdbServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file descriptor that closes itself.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset();

private:
    int fd_ = -1;
};

struct GdbServerOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 1234;     // 0: any free port (see GdbServer::port())
    bool waitForDebugger = false;  // hold the CPU until a debugger connects and resumes it
    // As a JTAG probe's server does: a CPU the debugger leaves stopped stays stopped until
    // a debugger resumes it (otherwise the board runs on when the debugger leaves).
    bool keepHaltedOnDetach = false;
    // Polled while the server waits; true ends the wait (e.g. Ctrl-C of the front end).
    std::function<bool()> cancelled;
    // For a front end that must stay responsive (a window): service() serves what the
    // debugger has sent and returns Control::Held instead of blocking while the CPU is held
    // (stopped by the debugger, or waiting for one with waitForDebugger).
    bool returnWhileHeld = false;
};

class GdbServer {
public:
    enum class Control {
        Run,   // the board may run on
        Quit,  // the debugger killed the program (or the wait was cancelled)
        Held,  // (returnWhileHeld only) the debugger holds the CPU: run nothing, call again
    };

    // Listens at once; throws GdbServerError. `lines` (may be null) and `log` (stderr of the
    // front end, may be null) must outlive the server.
    GdbServer(board::Board& board, GdbServerOptions options, const SourceLines* lines,
              std::FILE* log);
    ~GdbServer();
    GdbServer(const GdbServer&) = delete;
    GdbServer& operator=(const GdbServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "127.0.0.1:1234"
    std::string endpoint() const;
    bool connected() const { return static_cast<bool>(connection_); }

    // Between chunks of execution: accepts a debugger (waiting for one the first time when
    // asked to), reports stops and serves the debugger while the CPU is stopped (returning
    // at once with Held under returnWhileHeld).
    Control service();
    // Observers the front end forwards.
    void exceptionTaken(cpu::Exception kind, std::uint32_t address);
    void bootHandlerReported(const board::BootHandlerReport& report);
    // The front end ends: a connected debugger is told that the program exited.
    void finish(int exitStatus);

private:
    void accept(bool block);
    void disconnect();
    // Reads what is available (waiting up to `timeoutMs`, -1 for ever); false when the
    // connection closed.
    bool receive(int timeoutMs);
    void send(std::string_view payload);
    void sendRaw(std::string_view bytes);
    // Sends what the socket takes now of the output buffer, without waiting.
    void flush();
    // Flushes for at most a second: the last replies of a session (detach, exit) are worth a
    // short wait for a debugger that reads slowly.
    void drain();
    bool outputFull() const { return output_.size() >= kMaxOutput; }
    void reportStop();
    // service() without the wait after a debugger left the CPU held.
    Control serveOnce();
    Control serveStopped();
    // A stop while a monitor command let the CPU run: said on the log only.
    void logUnreportedStop(const StopInfo& stop);
    // One event from the debugger; a value when service() must return it.
    std::optional<Control> handle(const PacketEvent& event);

    board::Board& board_;
    GdbServerOptions options_;
    const SourceLines* lines_;
    std::FILE* log_;
    FileDescriptor listener_;
    FileDescriptor connection_;
    std::uint16_t port_ = 0;
    std::string boundAddress_;
    PacketParser parser_;
    std::deque<PacketEvent> events_;
    std::unique_ptr<Session> session_;
    std::string lastPacket_;
    // Bytes not yet taken by the socket. Past kMaxOutput no more packets are served.
    static constexpr std::size_t kMaxOutput = 1 << 20;
    std::string output_;
    bool acknowledging_ = true;
    bool running_ = false;      // the debugger resumed the CPU
    bool freeRunning_ = false;  // ... by a monitor command: gdb expects no stop reply
    bool holding_;              // no debugger, and the CPU waits for one
    bool waitAnnounced_ = false;
};

}  // namespace emu::gdb
