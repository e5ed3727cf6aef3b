/*
 * Implements the file choosing interface with Qt's file dialog: opening and saving share one modal
 * routine that differs by accept mode, and callers get the chooser only through the factory
 * function at the end.
 */
#include "ui/file_chooser.h"

#include <QFileDialog>

namespace tessaly {

namespace {

class DialogFileChooser : public FileChooser {
  public:
    explicit DialogFileChooser(QWidget* parent) : parent_(parent) {}

    QString OpenFileName(files::FileKind kind) override { return Run(kind, QFileDialog::AcceptOpen); }
    QString SaveFileName(files::FileKind kind) override { return Run(kind, QFileDialog::AcceptSave); }

  private:
    QString Run(files::FileKind kind, QFileDialog::AcceptMode mode) {
        // Any kind other than Preset gets the unit extension.
        const QString ext = kind == files::FileKind::Preset ? QStringLiteral("prs") : QStringLiteral("unt");
        QFileDialog dialog(parent_);
        dialog.setAcceptMode(mode);
        dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                           : QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("*.") + ext);
        // The name the user types is asked about under the name it will be saved as.
        if (mode == QFileDialog::AcceptSave) dialog.setDefaultSuffix(ext);
        // Cancelling and an empty selection both give the empty string that callers read as
        // cancelled.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
        return dialog.selectedFiles().constFirst();
    }

    // Not owned; it must outlive the chooser, since each dialog is created on it.
    QWidget* parent_;
};

}  // namespace

std::unique_ptr<FileChooser> MakeDialogFileChooser(QWidget* parent) {
    return std::make_unique<DialogFileChooser>(parent);
}

}  // namespace tessaly
