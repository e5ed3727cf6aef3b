#pragma once
// One editor at a time per user account: the first instance holds a lock file and listens on a
// local socket, both in the account's private runtime folder where no other account can put or
// hold anything; a later one tells it to come to the front, hands it the file it was started with,
// and then ends without showing a window.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <memory>

namespace tessaly {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // key names the lock and the socket in `folder`. Without a folder nothing is locked: every
    // editor starts.
    SingleInstance(const QString& folder, const QString& key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first instance and now listens for activation requests.
    bool BecomePrimary();
    // Asks the running instance to come to the front, and to open `file` when one is given
    // (absolute); true when it acknowledged.
    bool ActivateRunning(int timeoutMs = 2000, const QString& file = {});

  signals:
    void activationRequested();
    // Another instance was started with this file; activationRequested follows.
    void openRequested(const QString& file);

  private:
    QString LockPath() const { return folder_ + u'/' + key_ + QStringLiteral(".lock"); }
    QString SocketPath() const { return folder_ + u'/' + key_; }

    QString folder_;
    QString key_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

// The editor's name with the user account's number.
QString DefaultInstanceKey();
// The user's private runtime folder (readable by the user alone); empty when there is none.
QString DefaultInstanceFolder();

}  // namespace tessaly
