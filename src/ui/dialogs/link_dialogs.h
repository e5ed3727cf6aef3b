#pragma once
// The link dialog, where each channel chooses the channel of its side it follows, and the copy
// dialog, which copies one channel's settings onto another of the same side.

#include <array>

#include "ui/dialogs/dialogs.h"

class QButtonGroup;
class QComboBox;
class QPushButton;

namespace tessaly {

class LUnitControl;

// "InA" ... "InD", "Out1" ... "Out4": a channel as the unit's panel names it.
QString ChannelId(int ch);

// What the two dialogs ask of the main window.
class LinkHost {
  public:
    virtual ~LinkHost() = default;
    virtual LUnitControl& Model() = 0;
    // Copies src's settings onto dst (same side): with a unit connected by the unit itself and
    // read back when refresh is asked; without one into every member of dst's link group.
    virtual void CopyChannelSettings(int src, int dst, bool refresh) = 0;
    // The link masks changed: the screen is brought in line (through the unit when connected).
    virtual void AfterLinkChange() = 0;
    // Output ch's page button shows "Out<n>" when it leads itself, else "<ch>=<leader>".
    virtual void SetMenuLinkCaption(int leader, int ch) = 0;
    // Output ch's overlay toggles on the overview and the other output pages (outputs only).
    virtual void ShowOverlayToggles(int ch, bool visible) = 0;
    // Shows a page as its page button does.
    virtual void OpenPage(int tag) = 0;
};

class TfmLinkSel : public TfmDialog {
    Q_OBJECT
  public:
    TfmLinkSel(LinkHost& host, QWidget* parent);

    // The button in the row of channel ch (0..7) and the column of position col (0..3, at most
    // ch's own position); null outside the triangle.
    QPushButton* LinkButton(int ch, int col) const;
    // For every channel of ch's side from ch on whose bit is set in mask: press its button in
    // ch's column.
    void ShowLinkMaskInDialog(int ch, int mask);
    // Overlay toggles and captions of the channels that follow no one.
    void UpdateLinkCaptions();
    // Captions of every channel from the column it follows.
    void UpdateFollowerCaptions();
    bool LinkChanged() const { return linkChanged_; }

    // bnSet: apply; bnExit: cancel.
    void bnSetClick();
    void bnExitClick();
    // Every way out of the dialog but Set (Cancel, Esc, the window's close box) cancels: the
    // buttons go back to the links that are applied, so that no choice left behind rides along
    // with a later Set.
    void reject() override;
    QPushButton* bnSet = nullptr;
    QPushButton* bnExit = nullptr;

  protected:
    void FormShow() override;

  private:
    void RowClick(int ch, int col);
    void Press(int ch, int col);
    bool Down(int ch, int col) const;

    LinkHost& host_;
    std::array<std::array<QPushButton*, 4>, 8> grid_{};  // [row channel][column position]
    bool linkChanged_ = false;
};

class TfmCopy : public TfmDialog {
    Q_OBJECT
  public:
    TfmCopy(LinkHost& host, QWidget* parent);

    // Both copy buttons: Tag 0 copies between the inputs, Tag 1 between the outputs.
    void bnInChCopyClick(int tag);

    QComboBox* cbInSource = nullptr;
    QComboBox* cbInDestination = nullptr;
    QComboBox* cbOutSource = nullptr;
    QComboBox* cbOutDestination = nullptr;
    QPushButton* bnInChCopy = nullptr;
    QPushButton* bnOutChCopy = nullptr;
    QPushButton* bnExit = nullptr;

  protected:
    void FormShow() override;

  private:
    LinkHost& host_;
};

}  // namespace tessaly
