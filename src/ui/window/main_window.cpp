/*
 * Builds the main window around a design-sized client area and carries data between the unit
 * session's model, the page components and the dialogs. The constructor makes the session, the
 * controls and the menu; FormCreate relies on the dialogs from CreateWindows, then builds the page
 * components and fills them. With buildHiddenPagesLater_ set, components for hidden pages and the
 * dialogs marked late wait in two queues, worked off one step per event-loop turn after the first
 * paint, or earlier when a page or dialog is asked for. Fills from the model run with the
 * updating-screen state set.
 */
#include "ui/window/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <utility>

#include "link/port_list.h"
#include "link/usb_port.h"
#include "model/link_apply.h"
#include "model/unit_control.h"
#include "model/unit_text.h"
#include "ui/dialogs/command_reference.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/link_dialogs.h"
#include "ui/dialogs/lock_dialogs.h"
#include "ui/dialogs/name_dialogs.h"
#include "ui/dialogs/network_setup.h"
#include "ui/dialogs/preset_windows.h"
#include "ui/dialogs/process_dialog.h"
#include "ui/dialogs/scan_dialog.h"
#include "ui/dialogs/service_dialogs.h"
#include "ui/dialogs/traffic_windows.h"
#include "ui/pages/channel_strips.h"
#include "ui/pages/dynamics_pages.h"
#include "ui/pages/matrix_page.h"
#include "ui/pages/output_pages.h"
#include "ui/text/app_texts.h"
#include "ui/text/localisation.h"
#include "ui/text/stage_texts.h"
#include "ui/window/application.h"
#include "ui/window/control_tips.h"
#include "ui/window/edit_menu.h"
#include "ui/window/keyboard_habits.h"
#include "ui/window/page_registry.h"
#include "ui/window/status_bar.h"
#include "ui/window/unit_storage.h"

Q_LOGGING_CATEGORY(lcMain, "tessaly.main")

namespace tessaly {

namespace {

// Ties a page tag to its button and to the object names of its two group boxes, by which the
// lookups further down find them. For an output page the tag is also the channel number:
// SetMenuLinkCaption finds the button by channel, and GroupLeader is asked with the tag.
struct PageInfo {
    int tag;
    const char* button;
    const char* caption;
    const char* upper;
    const char* lower;
};

// Left to right on the page bar.
constexpr PageInfo kPages[] = {
    {kGainPage, "rzbMenuGain", "Gain", "rzgFftGain", "rzgParamGain"},
    {kGatePage, "rzbMenuGate", "Gate", "rzgFftGate", "rzgParamGate"},
    {kCompPage, "rzbMenuComp", "Comp", "rzgFftComp", "rzgParamComp"},
    {kDelayPage, "rzbMenuDelay", "Delay", "rzgFftDelay", "rzgParamDelay"},
    {kMatrixPage, "rzbMenuMatrix", "Matrix", "rzgFftMatrix", "rzgParamMatrix"},
    {4, "rzbMenuOut1", "Out1", "rzgFftOut1", "rzgParamOut1"},
    {5, "rzbMenuOut2", "Out2", "rzgFftOut2", "rzgParamOut2"},
    {6, "rzbMenuOut3", "Out3", "rzgFftOut3", "rzgParamOut3"},
    {7, "rzbMenuOut4", "Out4", "rzgFftOut4", "rzgParamOut4"},
};

// Gives null for a tag without a page. UpperGroup, LowerGroup and PageButton pass that on as a
// null widget, and SwitchPage ignores such a tag.
const PageInfo* PageOf(int tag) {
    for (const auto& p : kPages)
        if (p.tag == tag) return &p;
    return nullptr;
}

constexpr int kWorkStatusTimeoutMs = 10000;

// Design geometry of the client area (outer 1124 x 727 less frame and caption).
constexpr int kClientWidth = 1108;
constexpr int kBarHeight = 38;
constexpr int kMainHeight = 629;
constexpr int kUpperTop = 4;
constexpr int kUpperHeight = 284;
constexpr int kLowerTop = 292;
constexpr int kLowerHeight = 290;
// The preset bar spans 626 to 666 in the client area while the main frame spans 38 to 667, so the
// two overlap. FormCreate raises the bar for that reason.
constexpr int kPresetTop = 626;
constexpr int kPresetHeight = 40;
// 38 + 629 + 1 = 668. FormResize adds the extra height to this value.
constexpr int kClientHeight = kBarHeight + kMainHeight + 1;

const char* const kPageButtonStyle =
    "QPushButton { font: bold 16px 'Times New Roman'; color: white; background: #2b2f36;"
    " border: 1px solid #4a505a; border-radius: 3px; }"
    "QPushButton:checked { color: lime; background: #1b1e23; border-color: #6d7580; }";

// Runs `then` once, after the first paint of any widget of `window` has been handled.
class FirstPaintWatch : public QObject {
  public:
    FirstPaintWatch(QWidget* window, std::function<void()> then)
        : QObject(window), window_(window), then_(std::move(then)) {}

  protected:
    // Installed on the application, so it sees the events of other windows too and has to compare
    // the top-level window. The filter runs before the paint is delivered; the zero timer puts the
    // action off until control is back in the event loop. Removing the filter first keeps a second
    // paint from scheduling the moved-out function again, and returning false lets the paint go on
    // to its widget.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = event->type() == QEvent::Paint ? qobject_cast<QWidget*>(watched) : nullptr;
        if (widget && widget->window() == window_) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, window_, std::move(then_));
            deleteLater();
        }
        return false;
    }

  private:
    QWidget* window_;
    std::function<void()> then_;
};

}  // namespace

// A dialog marked late in CreateWindows joins the list when its step runs, so null can also mean
// that a window has not been made yet.
TfmDialog* AppWindows::Find(const QString& objectName) const {
    for (const auto& w : all)
        if (w && w->objectName() == objectName) return w;
    return nullptr;
}

// The session's link to the page dialogs that change links and copy channels.
class TfmMain::LinkDialogHost final : public LinkHost {
  public:
    explicit LinkDialogHost(TfmMain& main) : main_(main) {}
    LUnitControl& Model() override { return main_.unit_->Model(); }
    void CopyChannelSettings(int src, int dst, bool refresh) override {
        main_.unit_->CopyChannel(src, dst, refresh);
    }
    void AfterLinkChange() override {
        // Read before LinksChanged, so that the focus change depends on the state the link change
        // met, whatever that call does to it.
        const bool reread = main_.unit_->Connection().IdentityPending();
        main_.unit_->LinksChanged();
        if (reread) main_.rzbMenuLink_->setFocus();
    }
    void SetMenuLinkCaption(int leader, int ch) override { main_.SetMenuLinkCaption(leader, ch); }
    void ShowOverlayToggles(int ch, bool visible) override { main_.ShowOverlayToggles(ch, visible); }
    void OpenPage(int tag) override { main_.OpenPage(tag); }

  private:
    TfmMain& main_;
};

TfmMain::TfmMain() {
    setObjectName("fmMain");
    unit_ = std::make_unique<UnitSession>();
    unit_->SetTexts([](const QString& key) { return GetSidText(key); });
    unit_->AddObserver(this);
    linkHost_ = std::make_unique<LinkDialogHost>(*this);
    BuildControls();
    BuildStatusBar();
    BuildMenu();
    ConnectServiceMenu();
    // Comes after BuildControls and BuildMenu, since it sorts the page buttons by position and
    // marks the menu titles there and then.
    AddKeyboardHabits(this, rzgFunction_->objectName());
    tmStartConnect_ = new QTimer(this);
    tmStartConnect_->setObjectName("tmStartConnect");
    tmStartConnect_->setSingleShot(true);
    tmStartConnect_->setInterval(kStartConnectDelayMs);
    // Clicks the button instead of calling the handler, so that its checked state toggles just as
    // it does for the user.
    connect(tmStartConnect_, &QTimer::timeout, this, [this] { rzbMenuLink_->click(); });
    connect(rzbMenuLink_, &QPushButton::clicked, this, &TfmMain::LinkButtonClick);
    tmShowProgress_ = new QTimer(this);
    tmShowProgress_->setSingleShot(true);
    tmShowProgress_->setInterval(kProgressShowDelayMs);
    connect(tmShowProgress_, &QTimer::timeout, this, [this] {
        // The process window is made by CreateWindows, after this constructor; a timeout without
        // it does nothing.
        if (windows_.process) windows_.process->ShowModal();
    });
}

TfmMain::~TfmMain() {
    // After a normal close this is the second call, closeEvent having made the first, so closing
    // the engine has to bear being repeated.
    CloseEngines();
    // Whatever watches the session (the preset storage, the status bar, a file waiting for the
    // first connection) goes first: the session goes with this window's members, before the
    // window's children would be deleted.
    delete storage_;
    storage_ = nullptr;
    statusLine_ = nullptr;
    QList<QPointer<QObject>> watchers;
    for (QObject* o : findChildren<QObject*>())
        if (dynamic_cast<SessionObserver*>(o)) watchers.append(o);
    // Deleting one watcher also deletes its children, which may be further down this list. Their
    // QPointers then read null, and deleting null does nothing.
    for (const QPointer<QObject>& o : watchers) delete o.data();
}

// Controls are placed at their design coordinates first and registered with growth_ afterwards,
// because Add records the geometry a widget has at that moment. Registering before setGeometry
// would make the wrong rectangle the base of later layouts.
void TfmMain::BuildControls() {
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("fmMainScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(false);
    auto* central = new QWidget;
    client_ = central;
    central->setObjectName("fmMainClient");
    central->setStyleSheet(
        "#fmMainClient { background: #202328; }"
        "QFrame#rzgFunction, QFrame#rzgPreset { background: #2a2e35; border: 1px solid #3c424b; }"
        "QFrame#rzgMain { background: #1a1c20; border: 1px solid #3c424b; }"
        "QGroupBox { background: #23262c; border: 1px solid #3c424b; border-radius: 4px; }"
        "QLabel { color: #d8dde4; }");
    central->setFixedSize(kClientWidth, kClientHeight);
    scroll_->setWidget(central);
    setCentralWidget(scroll_);

    rzgFunction_ = new QFrame(central);
    rzgFunction_->setObjectName("rzgFunction");
    rzgFunction_->setGeometry(0, 0, kClientWidth, kBarHeight);
    // Nine buttons of 86 pixels, 92 apart from x = 8, end at 8 + 8 * 92 + 86 = 830. The address
    // label starts at 1108 - 272 = 836, so a tenth button would run into it.
    int x = 8;
    for (const auto& p : kPages) {
        auto* b = new QPushButton(p.caption, rzgFunction_);
        b->setObjectName(p.button);
        // AddKeyboardHabits recognises page buttons by this property. The link button is checkable
        // as well but has no tag, so it gets no page key.
        b->setProperty("Tag", p.tag);
        b->setCheckable(true);
        b->setAutoExclusive(true);
        b->setStyleSheet(kPageButtonStyle);
        b->setGeometry(x, 4, 86, 30);
        x += 92;
        connect(b, &QPushButton::clicked, this, [this, tag = p.tag] { SwitchPage(tag); });
    }
    rzbMenuLink_ = new QPushButton(GetSidText("SID_OFFLINE"), rzgFunction_);
    rzbMenuLink_->setObjectName("rzbMenuLink");
    // Not auto-exclusive, unlike the page buttons beside it: checking it leaves the current page's
    // button checked.
    rzbMenuLink_->setCheckable(true);
    rzbMenuLink_->setGeometry(kClientWidth - 92, 4, 84, 30);
    growth_.Add(rzgFunction_, kGrowWidth);
    growth_.Add(rzbMenuLink_, kFollowRight);
    rzbMenuLink_->setStyleSheet(
        "QPushButton { font: bold 14px; color: #ffcc66; background: #2b2f36; border: 1px solid #4a505a;"
        " border-radius: 3px; } QPushButton:checked { color: lime; background: #1b1e23; }");

    // The units that answered discovery, left of the link button; hidden until one answers.
    lbIp_ = new QLabel(QStringLiteral("IP"), rzgFunction_);
    lbIp_->setObjectName("lbIp");
    lbIp_->setGeometry(kClientWidth - 272, 7, 20, 24);
    rzcIpAddress_ = new QComboBox(rzgFunction_);
    rzcIpAddress_->setObjectName("rzcIpAddress");
    rzcIpAddress_->setGeometry(kClientWidth - 250, 7, 118, 24);
    rzcIpAddress_->setStyleSheet(
        "QComboBox { color: #d8dde4; background: #1b1e23; border: 1px solid #4a505a; border-radius: 3px;"
        " padding: 0 4px; } QComboBox:disabled { color: #6b717a; }"
        "QComboBox QAbstractItemView { color: #d8dde4; background: #1b1e23; selection-background-color: "
        "#3d8bd4; }");
    sbIpScan_ = new QToolButton(rzgFunction_);
    sbIpScan_->setObjectName("sbIpScan");
    sbIpScan_->setGeometry(kClientWidth - 128, 7, 28, 24);
    sbIpScan_->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    // The three are placed relative to the right edge, so they follow it together with the link
    // button.
    for (QWidget* w : std::initializer_list<QWidget*>{lbIp_, rzcIpAddress_, sbIpScan_}) {
        w->hide();
        growth_.Add(w, kFollowRight);
    }
    // Only a choice of the user's moves the unit; filling the list selects without sending.
    connect(rzcIpAddress_, &QComboBox::activated, this, &TfmMain::rzcIpAddressChange);
    connect(sbIpScan_, &QToolButton::clicked, this, &TfmMain::sbIpScanClick);

    rzgMain_ = new QFrame(central);
    rzgMain_->setObjectName("rzgMain");
    rzgMain_->setGeometry(0, kBarHeight, kClientWidth, kMainHeight);
    for (const auto& p : kPages) {
        auto* upper = new QGroupBox(rzgMain_);
        upper->setObjectName(p.upper);
        upper->setGeometry(6, kUpperTop, kClientWidth - 12, kUpperHeight);
        upper->hide();
        auto* lower = new QGroupBox(rzgMain_);
        lower->setObjectName(p.lower);
        lower->setGeometry(20, kLowerTop, kClientWidth - 40, kLowerHeight);
        lower->hide();
        // The upper group takes the whole growth in size, while the lower one keeps its size,
        // stays centred and moves down. With 100 extra pixels in width and 50 in height, the upper
        // group grows from 1096 x 284 to 1196 x 334 and the lower one moves from (20, 292) to (70,
        // 342).
        growth_.Add(upper, kGrowBoth);
        growth_.Add(lower, {kHalf, kAll});
    }
    growth_.Add(rzgMain_, kGrowBoth);

    rzgPreset_ = new QFrame(central);
    rzgPreset_->setObjectName("rzgPreset");
    rzgPreset_->setGeometry(10, kPresetTop, kClientWidth - 20, kPresetHeight);
    lbShowIdNumber_ = new QLabel("ID : 1", rzgPreset_);
    lbShowIdNumber_->setObjectName("lbShowIdNumber");
    lbShowIdNumber_->setGeometry(kClientWidth - 20 - 300, 10, 80, 20);
    lbShowIp_ = new QLabel("Disconnected", rzgPreset_);
    lbShowIp_->setObjectName("lbShowIp");
    lbShowIp_->setGeometry(kClientWidth - 20 - 210, 10, 200, 20);
    growth_.Add(rzgPreset_, {kHalf, kAll});
}

void TfmMain::BuildMenu() {
    QMenuBar* bar = menuBar();
    auto item = [](QMenu* m, const char* name, const QString& text) {
        QAction* a = m->addAction(text);
        // The object names are the handles by which ConnectServiceMenu, FormCreate and the check
        // mark updates find these actions again, so renaming one here means changing those lookups
        // too.
        a->setObjectName(name);
        return a;
    };
    auto sub = [bar](const char* name, const char* key) {
        QMenu* m = bar->addMenu(GetSidText(key));
        m->setObjectName(name);
        // The menu's action carries the name as well, because GiveMenuMnemonics takes a letter
        // from it when the title has no Latin ones.
        m->menuAction()->setObjectName(name);
        return m;
    };

    // Items whose actions arrive with their features stay disabled until then. Open, Save,
    // Upload and Download are enabled once the model exists (FormCreate).
    QMenu* file = sub("File", "SID_FILE");
    for (const auto& [name, key] : {std::pair{"Open", "SID_OPEN"}, std::pair{"Save", "SID_SAVE"}})
        item(file, name, GetSidText(key))->setEnabled(false);
    file->addSeparator();
    for (const auto& [name, key] : {std::pair{"Upload", "SID_UPLOAD"}, std::pair{"Download", "SID_DOWNLOAD"}})
        item(file, name, GetSidText(key))->setEnabled(false);
    file->addSeparator()->setVisible(false);
    item(file, "FactoryDefault", GetSidText("SID_RETRUN_FACTORY"))->setEnabled(false);
    file->addSeparator();
    connect(item(file, "Exit", GetSidText("SID_EXIT")), &QAction::triggered, this, &QWidget::close);
    // Filled once the model exists (FormCreate).
    editMenu_ = sub("Edit", "SID_EDIT");

    QAction* link = bar->addAction(GetSidText("SID_LINK"));
    link->setObjectName("Link");
    connect(link, &QAction::triggered, this, [this] {
        // The link window may still be waiting in the late queue; this makes it before the pointer
        // is tested. The other handlers here that open a late window do the same.
        EnsureWindows();
        if (windows_.linkSel) windows_.linkSel->exec();
    });
    QAction* copy = bar->addAction(GetSidText("SID_COPY"));
    copy->setObjectName("Copy");
    connect(copy, &QAction::triggered, this, [this] {
        EnsureWindows();
        if (windows_.copy) windows_.copy->exec();
    });
    QAction* lock = bar->addAction(GetSidText("SID_LOCK"));
    lock->setObjectName("Lock");
    lock->setEnabled(false);
    // Created hidden: the working status is reachable only programmatically.
    QMenu* status = sub("WorkingStatus", "SID_WORK_STATUS");
    status->menuAction()->setVisible(false);
    auto* statusGroup = new QActionGroup(this);
    // The tag is the value handed to SetWorkStatus, and RefreshFromModel compares it with the
    // model's work status to place the check mark.
    for (const auto& [name, key, tag] :
         {std::tuple{"Memorize", "SID_MEMORIZE", 0}, std::tuple{"Forget", "SID_FORGET", 1},
          std::tuple{"U01", "SID_U01", 2}}) {
        QAction* a = item(status, name, GetSidText(key));
        a->setProperty("Tag", tag);
        a->setCheckable(true);
        a->setChecked(tag == 0);
        statusGroup->addAction(a);
        // An init capture, since a C++17 lambda cannot capture a structured binding by its name.
        connect(a, &QAction::triggered, this, [this, tag = tag] { SetWorkingStatus(tag); });
    }
    for (const auto& [name, key] :
         {std::pair{"SettingID", "SID_SET_ID"}, std::pair{"NetworkSetup", "SID_SET_NETWORK"}}) {
        QAction* a = bar->addAction(GetSidText(key));
        a->setObjectName(name);
        a->setVisible(false);
    }
    connect(findChild<QAction*>("NetworkSetup"), &QAction::triggered, this, &TfmMain::NetworkSetupClick);
    QAction* tone = bar->addAction(GetSidText("SID_TEST_TONE"));
    tone->setObjectName("TestTone");
    tone->setEnabled(false);
    QAction* names = bar->addAction(GetSidText("SID_CH_NAME_LIST"));
    names->setObjectName("ChNameList");
    names->setVisible(false);
    connect(names, &QAction::triggered, this, [this] {
        EnsureWindows();
        if (windows_.nameList) windows_.nameList->exec();
    });

    QMenu* lang = sub("LanguageSel", "SID_LANGUAGE");
    auto* group = new QActionGroup(this);
    // The tag is the index into kIds in SelectLanguage, so the two tables have to stay in step.
    const struct {
        const char* name;
        const char* key;
        int tag;
        bool visible;
    } langs[] = {{"ChineseSimplified", "SID_CHINESE_SIMPLIFIED", 0, false},
                 {"ChineseTraditional", "SID_CHINESE_TRODITIONAL", 1, false},
                 {"English", "SID_ENGLISH", 2, true},
                 {"German", "SID_GERMAN", 3, true}};
    for (const auto& l : langs) {
        QAction* a = item(lang, l.name, GetSidText(l.key));
        a->setProperty("Tag", l.tag);
        a->setCheckable(true);
        a->setVisible(l.visible);
        group->addAction(a);
        // The traditional Chinese item has no table and no action.
        if (l.tag != 1) connect(a, &QAction::triggered, this, [this, tag = l.tag] { SelectLanguage(tag); });
    }

    QMenu* help = sub("Help", "SID_HELP");
    help->menuAction()->setVisible(false);
    connect(item(help, "Rs232Code", GetSidText("SID_RS232_CODE")), &QAction::triggered, this, [this] {
        EnsureWindows();
        if (windows_.rs232) windows_.rs232->exec();
    });
    // The service windows stay out of the visible menu; technicians open them with the shortcuts.
    const std::pair<const char*, const char*> service[] = {{"MemoShow", "Message List"},
                                                           {"HidData", "Hid Data"}};
    for (const auto& [name, text] : service) {
        QAction* a = item(help, name, text);
        a->setVisible(false);
        connect(a, &QAction::triggered, this, [this, n = QString(name)] { ShowServiceWindow(n); });
    }
    // Separate shortcuts owned by the window, so the keys do not depend on the hidden menu
    // actions.
    for (const auto& [keys, name] :
         {std::pair{"Ctrl+Shift+H", "HidData"}, std::pair{"Ctrl+Shift+M", "MemoShow"}})
        connect(new QShortcut(QKeySequence(keys), this), &QShortcut::activated, this,
                [this, n = QString(name)] { ShowServiceWindow(n); });
    // The network setup and the discovery button are out of sight as well.
    connect(new QShortcut(QKeySequence("Ctrl+Shift+N"), this), &QShortcut::activated, this,
            &TfmMain::NetworkSetupClick);
    connect(new QShortcut(QKeySequence("Ctrl+Shift+I"), this), &QShortcut::activated, this,
            &TfmMain::sbIpScanClick);
    QAction* block = bar->addAction(GetSidText("SID_BLOCK"));
    block->setObjectName("BlockDiagram");
    block->setVisible(false);
    connectMenu_ = sub("Connect", "SID_CONNECT");
    connectMenu_->menuAction()->setVisible(false);
    connect(item(connectMenu_, "Connected", GetSidText("SID_CONNECT")), &QAction::triggered, this,
            &TfmMain::LinkButtonClick);

    QAction* about = bar->addAction(GetSidText("SID_ABOUT"));
    about->setObjectName("About");
    connect(about, &QAction::triggered, this, [this] {
        EnsureWindows();
        if (windows_.about) windows_.about->exec();
    });
}

void TfmMain::SetWorkingStatus(int status) {
    // Sets the marks here as well, for calls that do not come from the menu. setChecked emits no
    // triggered signal, so this does not lead back into the method.
    for (const char* name : {"Memorize", "Forget", "U01"})
        if (auto* a = findChild<QAction*>(name)) a->setChecked(a->property("Tag").toInt() == status);
    // Set before the model call, so that the 10 second limit is already in place for whatever that
    // call starts.
    SetLinkTimeout(kWorkStatusTimeoutMs);
    unit_->Model().SetWorkStatus(static_cast<std::uint16_t>(status));
}

void TfmMain::ConnectServiceMenu() {
    // Lifts the disabled state BuildMenu gave these actions, now that each gets a handler. A name
    // that finds no action is passed over.
    auto enable = [this](const char* name, void (TfmMain::*click)()) {
        QAction* a = findChild<QAction*>(name);
        if (!a) return;
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, click);
    };
    enable("FactoryDefault", &TfmMain::FactoryDefaultClick);
    enable("Lock", &TfmMain::LockClick);
    enable("TestTone", &TfmMain::TestToneClick);
    // A second way to the lock dialog, kept out of sight like the other setup items.
    QAction* lockSetup = menuBar()->addAction(GetSidText("SID_LOCK_SETUP"));
    lockSetup->setObjectName("LockSetup");
    lockSetup->setVisible(false);
    connect(lockSetup, &QAction::triggered, this, &TfmMain::LockClick);
    // Whether the unit keeps edits over a power cycle is the technician's choice, so the working
    // status is offered in the menu.
    if (auto* status = findChild<QMenu*>("WorkingStatus")) status->menuAction()->setVisible(true);
}

// Called at the end of CreateWindows. The factory, lock and password windows come from steps
// marked now; were one of them marked late, it might not exist yet when its callback is set here.
void TfmMain::ConnectServiceWindows() {
    windows_.factory->onConfirm = [this] { unit_->FactoryDefault(); };
    windows_.lockSetup->onLocked = [this] { unit_->Disconnect(); };
    TfmLockPassWord* unlock = windows_.lockPassWord;
    unlock->showMessage = [this](const QString& text) { ShowInformation(text); };
    unlock->onCancel = [this] { unit_->CancelUnlock(); };
}

// Shown without a nested event loop: the link, its timers and the level polling go on while the
// password is typed.
void TfmMain::UnlockWanted() {
    if (windows_.lockPassWord) windows_.lockPassWord->show();
}
void TfmMain::UnlockRefused() {
    if (windows_.lockPassWord) windows_.lockPassWord->Refused();
}
void TfmMain::UnlockTimedOut() {
    if (windows_.lockPassWord) windows_.lockPassWord->TimedOut();
}
void TfmMain::Unlocked() {
    if (windows_.lockPassWord) windows_.lockPassWord->Accepted();
}

// Opens the confirmation window and nothing more. The reset itself goes out through onConfirm, set
// in ConnectServiceWindows.
void TfmMain::FactoryDefaultClick() {
    if (!unit_->Ready()) {
        ShowInformation(GetSidText("SID_INFO_CON_FIRST"));
        return;
    }
    windows_.factory->show();
}

// Only a unit that has been read takes a password; without one the dialog would send nothing and
// close as if the lock had been set.
void TfmMain::LockClick() {
    if (!unit_->Ready()) {
        ShowInformation(GetSidText("SID_INFO_CON_FIRST"));
        return;
    }
    windows_.lockSetup->show();
}

void TfmMain::TestToneClick() {
    EnsureWindows();
    windows_.test->show();
}

void TfmMain::ShowUnitStage(UnitStage stage) {
    const StageTexts texts = UnitStageTexts(stage);
    rzbMenuLink_->setText(texts.button);
    // A click has already toggled the checkable button; clearing the check keeps the connected
    // colour off while a stage is being shown.
    rzbMenuLink_->setChecked(false);
    // A stage without a status text leaves the previous one standing.
    if (!texts.status.isEmpty()) lbShowIp_->setText(texts.status);
}

void TfmMain::SelectLanguage(int tag) {
    static const char* const kIds[] = {kLanguageChineseGB, kLanguageChineseBIG5, kLanguageEnglish,
                                       kLanguageGerman};
    // Keeps the index within the four entries of kIds.
    if (tag < 0 || tag > 3) return;
    // Compared before SetLanguageName: afterwards the names would match whatever was chosen, and
    // the captions would not be redone.
    const bool alreadyShown = tessaly::LanguageName() == kIds[tag];
    SetLanguageName(kIds[tag]);
    for (const char* name : {"ChineseSimplified", "ChineseTraditional", "English", "German"})
        if (auto* a = findChild<QAction*>(name)) a->setChecked(a->property("Tag").toInt() == tag);
    if (!alreadyShown) ApplyCaptions();
}

LanguageCaptionState TfmMain::CaptionState() const {
    LanguageCaptionState state;
    state.online = unit_->Online();
    // Until AdoptComponent has met the component that keeps the plot state, 0 and 4 are used.
    state.gatePlotInput = plotState_ ? plotState_->GatePlotInput() : 0;
    state.compPlotOutput = plotState_ ? plotState_->CompPlotOutput() : 4;
    state.setBandEditorTexts = SetBandEditorTexts;
    return state;
}

// Redoes all that depends on the language, in an order that matters: ApplyLanguage writes fresh
// titles, so the mnemonics have to be put in after it, and the components adjust their own
// captions once the general ones are in place.
void TfmMain::ApplyCaptions() {
    const LanguageCaptionState state = CaptionState();
    ApplyLanguage(this, state);
    GiveMenuMnemonics(menuBar());
    ApplyControlTips(this, ChannelNames());
    for (auto& c : components_) c->CaptionsChanged();
    if (statusLine_) statusLine_->Refresh();
    // Connected but not yet read: the link button goes back to the text of the current stage,
    // which the general online caption would otherwise hide.
    if (state.online && !unit_->Ready()) ShowUnitStage(unit_->Connection().Stage());
}

void TfmMain::CreateWindows() {
    // Each step makes one window; those marked late wait for the first paint when start-up builds
    // later. A window made late takes the captions of the language shown then.
    std::vector<std::pair<bool, std::function<void()>>> steps;
    auto add = [this](TfmDialog* d) {
        windows_.all.emplace_back(d);
        d->hide();
        // storage_ is set in FormCreate, after CreateWindows, so a non-null pointer marks a window
        // that is being made late.
        if (storage_) ApplyLanguage(d, CaptionState());
        return d;
    };
    auto now = [&steps](std::function<void()> step) { steps.emplace_back(false, std::move(step)); };
    auto late = [&steps](std::function<void()> step) { steps.emplace_back(true, std::move(step)); };
    // The steps capture add by value because a late one runs after this function has returned.
    now([this, add] {
        windows_.hidData = static_cast<TfmHidData*>(add(new TfmHidData(this)));
        // Lines are made whether or not anyone reads them; the log takes them only while it is
        // open, except the datagrams that reach the editor, which are there when it is opened.
        connect(this, &TfmMain::trafficLine, windows_.hidData, [log = windows_.hidData](const QString& line) {
            if (log->isVisible() || line.startsWith(QLatin1String(kUdpReadPrefix))) log->AddLine(line);
        });
    });
    now([this, add] { windows_.peqReset = static_cast<TfmPeqRst*>(add(new TfmPeqRst(this))); });
    late([this, add] { windows_.about = static_cast<TfmAbout*>(add(new TfmAbout(this))); });
    late([this, add] {
        add(new TfmRs232Code("fmRs232Code", QString::fromUtf8("RS232 \u534f\u8bae\u4ee3\u7801"), this));
        windows_.rs232 = static_cast<TfmRs232Code*>(
            add(new TfmRs232Code("fmRs232CodeEnglish", "RS232 Protocal Code", this)));
    });
    now([this, add] {
        windows_.lockPassWord = static_cast<TfmLockPassWord*>(add(new TfmLockPassWord(*unit_, this)));
        windows_.lockSetup = static_cast<TfmLockSetup*>(add(new TfmLockSetup(*unit_, this)));
        windows_.network = static_cast<TfmNetwork*>(add(new TfmNetwork(this)));
        windows_.process = static_cast<TfmProcess*>(add(new TfmProcess(this)));
        windows_.information = static_cast<TfmInformation*>(add(new TfmInformation(this)));
        windows_.exit = static_cast<TfmExit*>(add(new TfmExit(this)));
    });
    late([this, add] { windows_.memo = static_cast<TfmMemo*>(add(new TfmMemo(this))); });
    late([this, add] {
        windows_.recallList = static_cast<TfmPresetList*>(
            add(new TfmPresetList("fmRecallPreset", TfmPresetList::Mode::Recall, this)));
        // Both orders occur. When everything is built in place, this list comes before storeName,
        // whose own step then hands itself to the lists. When the list is made late, storeName
        // already exists and is passed on here.
        if (windows_.storeName) windows_.recallList->SetNameWindow(windows_.storeName);
        // The names may have arrived before this list existed, so the storage is asked to give
        // them out again.
        if (storage_) storage_->PresetNamesChanged();
    });
    late([this, add] {
        windows_.channelName = static_cast<TfmChannelName*>(add(new TfmChannelName(this)));
        windows_.channelName->applyName = [this](int ch, const ChannelNameBytes& n) {
            ApplyChannelName(ch, n);
        };
    });
    late([this, add] {
        windows_.storeList = static_cast<TfmPresetList*>(
            add(new TfmPresetList("fmStorePreset", TfmPresetList::Mode::Store, this)));
        if (windows_.storeName) windows_.storeList->SetNameWindow(windows_.storeName);
        if (storage_) storage_->PresetNamesChanged();
    });
    now([this, add] { windows_.factory = static_cast<TfmFactory*>(add(new TfmFactory(this))); });
    late([this, add] {
        windows_.test = static_cast<TfmTest*>(add(new TfmTest(*this, this)));
        // A test window made late has missed the first fill in RefreshFromModel and is filled at
        // once, under the guard that marks the changes as coming from the model. The link window's
        // step does the same.
        if (storage_) {
            UpdatingScreenGuard guard(*this);
            FillWindowsFromModel();
        }
    });
    late([this, add] {
        windows_.linkSel = static_cast<TfmLinkSel*>(add(new TfmLinkSel(*linkHost_, this)));
        if (storage_) {
            UpdatingScreenGuard guard(*this);
            FillWindowsFromModel();
        }
    });
    late([this, add] {
        windows_.nameList = static_cast<TfmChNameList*>(add(new TfmChNameList(this)));
        windows_.nameList->applyName = [this](int ch, const ChannelNameBytes& n) { ApplyChannelName(ch, n); };
        windows_.nameList->modelName = [this](int ch) { return unit_->Model().name(ch); };
    });
    now([this, add] {
        windows_.storeName = static_cast<TfmStoreName*>(add(new TfmStoreName(this)));
        for (TfmPresetList* list : {windows_.recallList, windows_.storeList})
            if (list) list->SetNameWindow(windows_.storeName);
    });
    now([this, add] {
        windows_.networkSetup = static_cast<TfmNetworkSetup*>(add(new TfmNetworkSetup(this)));
    });
    late([this, add] { windows_.copy = static_cast<TfmCopy*>(add(new TfmCopy(*linkHost_, this))); });
    // Without buildHiddenPagesLater_ each step runs here in list order, late or not. With it, late
    // steps keep their relative order in the queue.
    for (auto& [isLate, step] : steps) {
        if (isLate && buildHiddenPagesLater_)
            lateWindows_.push_back(std::move(step));
        else
            step();
    }

    // From here to the end, the windows used directly come from steps marked now; a late one may
    // still be in the queue.
    unit_->SetScanView(windows_.network);
    windows_.network->closeProgressWindow = [this] { CloseProgress(); };
    // The ports are listed anew at each request, not remembered from the time of this call.
    unit_->SetPortSource([this] {
        QStringList names;
        for (const SerialPortEntry& p : ListSerialPorts(scanPorts_)) names << p.location;
        return names;
    });
    windows_.network->SetManager(&unit_->Connection());
    windows_.network->onSetupClick = [this] { NetworkSetupClick(); };
    TfmNetworkSetup* setup = windows_.networkSetup;
    setup->deviceId = [this] { return int{DeviceId()}; };
    setup->unitAddress = [this] { return unit_->Connection().UnitAddress(); };
    setup->applyId = [this](int id) { unit_->SetUnitId(id); };
    setup->applyAddress = [this](const Ipv4& a) { SelectUnitAddress(a); };
    setup->showMessage = [this](const QString& text) { ShowInformation(text); };

    // close() leads back into closeEvent, which accepts the event if mayClose_ is already set.
    windows_.exit->onConfirm = [this] {
        mayClose_ = true;
        close();
    };
    windows_.exit->onCancel = [this] { mayClose_ = false; };
    ConnectServiceWindows();
}

// The queue is emptied before its first step runs. A step can reach code that asks for the windows
// again, for example the storage's lists callback; that inner call then finds nothing left, so no
// step runs twice and the list being walked does not change. Later calls cost nothing.
void TfmMain::EnsureWindows() {
    for (auto& step : std::exchange(lateWindows_, {})) step();
}

// Runs after CreateWindows, because the storage below takes references to the process and
// store-name windows. The storage comes before the components and the first refresh, which calls
// it; the captions come after the components, which create the controls to be labelled.
void TfmMain::FormCreate() {
    ResetWindowCaption();
    // A second instance never gets this far: it is turned away before any window exists.
    SetDeviceId(1);
    currentPage_ = kGainPage;
    shownGroups_ = kGainPage;

    // The Out1 upper group is visible beside the Gain one, which is raised over it below. The
    // first page change hides it.
    UpperGroup(4)->show();
    LowerGroup(kGainPage)->show();
    ResizeOuter(kDesignWidth, kDesignHeight);

    SetLanguageName(kLanguageEnglish);
    for (const char* name : {"ChineseSimplified", "ChineseTraditional"})
        if (auto* a = findChild<QAction*>(name)) a->setChecked(false);
    if (auto* a = findChild<QAction*>("English")) a->setChecked(true);

    // With make set, the late windows are built to obtain the list; without it the caller may get
    // null and has to allow for that.
    auto lists = [this](TfmPresetList::Mode mode, bool make) {
        if (make) EnsureWindows();
        return mode == TfmPresetList::Mode::Store ? windows_.storeList : windows_.recallList;
    };
    storage_ = new UnitStorage(*unit_, *this, *windows_.process, lists, *windows_.storeName);
    storage_->beforeOpen = [this] {
        // While the output pages have not been built there is no band to deselect.
        if (auto* pages = Component<OutputPages>()) pages->DeselectAllBands();
    };
    storage_->BuildPresetBar(rzgPreset_);
    BuildRecentFiles();
    edits_ = new EditMenu(*unit_, *this, editMenu_, rzgPreset_, this);
    for (const auto& [name, click] :
         {std::pair{"Open", &UnitStorage::OpenClick}, std::pair{"Save", &UnitStorage::SaveClick},
          std::pair{"Upload", &UnitStorage::UploadClick},
          std::pair{"Download", &UnitStorage::DownloadClick}}) {
        QAction* a = findChild<QAction*>(name);
        a->setEnabled(true);
        connect(a, &QAction::triggered, storage_, click);
    }
    for (auto& c : CreatePageComponents(*this)) {
        if (buildHiddenPagesLater_ && c->OnHiddenPagesOnly()) {
            LaterComponent later;
            later.component = std::move(c);
            // Notes which children each of the 18 groups has at this component's turn.
            // BuildHiddenPart compares against it to tell controls made earlier from those added
            // by components that came after.
            for (const auto& p : kPages)
                for (QGroupBox* g : {UpperGroup(p.tag), LowerGroup(p.tag)})
                    later.childrenBefore.emplace_back(g, g->children());
            hiddenPages_.push_back(std::move(later));
            continue;
        }
        c->Build();
        // Adopted after Build, when the controls exist, and before the first refresh, so the
        // levels_ and plotState_ shortcuts are in place for it.
        AdoptComponent(*c);
        components_.push_back(std::move(c));
    }
    if (BuildingLater()) {
        // After the paint has been handled, so that the window is on screen first.
        qApp->installEventFilter(new FirstPaintWatch(this, [this] { BuildLaterStep(); }));
    }
    // The page controls exist only now, so the language reaches them here.
    ApplyCaptions();

    // Marks the fill at start-up. BuildHiddenPart sets the same flag for components that were not
    // there for this one.
    initialRefresh_ = true;
    RefreshFromModel();
    initialRefresh_ = false;

    UpperGroup(kGainPage)->show();
    UpperGroup(kGainPage)->raise();
    LowerGroup(kGainPage)->raise();
    findChild<QPushButton*>("rzbMenuGain")->setChecked(true);
    rzgPreset_->raise();

    // The last step: the automatic connect gets its click only after the captions and the first
    // fill are done.
    tmStartConnect_->start();
}

// Looks for the further interfaces a component may implement and stores or connects what it finds;
// one component can match several of them. Components built in FormCreate and those built later
// both pass through here, so wiring that depends on a component's type belongs in this place.
void TfmMain::AdoptComponent(PageComponent& c) {
    if (auto* l = dynamic_cast<LevelDisplay*>(&c)) levels_ = l;
    if (auto* d = dynamic_cast<DynamicsPlotState*>(&c)) plotState_ = d;
    if (auto* o = dynamic_cast<OutputPages*>(&c)) {
        connect(o, &OutputPages::eqResetRequested, this, [this](int ch) {
            // The channel goes in first, since exec does not return until the dialog has closed.
            windows_.peqReset->channel = ch;
            windows_.peqReset->exec();
        });
        windows_.peqReset->onReset = [o](int ch) { o->SendAllBands(ch); };
    }
    if (auto* matrix = dynamic_cast<MatrixPage*>(&c))
        matrix->onNameClicked = [this](int ch) { OpenChannelNameDialog(ch); };
}

// Ends because BuildHiddenPage removes the entry it completes, which brings the next one to index
// 0.
void TfmMain::BuildHiddenPages() {
    while (!hiddenPages_.empty()) BuildHiddenPage(0);
}

// A page or a window a turn, so that a click in between is answered at the next turn.
void TfmMain::BuildLaterStep() {
    // Pages go before windows. Both queues are checked afresh at each turn, as a click in between
    // may have emptied either of them.
    if (!hiddenPages_.empty()) {
        BuildHiddenPart(0);
    } else if (!lateWindows_.empty()) {
        // Taken out of the queue before it runs, so that a step which itself asks for the late
        // windows does not find itself there again.
        auto step = std::move(lateWindows_.front());
        lateWindows_.erase(lateWindows_.begin());
        step();
    }
    if (BuildingLater()) QTimer::singleShot(0, this, [this] { BuildLaterStep(); });
}

// Can take over a component that BuildLaterStep has left half built: the number of parts done is
// kept in the queue entry.
void TfmMain::BuildHiddenPage(std::size_t index) {
    while (!BuildHiddenPart(index)) {
    }
}

// Does one part per call and returns true once the component is complete. With three parts, the
// first three calls each build one and return false; the fourth adopts and fills the component,
// removes it from the queue and returns true. The index then refers to the next entry or to none.
bool TfmMain::BuildHiddenPart(std::size_t index) {
    LaterComponent& later = hiddenPages_.at(index);
    // Counts the children of each group just before the first part, so those at this index and
    // beyond have been added since.
    if (later.partsBuilt == 0)
        for (const auto& entry : later.childrenBefore)
            later.atBuild.push_back(entry.first->children().size());
    if (later.partsBuilt < later.component->BuildParts()) {
        later.component->BuildPart(later.partsBuilt++);
        return false;
    }
    AdoptComponent(*later.component);
    // Panels of a component built after this one's turn float over its controls, as they would had
    // it been built in turn: what it builds goes under the lowest sibling that was not there at its
    // turn, whichever order the components left for later are built in.
    for (std::size_t g = 0; g < later.childrenBefore.size(); ++g) {
        // Say a group held A and B at the component's turn and a later component added C, so
        // atBuild is 3. If D is built now, C is the first child that was not there before, and D
        // is put under it.
        const auto& [group, before] = later.childrenBefore[g];
        const qsizetype atBuild = later.atBuild[g];
        // A copy, because stackUnder reorders the parent's own child list while the loop below is
        // still going by index.
        const QObjectList children = group->children();
        if (children.size() == atBuild) continue;
        QWidget* firstAfter = nullptr;
        for (qsizetype i = 0; i < atBuild && !firstAfter; ++i)
            if (!before.contains(children[i])) firstAfter = qobject_cast<QWidget*>(children[i]);
        if (!firstAfter) continue;
        for (qsizetype i = atBuild; i < children.size(); ++i)
            if (auto* w = qobject_cast<QWidget*>(children[i])) w->stackUnder(firstAfter);
    }
    // The captions of the groups it built in, then the same first fill the others had, sending
    // nothing, and the window's present growth.
    const LanguageCaptionState state = CaptionState();
    for (std::size_t g = 0; g < later.childrenBefore.size(); ++g)
        if (later.childrenBefore[g].first->children().size() != later.atBuild[g])
            ApplyLanguage(later.childrenBefore[g].first, state);
    later.component->CaptionsChanged();
    // A list of one, the form FillFromModel takes. The component has to be moved out before the
    // erase, after which the reference later is no longer valid.
    std::vector<std::unique_ptr<PageComponent>> built;
    built.push_back(std::move(later.component));
    hiddenPages_.erase(hiddenPages_.begin() + static_cast<std::ptrdiff_t>(index));
    SetUpdatingScreen(true);
    initialRefresh_ = true;
    FillFromModel(built);
    initialRefresh_ = false;
    SetUpdatingScreen(false);
    // Called with the updating state already off, the same order as in RefreshFromModel.
    built.front()->AfterRefresh();
    built.front()->Relayout(Growth());
    // Joins the list now that it is complete; until here, refreshes, resizes and page changes that
    // go through components_ have not reached the half-built component.
    components_.push_back(std::move(built.front()));
    return true;
}

QGroupBox* TfmMain::UpperGroup(int tag) const {
    const PageInfo* p = PageOf(tag);
    return p ? rzgMain_->findChild<QGroupBox*>(p->upper) : nullptr;
}

QGroupBox* TfmMain::LowerGroup(int tag) const {
    const PageInfo* p = PageOf(tag);
    return p ? rzgMain_->findChild<QGroupBox*>(p->lower) : nullptr;
}

QAbstractButton* TfmMain::PageButton(int tag) const {
    const PageInfo* p = PageOf(tag);
    return p ? rzgFunction_->findChild<QPushButton*>(p->button) : nullptr;
}

// Shows the group boxes of the tag's group leader and checks the tag's own button. Components
// still in the queue are completed first if they have controls on the leader's page, since its
// groups would otherwise appear without them.
void TfmMain::SwitchPage(int tag) {
    if (tag == currentPage_ || !PageOf(tag)) return;
    // Only the components of the page asked for, should the rest not have been built yet.
    for (std::size_t i = 0; i < hiddenPages_.size();)
        if (hiddenPages_[i].component->HasControlsOn(unit_->Model().GroupLeader(tag)))
            BuildHiddenPage(i);
        else
            ++i;
    // Building a page takes long enough that a reply in flight may time out meanwhile: allow one
    // more copy of it that does not count as a retry.
    unit_->Link().SetExtraResends(1);
    // A follower's page shows its leader's controls.
    const int next = unit_->Model().GroupLeader(tag);
    // Hides what is on screen, which for a follower's page is the leader's groups and not those of
    // currentPage_. If the next page has the same leader, the groups hidden here are shown again
    // below.
    UpperGroup(shownGroups_)->hide();
    LowerGroup(shownGroups_)->hide();
    // Upper groups overlap at start; hide every other one so only the page shown remains.
    for (const auto& p : kPages)
        if (p.tag != next) UpperGroup(p.tag)->hide();
    LowerGroup(next)->show();
    UpperGroup(next)->show();
    LowerGroup(next)->raise();
    UpperGroup(next)->raise();
    // setChecked emits no clicked signal, so this does not start a second page change.
    if (QAbstractButton* b = PageButton(tag)) b->setChecked(true);
    // The two differ on a follower's page: if channel 5 is led by 4, currentPage_ becomes 5 and
    // shownGroups_ 4.
    currentPage_ = tag;
    shownGroups_ = next;
    for (auto& c : components_) c->PageShown(tag);
}

// The controls of an output page belong to the channel that led its group when the page was
// opened. A new program may have other links: a page whose button now names a group other than
// the one whose controls are on screen would send every edit to the wrong output, so the Gain
// page, right whatever the links, takes its place.
void TfmMain::KeepPageBound() {
    // For example, page 5 opened under leader 4 shows group 4. If the new program drops that link,
    // the leader of 5 is 5 itself, which no longer matches, and the Gain page opens.
    if (IsOutput(currentPage_) && unit_->Model().GroupLeader(currentPage_) != shownGroups_)
        OpenPage(kGainPage);
}

// ---------------------------------------------------------------------------------------------
// Links, copies and names

void TfmMain::SetMenuLinkCaption(int leader, int ch) {
    // Inputs have no such caption and are ignored. With kInputs at 4, channel 5 reads "Out2" when
    // it leads itself and "2=1" when channel 4 leads it.
    if (!IsOutput(ch)) return;
    auto digit = [](int c) { return QString::number(c - kInputs + 1); };
    if (QAbstractButton* b = PageButton(ch))
        b->setText(leader == ch ? "Out" + digit(ch) : digit(ch) + "=" + digit(leader));
}

void TfmMain::ShowOverlayToggles(int ch, bool visible) {
    if (auto* pages = Component<OutputPages>()) pages->ShowOverlayToggles(ch, visible);
}

void TfmMain::OpenPage(int tag) {
    OpenPageOf(*this, tag);
}

void TfmMain::ApplyChannelName(int ch, const ChannelNameBytes& name) {
    // The matrix comes first, with the new bytes. The strips and the tips after it show the name
    // as read back from the model, not the argument.
    if (auto* matrix = Component<MatrixPage>()) matrix->ApplyChannelName(ch, name);
    if (auto* strips = Component<ChannelStrips>()) strips->ShowChannelName(ch, ChannelNames()(ch));
    ApplyControlTips(this, ChannelNames());
}

ChannelNameOf TfmMain::ChannelNames() const {
    // The returned function reads the model at each call, so it gives the current names even when
    // kept for a while. It holds this window's pointer and must not outlive it.
    return [this](int ch) {
        return FromUnitText(unit_->Model().name(ch)).left(static_cast<int>(layout::kChannelNameLen));
    };
}

void TfmMain::OpenChannelNameDialog(int ch) {
    auto* matrix = Component<MatrixPage>();
    // The name window is made late, so the queue is run before the pointer is tested.
    EnsureWindows();
    if (!matrix || !windows_.channelName) return;
    windows_.channelName->Prepare(ch, matrix->ShownName(ch));
    windows_.channelName->exec();
}

// ---------------------------------------------------------------------------------------------
// Layout

QSize TfmMain::OuterSize() const {
    // The scroll area leaves out the menu bar and the status bar, so the result compares directly
    // with the design size. ResizeOuter adds the heights of both bars for the same reason.
    const QSize client = scroll_->size();
    return {client.width() + kFrameWidth, client.height() + kFrameHeight};
}

void TfmMain::ResizeOuter(int width, int height) {
    // The status bar comes on top of the design's frame.
    resize(width - kFrameWidth,
           height - kFrameHeight + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
}

bool TfmMain::Scrolling() const {
    // One policy is enough to ask, since FormResize sets the same value for both directions.
    return scroll_->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

void TfmMain::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    FormResize();
}

WindowGrowth TfmMain::Growth() const {
    const QSize outer = OuterSize();
    // An unset dimension means smaller than the design, which is not the same as zero growth. With
    // a design of 1124 x 727, an outer size of 1200 x 700 gives a width growth of 76 and no
    // height.
    WindowGrowth growth;
    if (outer.height() >= kDesignHeight) growth.height = outer.height() - kDesignHeight;
    if (outer.width() >= kDesignWidth) growth.width = outer.width() - kDesignWidth;
    return growth;
}

// Below the design size a dimension keeps the last layout and the window scrolls instead.
void TfmMain::FormResize() {
    if (!scroll_) return;
    const QSize outer = OuterSize();
    // One short dimension allows scroll bars in both directions, because a bar along one edge
    // takes room from the other.
    const bool scroll = outer.width() < kDesignWidth || outer.height() < kDesignHeight;
    const Qt::ScrollBarPolicy policy = scroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    scroll_->setHorizontalScrollBarPolicy(policy);
    scroll_->setVerticalScrollBarPolicy(policy);
    const WindowGrowth growth = Growth();
    // Starts from the present size, so a dimension without growth keeps its last value. A width
    // growth of 76 makes the client 1184 wide and leaves the height alone.
    QSize client = client_->size();
    if (growth.height) client.setHeight(kClientHeight + *growth.height);
    if (growth.width) client.setWidth(kClientWidth + *growth.width);
    if (client != client_->size()) client_->setFixedSize(client);
    // The frames and groups get their new size before the components lay out the controls inside
    // them.
    growth_.Apply(growth);
    for (auto& c : components_) c->Relayout(growth);
    rzgMain_->update();
}

// Goes channel by channel through the given components, inputs before outputs, with the unit-wide
// values last. Both callers set the updating state around it; a new caller has to do the same.
void TfmMain::FillFromModel(const std::vector<std::unique_ptr<PageComponent>>& which) {
    for (int ch = 0; ch < kInputs; ++ch)
        for (auto& c : which) c->RefreshInput(ch);
    for (int ch = kInputs; ch < kChannels; ++ch)
        for (auto& c : which) c->RefreshOutput(ch);
    for (auto& c : which) c->RefreshUnit();
}

// Skips windows that have not been made; the steps that create them late call this method
// themselves. The link masks of all channels go in before the captions are updated.
void TfmMain::FillWindowsFromModel() {
    if (TfmLinkSel* links = windows_.linkSel) {
        for (int ch = 0; ch < kChannels; ++ch) links->ShowLinkMaskInDialog(ch, unit_->Model().linkMask(ch));
        links->UpdateLinkCaptions();
        links->UpdateFollowerCaptions();
    }
    if (windows_.test) windows_.test->ShowSignal(unit_->Model().toneMode(), unit_->Model().toneFreq());
}

// Brings the preset display, components, windows and check marks in line with the model. It needs
// storage_, so it cannot run before FormCreate has made it.
void TfmMain::RefreshFromModel() {
    SetUpdatingScreen(true);
    storage_->ShowCurrentPreset();
    FillFromModel(components_);
    FillWindowsFromModel();
    for (const char* name : {"Memorize", "Forget", "U01"})
        if (auto* a = findChild<QAction*>(name))
            a->setChecked(a->property("Tag").toInt() == unit_->Model().workStatus());
    SetUpdatingScreen(false);
    // Waits until every component has been filled and the updating state is off.
    for (auto& c : components_) c->AfterRefresh();
    // Tips that name channels follow a program with other names.
    ApplyControlTips(this, ChannelNames());
    // Comes last because it may change the page, and that can build queued components and hide the
    // groups just filled.
    KeepPageBound();
}
void TfmMain::CloseEngines() {
    if (unit_) unit_->Link().CloseEngine();
}

void TfmMain::closeEvent(QCloseEvent* e) {
    // The first attempt to close shows the exit window and is refused. Confirming there sets
    // mayClose_ and closes again, and that second pass gets through. While the exit window is
    // open, further attempts are refused without showing it again.
    if (windows_.exit && !windows_.exit->isVisible() && !mayClose_) windows_.exit->show();
    if (!mayClose_) {
        e->ignore();
        return;
    }
    // The window state is saved before the link engine is closed and the event accepted.
    SaveWindowState();
    CloseEngines();
    e->accept();
}

}  // namespace tessaly
