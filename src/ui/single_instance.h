#pragma once
// One editor at a time per user: the first instance holds a lock file and listens on a local
// socket; a later one tells it to come to the front and then ends without showing a window.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <memory>

namespace tessaly {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // key names the lock and the socket; both live in the temporary folder of the user.
    explicit SingleInstance(const QString& key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first instance and now listens for activation requests.
    bool BecomePrimary();
    // Asks the running instance to come to the front; true when it acknowledged.
    bool ActivateRunning(int timeoutMs = 2000);

  signals:
    void activationRequested();

  private:
    QString key_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

QString DefaultInstanceKey();

}  // namespace tessaly
