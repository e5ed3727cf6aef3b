#pragma once
// The unit's presets as the user picks them: the store list (U01..U30), the recall list (F00 and
// U01..U30) and the name window that confirms a choice. The windows only choose; storing and
// recalling are the exchanges' work, reached through onStore and onRecall.

#include <array>
#include <functional>
#include <string>

#include "model/commands.h"
#include "model/preset_image.h"
#include "ui/dialogs/dialogs.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace tessaly {

class TfmStoreName;

class TfmPresetList : public TfmDialog {
    Q_OBJECT
  public:
    enum class Mode { Store, Recall };
    TfmPresetList(const QString& objectName, Mode mode, QWidget* parent);
    // The name window is created after the lists; a choice waits for it.
    void SetNameWindow(TfmStoreName* nameWindow) { nameWindow_ = nameWindow; }

    // Rows U01..U30 from these 14-byte names; the F00 row always reads "Default Preset".
    void SetNames(const std::array<std::string, kPresetSlots>& names);
    // Row r of the list as a click chooses it (row 0 is the first preset row).
    void ChooseRow(int row);
    QString RowName(int row) const;
    int RowCount() const;

    QTableWidget* vledPresetName = nullptr;

  protected:
    void FormShow() override;

  private:
    Mode mode_;
    TfmStoreName* nameWindow_ = nullptr;
};

class TfmStoreName : public TfmDialog {
    Q_OBJECT
  public:
    explicit TfmStoreName(QWidget* parent);

    // Store mode: slot index 0..29, the name editable; recall mode: preset number 0..30.
    void Prepare(TfmPresetList::Mode mode, int choice, const QString& numberText, const QString& name);
    TfmPresetList::Mode Mode() const { return mode_; }
    int Choice() const { return choice_; }

    // The name as the unit keeps it: 8-bit characters, padded with spaces to 14 bytes.
    PresetNameBytes NameBytes() const;

    std::function<void(int slotIndex, const PresetNameBytes& name)> onStore;
    std::function<void(int presetNumber)> onRecall;
    TfmPresetList* list = nullptr;  // the list the choice came from, closed with this window

    QLabel* lTitle = nullptr;
    QLineEdit* edName = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* bnCancel = nullptr;

  protected:
    void FormShow() override;

  private:
    void Confirm();

    TfmPresetList::Mode mode_ = TfmPresetList::Mode::Store;
    int choice_ = 0;
};

}  // namespace tessaly
