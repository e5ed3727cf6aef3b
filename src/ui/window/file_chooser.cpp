/*
 * Asks the user for file names through Qt's dialogs and keeps the last folder used for each kind
 * in QSettings. Opening and saving share Run, which starts where StartFolder says and calls
 * RememberFolder once a file is chosen; a cancelled dialog returns an empty string and leaves the
 * stored folder as it was.
 */
#include "ui/window/file_chooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>

#include "ui/text/localisation.h"

namespace tessaly {

namespace {

// These keys are stored in the user's settings, so renaming one loses the folder remembered under
// it.
QString FolderKey(FolderKind kind) {
    switch (kind) {
        case FolderKind::Preset:
            return QStringLiteral("folders/preset");
        case FolderKind::Unit:
            return QStringLiteral("folders/unit");
        case FolderKind::TrafficLog:
            return QStringLiteral("folders/trafficLog");
    }
    return {};
}

class DialogFileChooser : public FileChooser {
  public:
    explicit DialogFileChooser(QWidget* parent) : parent_(parent) {}

    QString OpenFileName(files::FileKind kind) override { return Run(kind, QFileDialog::AcceptOpen); }
    QString SaveFileName(files::FileKind kind) override { return Run(kind, QFileDialog::AcceptSave); }

    bool ConfirmReplace(const QString& path) override {
        QMessageBox box(QMessageBox::Question, GetSidText("SID_INFO_TITLE"),
                        GetSidText("SID_INFO_FILE_EXISTS").arg(QDir::toNativeSeparators(path)),
                        QMessageBox::NoButton, parent_);
        QPushButton* replace = box.addButton(GetSidText("SID_EXIT_OK"), QMessageBox::AcceptRole);
        // Cancel is the default, so a hasty Enter keeps the existing file; closing the box any
        // other way than by the replace button also answers false.
        box.setDefaultButton(box.addButton(GetSidText("SID_EXIT_CANCEL"), QMessageBox::RejectRole));
        box.exec();
        return box.clickedButton() == replace;
    }

  private:
    QString Run(files::FileKind kind, QFileDialog::AcceptMode mode) {
        const QString ext = kind == files::FileKind::Preset ? QStringLiteral("prs") : QStringLiteral("unt");
        QFileDialog dialog(parent_, QString(), StartFolder(FolderOf(kind)));
        dialog.setAcceptMode(mode);
        dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                           : QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("*.") + ext);
        // The editor asks about the file the save will write, once it knows that name.
        if (mode == QFileDialog::AcceptSave) dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        const QString chosen = dialog.selectedFiles().constFirst();
        RememberFolder(FolderOf(kind), chosen);
        return chosen;
    }

    // Borrowed, not owned: each dialog is built on it, so it must outlive the chooser.
    QWidget* parent_;
};

}  // namespace

std::unique_ptr<FileChooser> MakeDialogFileChooser(QWidget* parent) {
    return std::make_unique<DialogFileChooser>(parent);
}

FolderKind FolderOf(files::FileKind kind) {
    return kind == files::FileKind::Preset ? FolderKind::Preset : FolderKind::Unit;
}

QString StartFolder(FolderKind kind) {
    // QSettings without arguments goes by the application's organisation and application names, so
    // these must be set before the first call.
    const QString last = QSettings().value(FolderKey(kind)).toString();
    // The remembered folder may have been removed since, so it is checked before use; next comes
    // the documents folder, if it exists, and last the home folder.
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void RememberFolder(FolderKind kind, const QString& chosenFile) {
    if (chosenFile.isEmpty()) return;
    // The folder is stored without the file's name: "/sets/a.prs" leaves "/sets".
    QSettings().setValue(FolderKey(kind), QFileInfo(chosenFile).absolutePath());
}

}  // namespace tessaly
