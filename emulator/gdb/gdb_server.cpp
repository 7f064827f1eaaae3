/*
 * Serves one debugger from service(), which tells the front end whether the board may run.
 * Received bytes go through the parser into events_, handle() passes each packet to the session,
 * and replies collect in output_ until the socket takes them. Three flags carry the state between
 * calls: running_ and freeRunning_ say whether and how the debugger resumed the CPU, holding_ that
 * it waits with no debugger attached. While the CPU is stopped, serveStopped() loops over packets;
 * while it runs, serveOnce() only looks for a stop or an interrupt and returns.
 */
#include "gdb/gdb_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "board/board.h"
#include "gdb/session.h"

namespace emu::gdb {

namespace {

// How often a blocking wait looks at the cancellation predicate (milliseconds).
constexpr int kWaitSliceMs = 100;
// How long the last packet of a session (the exit report) may wait for a slow debugger.
constexpr int kFinishWaitMs = 1000;

}  // namespace

void FileDescriptor::reset() {
    if (fd_ >= 0) ::close(fd_);
    // Marks the descriptor as gone, so a later reset or the destructor cannot close a number the
    // system has since given to another file.
    fd_ = -1;
}

// holding_ reads options_ and not the parameter, which has been moved from by then; this relies on
// options_ being declared before holding_.
GdbServer::GdbServer(board::Board& board, GdbServerOptions options, const SourceLines* lines,
                     std::FILE* log)
    : board_(board),
      options_(std::move(options)),
      lines_(lines),
      log_(log),
      holding_(options_.waitForDebugger) {
    const std::string where = options_.address + ":" + std::to_string(options_.port);
    addrinfo hints{};
    // Accepts IPv4 and IPv6 alike; the loop below takes the first result that works.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(options_.port);
    const int status = ::getaddrinfo(options_.address.c_str(), service.c_str(), &hints, &found);
    if (status != 0) {
        throw GdbServerError("gdb server: cannot resolve the address " + options_.address + ": " +
                             ::gai_strerror(status));
    }
    // Frees the list on every way out, the throw at the end included.
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, ::freeaddrinfo);
    std::string problem = "no usable address";
    // The first address that can be bound and listened on wins. A failure only records its reason,
    // so the final error names the last one met.
    for (const addrinfo* info = list.get(); info != nullptr; info = info->ai_next) {
        FileDescriptor socket(
            ::socket(info->ai_family, info->ai_socktype | SOCK_CLOEXEC, info->ai_protocol));
        if (!socket) {
            problem = std::strerror(errno);
            continue;
        }
        // Lets a restarted front end bind the same port while connections of the previous run
        // linger in TIME_WAIT.
        const int yes = 1;
        ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(socket.get(), info->ai_addr, info->ai_addrlen) != 0 ||
            ::listen(socket.get(), 1) != 0) {
            problem = std::strerror(errno);
            continue;
        }
        // Asks the system what was really bound: after a request for port 0 this is the only way
        // to learn the port that endpoint() has to show.
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&bound), &length);
        char host[NI_MAXHOST] = "";
        char portText[NI_MAXSERV] = "";
        ::getnameinfo(reinterpret_cast<sockaddr*>(&bound), length, host, sizeof host, portText,
                      sizeof portText, NI_NUMERICHOST | NI_NUMERICSERV);
        port_ = static_cast<std::uint16_t>(std::atoi(portText));
        boundAddress_ = host;
        listener_ = std::move(socket);
        return;
    }
    throw GdbServerError("gdb server: cannot listen on " + where + ": " + problem);
}

GdbServer::~GdbServer() = default;

std::string GdbServer::endpoint() const {
    // Only an IPv6 address contains a colon, and it needs brackets to set the port apart: "::1"
    // with port 1234 gives "[::1]:1234".
    const bool ipv6 = boundAddress_.find(':') != std::string::npos;
    return (ipv6 ? "[" + boundAddress_ + "]" : boundAddress_) + ":" + std::to_string(port_);
}

void GdbServer::accept(bool block) {
    for (;;) {
        pollfd waiting{listener_.get(), POLLIN, 0};
        // A blocking wait is cut into slices of 100 ms so that cancellation is noticed. A poll
        // interrupted by a signal counts as not ready and simply goes round again.
        const int ready = ::poll(&waiting, 1, block ? kWaitSliceMs : 0);
        if (ready > 0) break;
        if (!block) return;
        if (options_.cancelled && options_.cancelled()) return;
    }
    FileDescriptor connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) return;
    const int yes = 1;
    ::setsockopt(connection.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    connection_ = std::move(connection);
    // Nothing of the previous connection may leak into this one: neither half a packet nor a last
    // packet that a Nak would send again. Acknowledgements start switched on, as the protocol
    // requires.
    parser_ = PacketParser();
    events_.clear();
    lastPacket_.clear();
    output_.clear();
    acknowledging_ = true;
    running_ = false;
    freeRunning_ = false;
    session_ = std::make_unique<Session>(board_, lines_);
    if (log_ != nullptr) {
        std::fprintf(log_, "s3cev40-emu: gdb connected; the CPU is stopped at 0x%08x\n",
                     board_.cpu().reg(15));
        std::fflush(log_);
    }
}

void GdbServer::drain() {
    // Each pass counts as a full slice even if poll returns early, so there are at most 1000 / 100
    // = 10 passes. A send error closes the connection and ends the loop too.
    for (int waited = 0; connection_ && !output_.empty() && waited < kFinishWaitMs;
         waited += kWaitSliceMs) {
        pollfd writable{connection_.get(), POLLOUT, 0};
        if (::poll(&writable, 1, kWaitSliceMs) > 0) flush();
    }
}

void GdbServer::disconnect() {
    session_.reset();  // removes the debugger's breakpoints and watchpoints
    drain();           // the reply to a detach
    connection_.reset();
    events_.clear();
    // Must be computed before running_ is cleared below: a debugger that leaves while the CPU runs
    // does not hold it, whatever the option says.
    holding_ = options_.keepHaltedOnDetach && !running_;
    output_.clear();
    running_ = false;
    freeRunning_ = false;
    if (log_ != nullptr) {
        std::fprintf(log_, holding_ ? "s3cev40-emu: gdb disconnected; the CPU stays halted until "
                                      "a debugger resumes it\n"
                                    : "s3cev40-emu: gdb disconnected; the board runs on\n");
        std::fflush(log_);
    }
}

bool GdbServer::receive(int timeoutMs) {
    // With the output buffer full, only wait for the debugger to read.
    const bool full = outputFull();
    // Not asking for POLLIN leaves further packets in the socket, which in the end slows the
    // sender down. POLLOUT is asked for only with bytes to send, as an idle socket is nearly
    // always writable and poll would return at once.
    pollfd waiting{connection_.get(),
                   static_cast<short>((full ? 0 : POLLIN) | (output_.empty() ? 0 : POLLOUT)), 0};
    const int ready = ::poll(&waiting, 1, timeoutMs);
    if (ready <= 0) return true;  // nothing yet (or a signal): still connected
    if ((waiting.revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
        flush();
        if (!connection_) return false;
    }
    if (full || (waiting.revents & (POLLIN | POLLHUP)) == 0) return true;
    char buffer[4096];
    const ssize_t count = ::recv(connection_.get(), buffer, sizeof buffer, 0);
    // Zero bytes mean that the debugger closed its end; an interrupted or empty read is no loss of
    // the connection.
    if (count == 0) return false;
    if (count < 0) return errno == EINTR || errno == EAGAIN;
    std::vector<PacketEvent> events;
    parser_.push(std::string_view(buffer, static_cast<std::size_t>(count)), events);
    // One read can bring several packets, so they queue here and are handled one by one.
    for (auto& event : events) events_.push_back(std::move(event));
    return true;
}

void GdbServer::sendRaw(std::string_view bytes) {
    if (!connection_) return;
    // Appending before flushing keeps the bytes in order when earlier ones are still waiting.
    output_.append(bytes);
    flush();
}

void GdbServer::flush() {
    std::size_t done = 0;
    while (done < output_.size() && connection_) {
        // MSG_DONTWAIT keeps a slow debugger from blocking the board, and MSG_NOSIGNAL turns a
        // broken connection into an error instead of a SIGPIPE that would end the process.
        const ssize_t sent = ::send(connection_.get(), output_.data() + done, output_.size() - done,
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            // Only the socket goes. The session has to survive, because handle() still uses it
            // after sending a reply.
            connection_.reset();  // noticed as a closed connection by the next receive
            output_.clear();
            return;
        }
        done += static_cast<std::size_t>(sent);
    }
    // Keeps the tail the socket did not take: of 1000 bytes with 600 sent, 400 wait for the next
    // flush.
    output_.erase(0, done);
}

void GdbServer::send(std::string_view payload) {
    // Kept whole, framing included, so that a Nak can be answered by sending the same bytes again.
    lastPacket_ = encodePacket(payload);
    sendRaw(lastPacket_);
}

void GdbServer::reportStop() {
    const StopInfo stop = session_->takeStop();
    // The front end's log has its own fault and boot-handler lines; the debugger gets the
    // explanation on its console.
    if (!stop.message.empty()) send("O" + toHex(stop.message));
    // Comes after the console text, because gdb takes such output only while it still waits for
    // the stop reply.
    send(session_->stopReply());
}

void GdbServer::exceptionTaken(cpu::Exception kind, std::uint32_t address) {
    if (session_) session_->exceptionTaken(kind, address);
}

void GdbServer::bootHandlerReported(const board::BootHandlerReport& report) {
    if (session_) session_->bootHandlerReported(report);
}

GdbServer::Control GdbServer::service() {
    // After a detach that leaves the CPU held, the next pass finds no connection and either waits
    // in accept() or, under returnWhileHeld, returns Held.
    for (;;) {
        const Control control = serveOnce();
        // A debugger left the CPU stopped and it must stay so: wait for the next one.
        if (control == Control::Run && holding_ && !connection_) continue;
        return control;
    }
}

GdbServer::Control GdbServer::serveOnce() {
    if (!connection_) {
        const bool block = holding_ && !options_.returnWhileHeld;
        if (holding_ && !waitAnnounced_ && log_ != nullptr) {
            // Said once for each wait; a connection clears the flag, so a later wait is announced
            // again.
            waitAnnounced_ = true;
            std::fprintf(log_, "s3cev40-emu: waiting for gdb on %s (target remote %s)\n",
                         endpoint().c_str(), endpoint().c_str());
            std::fflush(log_);
        }
        accept(block);
        if (!connection_) {
            if (holding_ && !block) return Control::Held;
            holding_ = false;
            if (block) return Control::Quit;  // cancelled while waiting
            return Control::Run;
        }
        holding_ = false;
        waitAnnounced_ = false;
        // The CPU stops when a debugger attaches.
        return serveStopped();
    }
    if (!running_) return serveStopped();
    // Replies the socket refused earlier get another chance on each call while the CPU runs.
    flush();
    // The session may have recorded a stop during the last chunk; it goes out before new packets
    // are read.
    if (session_->stopPending()) {
        running_ = false;
        if (freeRunning_) {
            // gdb believes the CPU stopped already and waits for no stop reply.
            freeRunning_ = false;
            logUnreportedStop(session_->takeStop());
        } else {
            reportStop();
        }
        return serveStopped();
    }
    // A timeout of zero only looks, so a running board is not delayed.
    if (!receive(0)) {
        disconnect();
        return Control::Run;
    }
    // The output limit applies only when packets are really served. After a continue the queue is
    // always emptied, so an interrupt gets through even with a full buffer.
    while (!events_.empty() && !(freeRunning_ && outputFull())) {
        const PacketEvent event = std::move(events_.front());
        events_.pop_front();
        if (freeRunning_) {
            // Resumed by a monitor command: gdb goes on sending packets as to a stopped CPU.
            if (const auto control = handle(event)) return *control;
            // A monitor halt has just cleared running_; the events left in the queue are served
            // there.
            if (!running_) return serveStopped();
        } else if (event.kind == PacketEvent::Kind::Interrupt) {
            // The interrupt byte of a Ctrl-C in gdb becomes an ordinary stop with SIGINT, reported
            // in the same way as a breakpoint.
            session_->raiseStop({kSigInt, StopInfo::Watch::None, 0, {}});
            running_ = false;
            reportStop();
            return serveStopped();
        }
        // While running after a continue, gdb sends nothing else; anything else is dropped.
    }
    return Control::Run;
}

void GdbServer::logUnreportedStop(const StopInfo& stop) {
    if (log_ == nullptr) return;
    std::fprintf(log_, "s3cev40-emu: the CPU stopped at 0x%08x%s%s", board_.cpu().reg(15),
                 stop.message.empty() ? "" : ": ", stop.message.c_str());
    // A message brings its own newline; only the bare form needs one.
    if (stop.message.empty()) std::fputc('\n', log_);
    std::fflush(log_);
}

std::optional<GdbServer::Control> GdbServer::handle(const PacketEvent& event) {
    switch (event.kind) {
        case PacketEvent::Kind::Ack:
        case PacketEvent::Kind::Interrupt:
            return std::nullopt;  // already stopped, or stopped as far as gdb knows
        case PacketEvent::Kind::Nak:
            // Sent raw, so it stays the last packet and can be repeated again.
            if (!lastPacket_.empty()) sendRaw(lastPacket_);
            return std::nullopt;
        case PacketEvent::Kind::BadChecksum:
            // Asks gdb to repeat the packet; the damaged one never reaches the session.
            sendRaw("-");
            return std::nullopt;
        case PacketEvent::Kind::Oversized:
            // Acknowledged although it is refused, since otherwise gdb would keep sending the same
            // oversized packet.
            if (acknowledging_) sendRaw("+");
            send("E01");
            return std::nullopt;
        case PacketEvent::Kind::Packet:
            break;
    }
    if (acknowledging_) sendRaw("+");
    const SessionReply reply = session_->handle(event.payload);
    if (reply.packet) send(*reply.packet);
    // Takes effect only after the reply: the packet that asks for no-ack mode is itself still
    // acknowledged.
    if (session_->noAckMode()) acknowledging_ = false;
    if (reply.kill) {
        if (log_ != nullptr) std::fprintf(log_, "s3cev40-emu: gdb killed the program\n");
        session_.reset();
        connection_.reset();
        return Control::Quit;
    }
    if (reply.detach) {
        // Run is returned even if the CPU is now held; service() checks holding_ and does not pass
        // it on.
        disconnect();
        return Control::Run;
    }
    if (reply.monitorRun == SessionReply::Monitor::Resume) {
        // gdb already has its reply to the command, so a later stop goes to the log instead of an
        // unexpected stop reply.
        running_ = true;
        freeRunning_ = true;
        return Control::Run;
    }
    if (reply.monitorRun == SessionReply::Monitor::Halt) {
        running_ = false;
        freeRunning_ = false;
    }
    // No reply is sent now. gdb waits until reportStop() answers, perhaps many service() calls
    // later.
    if (reply.resume == Resume::Continue) {
        running_ = true;
        freeRunning_ = false;
        return Control::Run;
    }
    // Done and answered on the spot, so the front end does not run a chunk for it.
    if (reply.resume == Resume::Step) {
        running_ = false;
        freeRunning_ = false;
        session_->step();
        reportStop();
    }
    return std::nullopt;
}

GdbServer::Control GdbServer::serveStopped() {
    for (;;) {
        if (!connection_) {
            // A failed send closed only the socket; the session, the queue and the flags are still
            // to be cleared.
            disconnect();
            return Control::Run;
        }
        // Leaving packets queued while the output is full keeps the buffer bounded.
        while (!events_.empty() && !outputFull()) {
            const PacketEvent event = std::move(events_.front());
            events_.pop_front();
            if (const auto control = handle(event)) return *control;
            if (!connection_) break;
        }
        if (!connection_) continue;
        // Checked on each pass, and a pass waits at most 100 ms, so a cancellation is seen
        // promptly even with a silent debugger.
        if (options_.cancelled && options_.cancelled()) return Control::Quit;
        if (!receive(options_.returnWhileHeld ? 0 : kWaitSliceMs)) {
            disconnect();
            return Control::Run;
        }
        // (With the output full, the packets left wait for the debugger to read.)
        if (options_.returnWhileHeld && (events_.empty() || outputFull())) return Control::Held;
    }
}

void GdbServer::finish(int exitStatus) {
    if (!connection_) return;
    char reply[8];
    // The packet has room for two hex digits, so only the low byte counts: 3 gives "W03", -1 gives
    // "Wff" and 256 gives "W00".
    std::snprintf(reply, sizeof reply, "W%02x", static_cast<unsigned>(exitStatus) & 0xFF);
    send(reply);
    // Closing at once could lose the exit report still in the buffer.
    drain();
    session_.reset();
    connection_.reset();
}

}  // namespace emu::gdb
