#include "ui/window/single_instance.h"

#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

#include "ui/window/user_account.h"

Q_LOGGING_CATEGORY(lcInstance, "tessaly.instance")

namespace tessaly {

namespace {
constexpr char kActivate[] = "activate\n";
// Followed by the file's path, percent-encoded so that any name fits on the line.
constexpr char kOpen[] = "open ";
constexpr char kAck[] = "ok\n";
constexpr int kLockWaitMs = 0;
constexpr int kConnectAttempts = 20;
constexpr int kConnectRetryMs = 100;
}  // namespace

QString DefaultInstanceKey() {
    return QStringLiteral("tessaly-editor-") + UserAccountId();
}

QString DefaultInstanceFolder() {
    // Made for the user alone if it does not exist; one that another account owns is not given.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::SingleInstance(const QString& folder, const QString& key, QObject* parent)
    : QObject(parent), folder_(folder), key_(key) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_.nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (!s->canReadLine()) return;
                const QByteArray line = s->readLine();
                QString file;
                if (line.startsWith(kOpen) && line.endsWith('\n'))
                    file = QString::fromUtf8(
                        QByteArray::fromPercentEncoding(line.sliced(qsizetype(sizeof kOpen) - 1).chopped(1)));
                else if (line != kActivate)
                    return;
                s->write(kAck);
                s->flush();
                qCInfo(lcInstance) << "activated by another instance" << file;
                if (!file.isEmpty()) emit openRequested(file);
                emit activationRequested();
            });
        }
    });
}

SingleInstance::~SingleInstance() {
    server_.close();
}

bool SingleInstance::BecomePrimary() {
    if (folder_.isEmpty()) {
        qCWarning(lcInstance) << "no private runtime folder: a second editor is not kept from starting";
        return true;
    }
    lock_ = std::make_unique<QLockFile>(LockPath());
    // Only a lock whose process is gone is taken over: a running editor's lock stays its own
    // however old it is.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(kLockWaitMs)) {
        const bool held = lock_->error() == QLockFile::LockFailedError;
        lock_.reset();
        if (held) return false;
        // A lock that cannot be made at all does not keep the editor from starting.
        qCWarning(lcInstance) << "cannot make the instance lock" << LockPath();
        return true;
    }
    // The lock is ours, so any socket left behind belongs to a process that is gone.
    QLocalServer::removeServer(SocketPath());
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(SocketPath()))
        qCWarning(lcInstance) << "cannot listen for activation:" << server_.errorString();
    return true;
}

bool SingleInstance::ActivateRunning(int timeoutMs, const QString& file) {
    const QByteArray request =
        file.isEmpty() ? QByteArray(kActivate) : kOpen + file.toUtf8().toPercentEncoding() + '\n';
    // The first instance may hold the lock a moment before it listens.
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        QLocalSocket s;
        s.connectToServer(SocketPath());
        if (s.waitForConnected(timeoutMs)) {
            s.write(request);
            s.flush();
            if (s.waitForReadyRead(timeoutMs) && s.readLine() == kAck) return true;
            return false;
        }
        QThread::msleep(kConnectRetryMs);
    }
    return false;
}

}  // namespace tessaly
