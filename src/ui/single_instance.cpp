/*
 * Lets a lock file decide which process is first and uses a local socket to pass it one request.
 * BecomePrimary is called first; when it returns false, ActivateRunning sends the activation line
 * and waits for the acknowledgement. Both sides must use the same key, and both lines end in a
 * newline because readLine keeps it.
 */
#include "ui/single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>

Q_LOGGING_CATEGORY(lcInstance, "tessaly.instance")

namespace tessaly {

namespace {
constexpr char kActivate[] = "activate\n";
constexpr char kAck[] = "ok\n";
constexpr int kLockWaitMs = 0;
constexpr int kConnectAttempts = 20;
constexpr int kConnectRetryMs = 100;
}  // namespace

QString DefaultInstanceKey() {
    return QStringLiteral("tessaly-editor-%1").arg(qgetenv("USER").isEmpty() ? "user" : qgetenv("USER"));
}

SingleInstance::SingleInstance(const QString& key, QObject* parent) : QObject(parent), key_(key) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QLocalSocket* s = server_.nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                // A line may arrive in pieces; the rest brings another readyRead.
                if (!s->canReadLine()) return;
                if (s->readLine() == kActivate) {
                    s->write(kAck);
                    // Sent before the signal, so slow slots do not use up the other process's
                    // timeout.
                    s->flush();
                    qCInfo(lcInstance) << "activated by another instance";
                    emit activationRequested();
                }
            });
        }
    });
}

SingleInstance::~SingleInstance() {
    // Closed while lock_ is still held, so the next holder of the lock finds the name free.
    server_.close();
}

bool SingleInstance::BecomePrimary() {
    lock_ = std::make_unique<QLockFile>(QDir::temp().filePath(key_ + ".lock"));
    lock_->setStaleLockTime(0);  // a crashed instance's lock is taken over once its process is gone
    if (!lock_->tryLock(kLockWaitMs)) {
        lock_.reset();
        return false;
    }
    // The lock is ours, so any socket left behind belongs to a process that is gone.
    QLocalServer::removeServer(key_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    // A failure is only logged: the lock alone decides who is first.
    if (!server_.listen(key_))
        qCWarning(lcInstance) << "cannot listen for activation:" << server_.errorString();
    return true;
}

bool SingleInstance::ActivateRunning(int timeoutMs) {
    // The first instance may hold the lock a moment before it listens.
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        QLocalSocket s;
        s.connectToServer(key_);
        // Once connected the answer is final; only failed connections are retried, with 20 pauses
        // of 100 ms.
        if (s.waitForConnected(timeoutMs)) {
            s.write(kActivate);
            s.flush();
            if (s.waitForReadyRead(timeoutMs) && s.readLine() == kAck) return true;
            return false;
        }
        QThread::msleep(kConnectRetryMs);
    }
    return false;
}

}  // namespace tessaly
