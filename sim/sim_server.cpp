/*
 * Serves the unit on a pseudo-terminal: Start refuses network endpoints before it opens anything,
 * then StartPty ties the port's received bytes to a StreamSession that writes the replies back.
 */
#include "sim/sim_server.h"

#include <QLoggingCategory>

#include "sim/pty_port.h"
#include "sim/stream_session.h"

Q_LOGGING_CATEGORY(lcSim, "tessaly.sim")

namespace tessaly::sim {

SimServer::SimServer(SharedUnit& unit, QObject* parent) : QObject(parent), unit_(unit) {}

SimServer::~SimServer() = default;

bool SimServer::Start(const SimEndpoints& ep, QString* error) {
    if (ep.Network()) {
        if (error) *error = QStringLiteral("this simulated unit has no network links");
        return false;
    }
    return StartPty(ep, error);
}

bool SimServer::StartPty(const SimEndpoints& ep, QString* error) {
    // Not asking for a terminal is success, so a derived server can call this first and go on to
    // its own links.
    if (!ep.pty) return true;
    pty_ = new PtyPort(this);
    QString why;
    if (!pty_->Open(&why)) {
        if (error) *error = QStringLiteral("pseudo-terminal: %1").arg(why);
        return false;
    }
    // Both hooks are virtual, so a derived server also hears of frames that came in over the
    // serial port.
    auto* session = new StreamSession(
        unit_, [pty = pty_](const std::uint8_t* d, std::size_t n) { pty->Write(d, n); },
        [this](const Bytes& frame) { Answering(frame); }, [this](const Bytes& frame) { Answered(frame); },
        pty_);
    connect(pty_, &PtyPort::Received, session, &StreamSession::Feed);
    qCInfo(lcSim) << "serial on" << pty_->SlavePath();
    return true;
}

QString SimServer::PtyPath() const {
    return pty_ ? pty_->SlavePath() : QString();
}

}  // namespace tessaly::sim
