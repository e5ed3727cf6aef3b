#pragma once
// An owner that records what an engine hands it, a pseudo-terminal standing in for the unit's end
// of a serial cable, and a way to let queued calls run until something has happened.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link/link_owner.h"

namespace tessaly::test {

class TestOwner : public QObject, public LinkOwner {
  public:
    void OnFrameReceived(const Bytes& frame) override {
        frames.push_back(frame);
        if (onFrame) onFrame(frame);
    }
    void OnLinkError(int code, int info) override { errors.emplace_back(code, info); }
    void OnTrafficLine(const std::string& line) override { lines.push_back(line); }

    std::vector<Bytes> frames;
    std::vector<std::pair<int, int>> errors;
    std::vector<std::string> lines;
    std::function<void(const Bytes&)> onFrame;
};

// Runs the owner thread's queued calls until `done` holds. The limit only keeps a broken build
// from hanging; no test depends on how long this takes.
inline bool RunUntil(const std::function<bool()>& done, int limitMs = 10'000) {
    QDeadlineTimer deadline(limitMs);
    for (;;) {
        QCoreApplication::processEvents();
        if (done()) return true;
        if (deadline.hasExpired()) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Lets queued calls run for a while, for checking that something does not happen.
inline void RunFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

class Pty {
  public:
    Pty() {
        char name[256] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) == 0) path_ = name;
        if (master_ >= 0) fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        CloseMaster();
        if (slave_ >= 0) ::close(slave_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool Ok() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    int Slave() const { return slave_; }

    void Write(const Bytes& bytes) const {
        [[maybe_unused]] auto n = ::write(master_, bytes.data(), bytes.size());
    }

    // Reads what the engine wrote until `count` bytes have come or nothing more comes for `quietMs`.
    Bytes Read(std::size_t count, int quietMs = 2000) const {
        Bytes out;
        while (out.size() < count) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, quietMs) <= 0) break;
            std::uint8_t buf[256];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }

    void CloseMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

  private:
    int master_ = -1;
    int slave_ = -1;  // kept open so the line settings the engine makes can be read back
    std::string path_;
};

}  // namespace tessaly::test
