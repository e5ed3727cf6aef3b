#pragma once
// Keeping and moving the work, as the user reaches it: the menu entries Open, Save, Upload and
// Download, the preset bar (number and name of the current program, Store and Recall) and the
// preset windows. The exchanges themselves run in UnitExchanges; this side picks files, shows
// messages and the progress window, and keeps the preset lists and labels in step.

#include <QObject>
#include <functional>
#include <memory>
#include <string_view>

#include "model/unit_exchanges.h"
#include "session/session_observer.h"
#include "ui/dialogs/preset_windows.h"

class QFrame;
class QLabel;
class QPushButton;

namespace tessaly {

class FileChooser;
class PageContext;
class TfmProcess;
class TfmPresetList;
class TfmSaveCheck;
class TfmStoreName;
class UnitSession;

class UnitStorage : public QObject, public SessionObserver {
    Q_OBJECT
  public:
    // The recall or the store list; made when `make` is set and it does not exist yet, else null
    // while it does not exist. A list made later takes the unit's preset names then.
    using PresetLists = std::function<TfmPresetList*(TfmPresetList::Mode mode, bool make)>;

    // `view` fills the pages and shows messages, `progress` is the transfers' progress window;
    // the dialogs it opens belong to view.Window().
    UnitStorage(UnitSession& unit, PageContext& view, TfmProcess& progress, PresetLists lists,
                TfmStoreName& nameWindow);

    // Run before a preset file replaces the program (the band selection is let go).
    std::function<void()> beforeOpen;
    ~UnitStorage() override;

    // The dialogs ask here; tests put a chooser of their own in.
    void SetFileChooser(std::unique_ptr<FileChooser> chooser);
    // Number and name labels and the Store and Recall buttons, inside the preset bar.
    void BuildPresetBar(QFrame* bar);

    void OpenClick();
    // A preset file is opened as Open does, a unit file (.unt) downloaded as Download does.
    void OpenFile(const QString& path);
    // Told of every file opened, downloaded or saved.
    std::function<void(const QString& path)> onFileUsed;
    void SaveClick();
    void UploadClick();
    void DownloadClick();
    void StoreClick();
    void RecallClick();

    UnitExchanges& Exchanges();
    QLabel* PresetNumberLabel() const { return lbPstNum_; }
    QLabel* PresetNameLabel() const { return lbPstName_; }

    // What the session tells the preset bar and lists, and the upload's file to save.
    void PresetNamesChanged() override;
    void ShowCurrentPreset() override;
    void UploadDone() override;

  private:
    void OpenPresetFile(const QString& path);
    void DownloadFile(const QString& path);
    void Save(files::FileKind kind, const Bytes& bytes);
    void ShowNames();

    // A unit whose program has been read: whole-program exchanges may start.
    bool Online() const;
    void Inform(std::string_view key);

    UnitSession& unit_;
    PageContext& view_;
    TfmProcess& progress_;
    PresetLists lists_;
    std::unique_ptr<FileChooser> chooser_;
    TfmSaveCheck* saveCheck_;  // owned by the main window
    QLabel* lbPstNum_ = nullptr;
    QLabel* lbPstName_ = nullptr;
    QPushButton* bStore_ = nullptr;
    QPushButton* bRecall_ = nullptr;
    bool namesQueued_ = false;
};

}  // namespace tessaly
