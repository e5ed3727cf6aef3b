#pragma once
// The main window as far as the page components and the model see it: the page groups at the
// design geometry, the model, the screen-update guard and a SendCommand that records what is
// sent. What the pages ask of the window (online, current page, digital-input option) is a plain
// member the test sets; curve changes go on to the component in `pages`, as the main window
// passes them to its pages.

#include <QAbstractButton>
#include <QGroupBox>
#include <QWidget>
#include <cstdint>
#include <map>
#include <vector>

#include "model/model_host.h"
#include "model/unit_control.h"
#include "ui/window/page_component.h"

namespace tessaly::test {

// One command as the model sent it.
struct Sent {
    std::uint8_t code;
    Bytes data;
    bool append;
};

class RecordingWindow : public PageContext, public ModelHost {
  public:
    // Every page's upper and lower group, by the page button's Tag; the upper group's top edge
    // is at groupTop, the lower group starts 288 below it.
    explicit RecordingWindow(int groupTop = 4) {
        window.setObjectName("fmMain");
        window.resize(1108, 668);
        for (int tag : {10, 12, 8, 9, 11, 4, 5, 6, 7}) {
            upper[tag] = new QGroupBox(&window);
            upper[tag]->setGeometry(6, groupTop, 1096, 284);
            lower[tag] = new QGroupBox(&window);
            lower[tag]->setGeometry(20, groupTop + 288, 1068, 290);
        }
    }

    LUnitControl& Model() override { return model; }
    bool UpdatingScreen() const override { return updating; }
    void SetUpdatingScreen(bool on) override { updating = on; }
    bool InitialRefresh() const override { return initial; }
    QWidget* Window() override { return &window; }
    QGroupBox* UpperGroup(int tag) const override { return upper.count(tag) ? upper.at(tag) : nullptr; }
    QGroupBox* LowerGroup(int tag) const override { return lower.count(tag) ? lower.at(tag) : nullptr; }
    int CurrentPage() const override { return page; }
    QAbstractButton* PageButton(int tag) const override {
        return pageButtons.count(tag) ? pageButtons.at(tag) : nullptr;
    }
    bool Online() const override { return online; }
    int DigitalInputOption() const override { return digital; }
    std::uint8_t DeviceId() const override { return 1; }
    void SendCommand(const LCmd& cmd, bool append) override {
        if (record) sent.push_back({cmd.GetCmd(), cmd.GetData(), append});
    }
    void CurvesChanged(int ch) override {
        if (pages) pages->CurvesChanged(ch);
    }

    // The recorded commands with this code, in the order sent.
    std::vector<Sent> SentWith(std::uint8_t code) const {
        std::vector<Sent> out;
        for (const Sent& s : sent)
            if (s.code == code) out.push_back(s);
        return out;
    }

    QWidget window;
    std::map<int, QGroupBox*> upper;
    std::map<int, QGroupBox*> lower;
    std::map<int, QAbstractButton*> pageButtons;  // none unless a test adds them
    LUnitControl model{this};
    PageComponent* pages = nullptr;  // told of curve changes when set
    bool updating = false;
    bool initial = false;
    bool online = false;
    int page = 10;
    int digital = 0;
    bool record = true;  // when cleared, SendCommand keeps nothing (a benchmark's loop)
    std::vector<Sent> sent;
};

}  // namespace tessaly::test
