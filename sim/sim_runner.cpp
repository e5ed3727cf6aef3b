#include "sim/sim_runner.h"

#include <QThread>
#include <future>

namespace tessaly::sim {

SimRunner::SimRunner(SerialOnly) : makeServer_([](SharedUnit& unit) { return new SimServer(unit); }) {}

SimRunner::~SimRunner() {
    Stop();
}

bool SimRunner::Start(const SimEndpoints& endpoints, const SimFaults& faults, QString* error) {
    if (Running()) Stop();
    unit_.SetFaults(faults);
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QStringLiteral("tessaly-sim"));
    server_ = makeServer_(unit_);
    server_->moveToThread(thread_.get());
    // Deleted by its own thread as it finishes, which then says so through a promise: a thread's
    // end as Qt waits for it is not visible to thread sanitizers.
    ended_ = std::promise<void>();
    QObject::connect(
        thread_.get(), &QThread::finished, thread_.get(),
        [this, server = server_] {
            delete server;
            ended_.set_value();
        },
        Qt::DirectConnection);
    // Run by the new thread as it starts, and reported through a promise: nothing passes through
    // an event queue that thread sanitizers cannot see into.
    std::promise<bool> started;
    QObject::connect(
        thread_.get(), &QThread::started, server_,
        [&] {
            const bool ok = server_->Start(endpoints, error);
            ptyPath_ = server_->PtyPath();
            tcpPort_ = server_->TcpPort();
            udpPort_ = server_->UdpPort();
            started.set_value(ok);
        },
        Qt::DirectConnection);
    thread_->start();
    const bool ok = started.get_future().get();
    if (!ok) Stop();
    return ok;
}

void SimRunner::Stop() {
    if (!thread_) return;
    thread_->quit();
    ended_.get_future().wait();
    thread_->wait();
    thread_.reset();
    server_ = nullptr;
    ptyPath_.clear();
    tcpPort_ = udpPort_ = 0;
}

}  // namespace tessaly::sim
