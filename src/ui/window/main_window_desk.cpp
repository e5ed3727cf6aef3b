// The main window as a desktop program: the status bar, Open Recent and the file the editor was
// started with or handed, the question before a link with unstored edits is closed, and the
// window's size, position, page and language from one run to the next.

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>

#include "model/unit_control.h"
#include "session/unit_session.h"
#include "ui/dialogs/dialogs.h"
#include "ui/text/localisation.h"
#include "ui/window/main_window.h"
#include "ui/window/recent_files.h"
#include "ui/window/status_bar.h"
#include "ui/window/unit_storage.h"

namespace tessaly {

namespace {

constexpr char kGeometryKey[] = "Window/geometry";
constexpr char kMaximizedKey[] = "Window/maximized";
constexpr char kPageKey[] = "Window/page";
constexpr char kLanguageKey[] = "Window/language";
constexpr int kHandedFileRetryMs = 200;

// The language menu's Tags, by the language's name.
constexpr std::pair<const char*, int> kLanguageTags[] = {
    {kLanguageChineseGB, 0}, {kLanguageEnglish, 2}, {kLanguageGerman, 3}};

// Waits for the first connection attempt to end, then opens the file: after the read-out when a
// unit answered, at once when none did (or the user left the scan).
class StartFile : public QObject, public SessionObserver {
  public:
    StartFile(TfmMain& main, QString path) : QObject(&main), main_(main), path_(std::move(path)) {
        main_.Unit().AddObserver(this);
    }
    ~StartFile() override { main_.Unit().RemoveObserver(this); }

    void UnitRead() override { OpenLater(); }
    void SetLinkButtonEnabled(bool enabled) override {
        if (enabled && !main_.Unit().Online()) OpenLater();
    }

  private:
    // Outside the session's own handling: opening may show the progress window.
    void OpenLater() {
        if (done_) return;
        done_ = true;
        QTimer::singleShot(0, this, [this] {
            main_.OpenFile(path_);
            deleteLater();
        });
    }

    TfmMain& main_;
    QString path_;
    bool done_ = false;
};

}  // namespace

void TfmMain::BuildStatusBar() {
    statusLine_ = new UnitStatusBar(*unit_, statusBar());
}

void TfmMain::BuildRecentFiles() {
    QMenu* file = findChild<QMenu*>("File");
    recent_ = new RecentFiles(file, findChild<QAction*>("Save"), this);
    recent_->onOpen = [this](const QString& path) { OpenFile(path); };
    recent_->onMissing = [this](const QString& path) {
        ShowInformation(GetSidText("SID_RECENT_MISSING").arg(path));
    };
    storage_->onFileUsed = [this](const QString& path) { recent_->Add(path); };
}

void TfmMain::OpenFile(const QString& path) {
    storage_->OpenFile(path);
}

void TfmMain::OpenFileAtStart(const QString& path) {
    new StartFile(*this, path);
}

void TfmMain::OpenHandedFile(const QString& path) {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    // A dialog of this window waits for an answer (the progress of an exchange, the scan): the
    // file opens once it has closed, not behind it.
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(kHandedFileRetryMs, this, [this, path] { OpenHandedFile(path); });
        return;
    }
    OpenFile(path);
}

bool TfmMain::MayDisconnect() {
    if (!unit_->Online() || !unit_->Model().UnstoredEdits()) return true;
    TfmDialog question(QStringLiteral("fmDisconnect"), this);
    QLabel* label = nullptr;
    QPushButton* disconnect = nullptr;
    QPushButton* cancel = nullptr;
    BuildQuestion(&question, "lbDisconnect", label, disconnect, cancel);
    label->setWordWrap(true);
    question.setWindowTitle(GetSidText("SID_UNSTORED_TITLE"));
    label->setText(GetSidText("SID_UNSTORED_QUESTION"));
    disconnect->setText(GetSidText("SID_UNSTORED_DISCONNECT"));
    cancel->setText(GetSidText("SID_CANCEL"));
    // Enter and Escape keep the link: only a deliberate choice loses the edits.
    disconnect->setAutoDefault(false);
    cancel->setDefault(true);
    connect(disconnect, &QPushButton::clicked, &question, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, &question, &QDialog::reject);
    question.resize(380, 130);
    const bool leave = question.exec() == QDialog::Accepted;
    // The button went down with the click; a kept link shows it down again.
    if (!leave) SetLinkButtonDown(true);
    return leave;
}

void TfmMain::SaveWindowState() const {
    QSettings settings;
    settings.setValue(kGeometryKey, normalGeometry());
    settings.setValue(kMaximizedKey, isMaximized());
    settings.setValue(kPageKey, currentPage_);
    settings.setValue(kLanguageKey, tessaly::LanguageName());
}

void TfmMain::RestoreWindowState() {
    const QSettings settings;
    const QString language = settings.value(kLanguageKey).toString();
    for (const auto& [name, tag] : kLanguageTags)
        if (language == QLatin1String(name)) SelectLanguage(tag);
    if (settings.contains(kPageKey)) SwitchPage(settings.value(kPageKey).toInt());
    const QRect geometry = settings.value(kGeometryKey).toRect();
    if (!geometry.isValid()) return;
    // A screen of the last run may be gone, or smaller now.
    bool fits = false;
    for (const QScreen* screen : QGuiApplication::screens())
        fits = fits || screen->availableGeometry().contains(geometry);
    if (!fits) return;
    setGeometry(geometry);
    if (settings.value(kMaximizedKey).toBool()) setWindowState(windowState() | Qt::WindowMaximized);
}

}  // namespace tessaly
