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
    // The chosen path, empty when the user cancels. The save dialog asks before replacing a file.
    virtual QString OpenFileName(files::FileKind kind) = 0;
    virtual QString SaveFileName(files::FileKind kind) = 0;
};

// The standard file dialogs, filtered to "*.prs" or "*.unt".
std::unique_ptr<FileChooser> MakeDialogFileChooser(QWidget* parent);

}  // namespace tessaly
