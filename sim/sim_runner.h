#pragma once
// Runs a simulated unit with its links in a thread of its own, for tests and for the editor's
// --simulate mode:
//
//     tessaly::sim::SimRunner sim;
//     QString error;
//     if (sim.Start({.pty = true}, {}, &error)) port.setPortName(sim.PtyPath());
//     ...
//     SimState s = sim.Snapshot();          // any thread, any time, also after Stop()
//     sim.SetFaults({.ignoreFirst = true}); // takes effect from the next frame
//
// Needs a QCoreApplication (or QApplication) to exist.

#include <QString>
#include <functional>
#include <future>
#include <memory>

#include "sim/sim_server.h"

class QThread;

namespace tessaly::sim {

class SimRunner {
  public:
    // The unit on every link it has (defined beside the network server).
    SimRunner();
    // The unit on the pseudo-terminal only, for a program that must not load the network library;
    // network endpoints then fail the start.
    struct SerialOnly {};
    explicit SimRunner(SerialOnly);
    ~SimRunner();
    SimRunner(const SimRunner&) = delete;
    SimRunner& operator=(const SimRunner&) = delete;

    // Opens the links and returns once they are up (or have failed; then the thread is gone).
    bool Start(const SimEndpoints& endpoints, const SimFaults& faults = {}, QString* error = nullptr);
    // Closes the links and ends the thread; the unit's state stays readable.
    void Stop();
    bool Running() const { return server_ != nullptr; }

    QString PtyPath() const { return ptyPath_; }
    quint16 TcpPort() const { return tcpPort_; }
    quint16 UdpPort() const { return udpPort_; }

    SimState Snapshot() const { return unit_.Snapshot(); }
    SimFaults Faults() const { return unit_.Faults(); }
    std::vector<int> TakeTurnarounds() { return unit_.TakeTurnarounds(); }
    void SetFaults(const SimFaults& faults) { unit_.SetFaults(faults); }
    // Every frame the unit takes and its reply, on the unit's thread (see SharedUnit::Tap).
    void SetTap(SharedUnit::Tap tap) { unit_.SetTap(std::move(tap)); }
    // Runs f(SimUnit&) under the unit's lock, e.g. to prepare stored presets before a test.
    template <class F>
    auto Edit(F&& f) {
        return unit_.Edit(std::forward<F>(f));
    }

  private:
    std::function<SimServer*(SharedUnit&)> makeServer_;
    SharedUnit unit_;
    std::unique_ptr<QThread> thread_;
    SimServer* server_ = nullptr;  // lives in thread_, deleted there when it finishes
    std::promise<void> ended_;     // set by thread_ once the server is gone
    QString ptyPath_;
    quint16 tcpPort_ = 0;
    quint16 udpPort_ = 0;
};

}  // namespace tessaly::sim
