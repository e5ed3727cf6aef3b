#include "sim/sim_runner.h"

#include <QThread>
#include <future>

namespace tessaly::sim {

SimRunner::SimRunner() = default;

SimRunner::~SimRunner() {
    Stop();
}

bool SimRunner::Start(const SimEndpoints& endpoints, const SimFaults& faults, QString* error) {
    if (Running()) Stop();
    unit_.SetFaults(faults);
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QStringLiteral("tessaly-sim"));
    server_ = new SimServer(unit_);
    server_->moveToThread(thread_.get());
    QObject::connect(thread_.get(), &QThread::finished, server_, &QObject::deleteLater);
    thread_->start();

    // A promise rather than a blocking queued call: its hand-over is visible to thread sanitizers.
    std::promise<bool> started;
    QMetaObject::invokeMethod(server_, [&] {
        const bool ok = server_->Start(endpoints, error);
        ptyPath_ = server_->PtyPath();
        tcpPort_ = server_->TcpPort();
        udpPort_ = server_->UdpPort();
        started.set_value(ok);
    });
    const bool ok = started.get_future().get();
    if (!ok) Stop();
    return ok;
}

void SimRunner::Stop() {
    if (!thread_) return;
    thread_->quit();
    thread_->wait();
    thread_.reset();
    server_ = nullptr;
    ptyPath_.clear();
    tcpPort_ = udpPort_ = 0;
}

}  // namespace tessaly::sim
