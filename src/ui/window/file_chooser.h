#pragma once
// Where the user picks a preset or unit file. The editor asks through this seam, so tests and
// scripts drive opening and saving without a file dialog.

#include <QString>
#include <memory>

#include "model/file_io.h"

class QWidget;

namespace tessaly {

class FileChooser {
  public:
    virtual ~FileChooser() = default;
    // The chosen path, empty when the user cancels.
    virtual QString OpenFileName(files::FileKind kind) = 0;
    // The name as the user gave it, empty when the user cancels. The save dialog asks about no
    // existing file itself: the file a save writes may have another name than the one given.
    virtual QString SaveFileName(files::FileKind kind) = 0;
    // Asked before a save replaces the existing file at path; true to replace it.
    virtual bool ConfirmReplace(const QString& path) = 0;
};

// The standard file dialogs, filtered to "*.prs" or "*.unt".
std::unique_ptr<FileChooser> MakeDialogFileChooser(QWidget* parent);

// The kinds of file whose dialogs each keep their own folder.
enum class FolderKind { Preset, Unit, TrafficLog };
FolderKind FolderOf(files::FileKind kind);
// Where a file dialog of this kind opens: the folder last used for it, in this run or an earlier
// one, while it exists; else the user's documents folder (the home folder when there is none).
QString StartFolder(FolderKind kind);
// Keeps the folder of a chosen file as the place where the next dialog of its kind opens.
void RememberFolder(FolderKind kind, const QString& chosenFile);

}  // namespace tessaly
