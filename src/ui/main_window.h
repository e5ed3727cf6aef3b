#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <memory>
#include <vector>

#include "link/link_owner.h"
#include "model/model_host.h"

class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;

namespace tessaly {

class LUnitControl;
class Plot;
class TfmExit;
class TfmInformation;
class TfmAbout;
class TfmDialog;

// The windows created at start besides the main window, in creation order.
struct AppWindows {
    std::vector<QPointer<TfmDialog>> all;  // creation order
    TfmExit* exit = nullptr;
    TfmInformation* information = nullptr;
    TfmAbout* about = nullptr;
    TfmDialog* network = nullptr;
    TfmDialog* Find(const QString& objectName) const;
};

class TfmMain : public QMainWindow, public ModelHost, public LinkOwner {
    Q_OBJECT
public:
    static constexpr int kDesignWidth = 1124;
    static constexpr int kDesignHeight = 727;
    static constexpr int kStartConnectDelayMs = 300;

    TfmMain();
    ~TfmMain() override;

    // Creates the other windows of the run, each once and hidden, in their fixed order.
    void CreateWindows();
    const AppWindows& Windows() const { return windows_; }
    void FormCreate();

    // ModelHost
    bool UpdatingScreen() const override { return updatingScreen_; }
    std::uint8_t DeviceId() const override { return static_cast<std::uint8_t>(deviceId_); }
    void SendCommand(const LCmd& cmd, bool append) override;
    void CurvesChanged(int ch) override;

    // LinkOwner: the two link messages
    void OnFrameReceived(const Bytes& frame) override;
    void OnLinkError(int code, int info) override;

    void SetDeviceId(int id);
    void SetLinkTimeout(int ms);
    void SetLinkRetries(int count);
    void SetPollSuspended(bool suspended);

    LUnitControl& UnitModel() { return *unitModel_; }
    int CurrentPage() const { return currentPage_; }
    bool MayClose() const { return mayClose_; }
    QTimer* StartConnectTimer() const { return tmStartConnect_; }

    // Serial ports the scan tries before the ones the system lists (the simulated unit's first).
    void SetScanPorts(const QStringList& ports) { scanPorts_ = ports; }
    const QStringList& ScanPorts() const { return scanPorts_; }

    // Language menu: Tag 0 simplified Chinese, 2 English, 3 German.
    void SelectLanguage(int tag);
    const QString& LanguageName() const { return languageName_; }

    // Page switch for a page button's Tag.
    void SwitchPage(int tag);

signals:
    // The link button was clicked while offline: the connection scan opens.
    void connectionScanRequested();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void BuildControls();
    void BuildMenu();
    QGroupBox* UpperGroup(int tag) const;
    QGroupBox* LowerGroup(int tag) const;
    int PageLeader(int tag) const;
    void LinkButtonClick();
    void ApplyCaptions();
    void CloseEngines();

    std::unique_ptr<LUnitControl> unitModel_;
    std::array<std::unique_ptr<Plot>, 5> plots_;  // Out1..Out4, then the overview
    AppWindows windows_;

    QStringList scanPorts_;
    QString comPortName_;
    QString languageName_;
    int deviceId_ = 1;
    int currentPage_ = 10;
    int compPlotOutput_ = 4;
    int gatePlotInput_ = 0;
    int draggedHandle_ = -1;
    int extraHeight_ = 0;
    bool initialRefresh_ = false;
    bool mayClose_ = false;
    bool levelRefresh_ = true;
    bool updatingScreen_ = false;
    bool online_ = false;
    std::array<std::uint8_t, 4> unitAddress_{169, 254, 67, 10};

    QFrame* rzgFunction_ = nullptr;
    QFrame* rzgMain_ = nullptr;
    QFrame* rzgPreset_ = nullptr;
    QPushButton* rzbMenuLink_ = nullptr;
    QLabel* lbShowIdNumber_ = nullptr;
    QLabel* lbShowIp_ = nullptr;
    QMenu* connectMenu_ = nullptr;
    QTimer* tmStartConnect_ = nullptr;
};

}  // namespace tessaly
