#pragma once
// Keeping and moving the work, as the user reaches it: the menu entries Open, Save, Upload and
// Download, the preset bar (number and name of the current program, Store and Recall) and the
// preset windows. The exchanges themselves run in UnitExchanges; this side picks files, shows
// messages and the progress window, and keeps the preset lists and labels in step.

#include <QObject>
#include <memory>
#include <string_view>

#include "model/unit_exchanges.h"

class QFrame;
class QLabel;
class QPushButton;

namespace tessaly {

class FileChooser;
class TfmMain;
class TfmPresetList;
class TfmSaveCheck;
class TfmStoreName;

class UnitStorage : public QObject, public ExchangeHost {
    Q_OBJECT
  public:
    UnitStorage(TfmMain& main, TfmPresetList& recallList, TfmPresetList& storeList, TfmStoreName& nameWindow);
    ~UnitStorage() override;

    // The dialogs ask here; tests put a chooser of their own in.
    void SetFileChooser(std::unique_ptr<FileChooser> chooser);
    // Number and name labels and the Store and Recall buttons, inside the preset bar.
    void BuildPresetBar(QFrame* bar);

    void OpenClick();
    void SaveClick();
    void UploadClick();
    void DownloadClick();
    void StoreClick();
    void RecallClick();

    UnitExchanges& Exchanges() { return exchanges_; }
    QLabel* PresetNumberLabel() const { return lbPstNum_; }
    QLabel* PresetNameLabel() const { return lbPstName_; }

    // ExchangeHost
    bool Online() const override;
    void ShowInformationKey(std::string_view key) override;
    void StopLevelPolling() override;
    void RestartLevelPolling() override;
    void SetLinkTimeout(int ms) override;
    void SetReadOnlyRetries(bool on) override;
    void SetProgressStatus(std::string_view key) override;
    void SetProgressPosition(int position) override;
    void SetProgressMaximum(int maximum) override;
    void ShowProgress(bool modal) override;
    void CloseProgress() override;
    void SetMainWindowEnabled(bool enabled) override;
    void SaveUploadLater() override;
    void CloseLinkLater() override;
    void PresetNamesChanged() override;
    void ShowCurrentPreset() override;

  private:
    void Save(files::FileKind kind, const Bytes& bytes);

    TfmMain& main_;
    TfmPresetList& recallList_;
    TfmPresetList& storeList_;
    UnitExchanges exchanges_;
    std::unique_ptr<FileChooser> chooser_;
    TfmSaveCheck* saveCheck_;  // owned by the main window
    QLabel* lbPstNum_ = nullptr;
    QLabel* lbPstName_ = nullptr;
    QPushButton* bStore_ = nullptr;
    QPushButton* bRecall_ = nullptr;
};

}  // namespace tessaly
