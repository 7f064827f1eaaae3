// A child process for tests: started with its standard output and error captured, read
// with deadlines, and killed when the test lets go of it, so that no test can hang on a
// child that never ends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace emu::gdb::test {

class ChildProcess {
public:
    // `input`: the child's standard input (not closed here); -1: /dev/null.
    explicit ChildProcess(const std::vector<std::string>& argv, int input = -1) {
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::dup2(input >= 0 ? input : ::open("/dev/null", O_RDONLY), 0);
            std::vector<char*> args;
            for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~ChildProcess() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        ::close(out_);
        ::close(err_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    const std::string& out() const { return outText_; }
    void interrupt() { ::kill(pid_, SIGINT); }
    const std::string& err() const { return errText_; }

    // Reads output until `done` holds for (stdout, stderr) or the deadline passes.
    template <typename Predicate>
    bool readUntil(Predicate done, double seconds) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done(outText_, errText_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            if (!pump(static_cast<int>(left.count()))) return done(outText_, errText_);
        }
        return true;
    }

    // Waits for the exit (reading its output meanwhile); nullopt on time-out (then kills it).
    std::optional<int> wait(double seconds) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!status_) {
            pump(50);
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                status_ = -1;
                return std::nullopt;
            }
        }
        while (pump(0)) {
        }
        return status_;
    }

private:
    // Reads what is available on either pipe; false when both are closed.
    bool pump(int timeoutMs) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (outClosed_) fds[0].fd = -1;
        if (errClosed_) fds[1].fd = -1;
        if (outClosed_ && errClosed_) return false;
        if (::poll(fds, 2, timeoutMs) <= 0) return true;
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                (i == 0 ? outClosed_ : errClosed_) = true;
            } else {
                (i == 0 ? outText_ : errText_).append(buffer, static_cast<std::size_t>(n));
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool outClosed_ = false;
    bool errClosed_ = false;
    std::string outText_;
    std::string errText_;
    std::optional<int> status_;
};

}  // namespace emu::gdb::test
