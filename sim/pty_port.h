#pragma once
// The unit's end of a pseudo-terminal. The editor opens the slave path as if it were a serial
// port; the sim reads and writes the master. The sim keeps its own handle on the slave open so the
// master never reports a hang-up while no editor has the port open, and so the raw line settings
// made here survive between the editor's opens.

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include "link/frame.h"

namespace tessaly::sim {

class PtyPort : public QObject {
    Q_OBJECT
  public:
    explicit PtyPort(QObject* parent = nullptr);
    ~PtyPort() override;

    bool Open(QString* error);
    QString SlavePath() const { return slavePath_; }
    void Write(const std::uint8_t* data, std::size_t size);

  signals:
    void Received(const QByteArray& bytes);

  private:
    void OnReadable();
    void OnWritable();
    void Close();

    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    QByteArray unsent_;  // bytes the master could not take yet
};

}  // namespace tessaly::sim
