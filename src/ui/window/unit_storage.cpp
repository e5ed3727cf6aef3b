#include "ui/window/unit_storage.h"

#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <utility>

#include "model/file_io.h"
#include "model/reply_handler.h"
#include "model/unit_control.h"
#include "model/unit_text.h"
#include "session/unit_session.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/preset_windows.h"
#include "ui/dialogs/process_dialog.h"
#include "ui/text/localisation.h"
#include "ui/window/file_chooser.h"
#include "ui/window/page_component.h"
#include "ui/window/recent_files.h"

namespace tessaly {

namespace {

QString Key(std::string_view key) {
    return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
}

}  // namespace

UnitStorage::UnitStorage(UnitSession& unit, PageContext& view, TfmProcess& progress, PresetLists lists,
                         TfmStoreName& nameWindow)
    : QObject(view.Window()),
      unit_(unit),
      view_(view),
      progress_(progress),
      lists_(std::move(lists)),
      chooser_(MakeDialogFileChooser(view.Window())),
      saveCheck_(new TfmSaveCheck(view.Window())) {
    nameWindow.onStore = [this](int slot, const PresetNameBytes& name) { unit_.Store(slot, name); };
    nameWindow.onRecall = [this](int n) { unit_.Recall(n); };
    unit_.AddObserver(this);
    ShowNames();
}

UnitStorage::~UnitStorage() {
    unit_.RemoveObserver(this);
}

UnitExchanges& UnitStorage::Exchanges() {
    return unit_.Exchanges();
}

void UnitStorage::SetFileChooser(std::unique_ptr<FileChooser> chooser) {
    chooser_ = std::move(chooser);
}

void UnitStorage::BuildPresetBar(QFrame* bar) {
    auto label = [bar](const char* name, int x, int width) {
        auto* l = new QLabel(bar);
        l->setObjectName(name);
        l->setGeometry(x, 10, width, 20);
        return l;
    };
    label("lPreset", 12, 60);
    lbPstNum_ = label("lbPstNum", 76, 44);
    lbPstName_ = label("lbPstName", 124, 150);
    for (QLabel* l : {lbPstNum_, lbPstName_})
        l->setStyleSheet(QStringLiteral("color: lime; font-weight: bold;"));
    auto button = [bar](const char* name, int x) {
        auto* b = new QPushButton(bar);
        b->setObjectName(name);
        b->setGeometry(x, 6, 84, 28);
        return b;
    };
    bStore_ = button("bStore", 290);
    bRecall_ = button("bRecall", 384);
    connect(bStore_, &QPushButton::clicked, this, &UnitStorage::StoreClick);
    connect(bRecall_, &QPushButton::clicked, this, &UnitStorage::RecallClick);
    ShowCurrentPreset();
}

void UnitStorage::OpenClick() {
    unit_.SetUpdatingScreen(true);
    const QString path = chooser_->OpenFileName(files::FileKind::Preset);
    if (path.isEmpty()) {
        unit_.SetUpdatingScreen(false);
        return;
    }
    OpenPresetFile(path);
}

void UnitStorage::OpenFile(const QString& path) {
    if (FileKindOf(path) == files::FileKind::Unit)
        DownloadFile(path);
    else
        OpenPresetFile(path);
}

void UnitStorage::OpenPresetFile(const QString& path) {
    unit_.SetUpdatingScreen(true);
    if (beforeOpen) beforeOpen();
    // A file that cannot be read counts as too short.
    const Bytes file = files::ReadFileStart(path, files::kPresetReadLimit).value_or(Bytes{});
    if (!unit_.OpenPresetFile(file)) {
        unit_.SetUpdatingScreen(false);
        Inform("SID_INFO_ERROR_FILE");
        return;
    }
    if (onFileUsed) onFileUsed(path);
    view_.RefreshFromModel();
    unit_.SetUpdatingScreen(false);
    for (int ch = kInputs; ch < kChannels; ++ch) unit_.CurvesChanged(ch);
    // The curves are drawn before the window waits for the unit to take the program.
    if (Online()) {
        progress_.SetStatusText(GetSidText("SID_DOWNLOAD_PRESET"));
        progress_.ProgressBar->setValue(0);
        progress_.ProgressBar->setMaximum(0);
        progress_.ShowModal();
    }
}

void UnitStorage::SaveClick() {
    Save(files::FileKind::Preset, files::BuildPresetFile(unit_.Model().image));
}

// The question before replacing a file is about the file that is written, which need not be the
// name given ("a.b" writes a.b.prs). Declining it, or a write that fails, brings the dialog back
// until the user cancels: the bytes of an upload exist nowhere else.
void UnitStorage::Save(files::FileKind kind, const Bytes& bytes) {
    // The unit may hold a value that the editor's own Open or Download would refuse: the user
    // decides whether such a file is kept all the same.
    std::string fault;
    const bool opens = kind == files::FileKind::Preset
                           ? files::ParsePresetFile(bytes, PresetImage::Default(), &fault).has_value()
                           : files::ParseUnitFile(bytes, &fault).has_value();
    if (!opens && !saveCheck_->SaveAnyway(QString::fromStdString(fault))) return;
    for (;;) {
        const QString chosen = chooser_->SaveFileName(kind);
        if (chosen.isEmpty()) return;
        const QString path = files::FileNameForSaving(chosen, kind);
        if (QFileInfo::exists(path) && !chooser_->ConfirmReplace(path)) continue;
        QString why;
        if (files::WriteFileAtomically(path, bytes, &why)) {
            if (onFileUsed) onFileUsed(path);
            return;
        }
        view_.ShowInformation(SaveErrorText(path, why));
    }
}

void UnitStorage::UploadClick() {
    unit_.Upload();
}

void UnitStorage::DownloadClick() {
    if (!Online()) {
        Inform("SID_INFO_CON_FIRST");
        return;
    }
    const QString path = chooser_->OpenFileName(files::FileKind::Unit);
    if (path.isEmpty()) return;
    DownloadFile(path);
}

void UnitStorage::DownloadFile(const QString& path) {
    if (!Online()) {
        Inform("SID_INFO_CON_FIRST");
        return;
    }
    const Bytes bytes = files::ReadFileStart(path, files::kUnitReadLimit).value_or(Bytes{});
    const std::optional<files::UnitFile> file = files::ParseUnitFile(bytes);
    if (!file) {
        Inform("SID_INFO_ERROR_DOWNLAOD");
        return;
    }
    if (onFileUsed) onFileUsed(path);
    unit_.Download(*file);
}

void UnitStorage::StoreClick() {
    lists_(TfmPresetList::Mode::Store, true)->exec();
}

void UnitStorage::RecallClick() {
    lists_(TfmPresetList::Mode::Recall, true)->exec();
}

// A unit that is connected but not yet unlocked and read takes none of these exchanges.
bool UnitStorage::Online() const {
    return unit_.ExchangesAllowed();
}

void UnitStorage::Inform(std::string_view key) {
    view_.ShowInformation(GetSidText(Key(key)));
}

// Offered a little after the last block, and the meters start again a little after the dialog.
void UnitStorage::UploadDone() {
    QTimer::singleShot(kAfterUploadDelayMs, this, [this] {
        Save(files::FileKind::Unit, unit_.UploadedUnitFile());
        QTimer::singleShot(kAfterUploadDelayMs, this, [this] { unit_.RestartLevelPolling(); });
    });
}

// Told for each name the read-out brings, inside the handling of its reply: the lists take the
// names once the handling is over and the link has written the next request, all names at once.
void UnitStorage::PresetNamesChanged() {
    if (std::exchange(namesQueued_, true)) return;
    QMetaObject::invokeMethod(
        this, [this] { ShowNames(); }, Qt::QueuedConnection);
}

void UnitStorage::ShowNames() {
    namesQueued_ = false;
    for (const auto mode : {TfmPresetList::Mode::Recall, TfmPresetList::Mode::Store})
        if (TfmPresetList* list = lists_(mode, false)) list->SetNames(unit_.Replies().presetNames);
}

void UnitStorage::ShowCurrentPreset() {
    if (!lbPstNum_) return;
    const int n = unit_.Replies().currentPreset;
    lbPstNum_->setText(QString::asprintf(n >= 1 ? "U%02d" : "F%02d", n));
    lbPstName_->setText(FromUnitText(unit_.Model().presetName().substr(0, layout::kPresetNameLen)));
}

}  // namespace tessaly
