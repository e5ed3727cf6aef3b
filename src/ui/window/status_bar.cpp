#include "ui/window/status_bar.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStatusBar>
#include <algorithm>

#include "link/lnet.h"
#include "session/unit_session.h"
#include "ui/text/localisation.h"

namespace tessaly {

namespace {

QLabel* Field(QStatusBar* bar, const char* name, bool permanent) {
    auto* l = new QLabel(bar);
    l->setObjectName(name);
    l->setContentsMargins(6, 0, 6, 0);
    // The bar's height is taken when the window takes its size, in whatever language it starts:
    // room for the tallest script the language tables use keeps a later language whole.
    const QFontMetrics m = l->fontMetrics();
    l->setMinimumHeight(std::max(m.boundingRect(QRect(), Qt::AlignLeft, QStringLiteral("Ég")).height(),
                                 m.boundingRect(QRect(), Qt::AlignLeft, QStringLiteral("设备")).height()));
    if (permanent)
        bar->addPermanentWidget(l);
    else
        bar->addWidget(l, 1);
    return l;
}

}  // namespace

UnitStatusBar::UnitStatusBar(UnitSession& unit, QStatusBar* bar)
    : QObject(bar),
      unit_(unit),
      link_(Field(bar, "lbStatusLink", false)),
      id_(Field(bar, "lbStatusId", true)),
      lock_(Field(bar, "lbStatusLock", true)),
      error_(Field(bar, "lbStatusError", false)) {
    bar->setObjectName("sbMain");
    bar->setSizeGripEnabled(true);
    // A long message must not widen the window: the line shows its start, the tip all of it.
    error_->setMinimumWidth(0);
    error_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    unit_.AddObserver(this);
    Refresh();
}

UnitStatusBar::~UnitStatusBar() {
    unit_.RemoveObserver(this);
}

QString UnitStatusBar::LinkText() const {
    if (unit_.Stage() == SessionStage::Offline) return GetSidText("SID_STATUS_OFFLINE");
    switch (unit_.CurrentLink()) {
        case ActiveLink::Serial:
            return GetSidText("SID_STATUS_SERIAL").arg(unit_.Connection().ComPortName());
        case ActiveLink::Usb:
            return GetSidText("SID_STATUS_USB");
        case ActiveLink::Network:
            return GetSidText("SID_STATUS_NETWORK").arg(DottedAddress(unit_.Connection().UnitAddress()));
        case ActiveLink::None:
            break;
    }
    return GetSidText("SID_STATUS_OFFLINE");
}

void UnitStatusBar::Refresh() {
    link_->setText(LinkText());
    id_->setText(GetSidText("SID_STATUS_ID").arg(unit_.DeviceId()));
    switch (unit_.Stage()) {
        case SessionStage::Locked:
            lock_->setText(GetSidText("SID_STATUS_LOCKED"));
            break;
        case SessionStage::Reading:
        case SessionStage::Ready:
            lock_->setText(GetSidText("SID_STATUS_UNLOCKED"));
            break;
        case SessionStage::Offline:
        case SessionStage::Connecting:
            lock_->setText(GetSidText("SID_STATUS_LOCK_UNKNOWN"));
            break;
    }
    QString failure = failure_;
    if (!failureKey_.isEmpty()) {
        failure = GetSidText(failureKey_);
        for (const QString& a : failureArgs_) failure = failure.arg(a);
    }
    // A message box's line breaks would make the line taller.
    failure = failure.simplified();
    error_->setText(failure.isEmpty() ? QString() : GetSidText("SID_STATUS_LAST_ERROR").arg(failure));
    error_->setToolTip(failure);
}

void UnitStatusBar::ShowFailure(const QString& text) {
    failure_ = text;
    failureKey_.clear();
    failureArgs_.clear();
    Refresh();
}

void UnitStatusBar::StageChanged(SessionStage stage) {
    if (stage == SessionStage::Connecting) reached_ = false;
    if (stage == SessionStage::Locked || stage == SessionStage::Reading || stage == SessionStage::Ready)
        reached_ = true;
    Refresh();
}

// The ports a scan tries without an answer are no failure of the user's: only a unit that had
// answered and then fell silent, or whose link failed, is one.
void UnitStatusBar::LinkError(int code, int info) {
    if (!reached_) return;
    failure_.clear();
    if (code == 0) {
        failureKey_ = QStringLiteral("SID_STATUS_TIMEOUT");
        failureArgs_.clear();
    } else {
        failureKey_ = QStringLiteral("SID_STATUS_LINK_ERROR");
        failureArgs_ = {QString::number(code), QString::number(info)};
    }
    Refresh();
}

void UnitStatusBar::HandlerFailed(const std::string& message) {
    ShowFailure(QString::fromStdString(message));
}

}  // namespace tessaly
