#pragma once
// The line at the bottom of the main window: which link the unit is on (serial port, USB or the
// network address), the unit's ID, whether its panel is locked, and the last failure the editor
// showed, all as the unit's session reports them.

#include <QObject>
#include <QString>

#include "session/session_observer.h"

class QLabel;
class QStatusBar;

namespace tessaly {

class UnitSession;

class UnitStatusBar : public QObject, public SessionObserver {
    Q_OBJECT
  public:
    // Fills `bar` with its fields and watches `unit` until destroyed.
    UnitStatusBar(UnitSession& unit, QStatusBar* bar);
    ~UnitStatusBar() override;

    // A failure the user was told of: the newest one stays on the line.
    void ShowFailure(const QString& text);
    // Every field again, in the current language.
    void Refresh();

    QLabel* LinkLabel() const { return link_; }
    QLabel* IdLabel() const { return id_; }
    QLabel* LockLabel() const { return lock_; }
    QLabel* ErrorLabel() const { return error_; }

    // SessionObserver
    void StageChanged(SessionStage stage) override;
    void SetShowIpText(const QString&) override { Refresh(); }
    void UnitAddressChanged(const Ipv4&) override { Refresh(); }
    void DeviceIdChanged(int) override { Refresh(); }
    void UnitRead() override { Refresh(); }
    void LinkError(int code, int info) override;
    void HandlerFailed(const std::string& message) override;

  private:
    QString LinkText() const;

    UnitSession& unit_;
    QLabel* link_;
    QLabel* id_;
    QLabel* lock_;
    QLabel* error_;
    // The failure as it was given, or a language key with its arguments, so that a change of
    // language rewrites it.
    bool reached_ = false;  // the unit answered the handshake since the last attempt began
    QString failure_;
    QString failureKey_;
    QStringList failureArgs_;
};

}  // namespace tessaly
