// Process entry of the editor.

#include <QAbstractButton>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "link/hid_hidapi.h"
#include "model/file_io.h"
#include "sim/sim_hid.h"
#include "sim/sim_runner.h"
#include "ui/text/app_texts.h"
#include "ui/window/application.h"
#include "ui/window/main_window.h"
#include "ui/window/options.h"
#include "ui/window/single_instance.h"

namespace {

class FirstPaintQuit : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && !done_ && widget && widget->window() == parent()) {
            done_ = true;
            // Once the paint pass that this event starts is over, the process ends on the spot:
            // the measured start-up must not include taking the windows down again, and quit()
            // would ask the user first.
            QTimer::singleShot(0, qApp, [] {
                std::fflush(nullptr);
                std::_Exit(0);
            });
        }
        return false;
    }

  private:
    bool done_ = false;
};

// The first paint of any of the main window's widgets: the main window itself is covered by them.
void QuitAtFirstPaint(QWidget& window) {
    qApp->installEventFilter(new FirstPaintQuit(&window));
}

// Long enough for the level meters to show a few polls of the unit's levels.
constexpr int kScreenshotSettleMs = 1500;
constexpr int kScreenshotWaitMs = 30000;

// The picture of the main window once the unit's program has been read (--screenshot): saved as a
// PNG file like every other file the editor writes, whole or not at all, and then the editor ends.
void SaveWhenRead(tessaly::TfmMain& main, const QString& path) {
    auto* watch = new QTimer(&main);
    const QDeadlineTimer deadline(kScreenshotWaitMs);
    QObject::connect(watch, &QTimer::timeout, &main, [&main, watch, deadline, path] {
        if (!main.Connection().Ready()) {
            if (!deadline.hasExpired()) return;
            watch->stop();
            std::fprintf(stderr, "No unit was read within %d s: no screenshot\n", kScreenshotWaitMs / 1000);
            QCoreApplication::exit(1);
            return;
        }
        watch->stop();
        QTimer::singleShot(kScreenshotSettleMs, &main, [&main, path] {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QString error;
            const bool saved =
                main.grab().toImage().save(&buffer, "PNG") &&
                tessaly::files::WriteFileAtomically(
                    path, {reinterpret_cast<const std::uint8_t*>(png.constData()), std::size_t(png.size())},
                    &error);
            if (!saved) std::fprintf(stderr, "The screenshot was not saved: %s\n", qPrintable(error));
            QCoreApplication::exit(saved ? 0 : 1);
        });
    });
    watch->start(100);
}

// The memory benchmark's walk (TESSALY_SHOW_EVERY_PAGE): once the unit's program has been read and
// the meters have run a while, "online" on standard output; a moment later every page is opened in
// turn from its button on the page bar, each painted before the next, and then "every page shown".
// The benchmark reads the process's memory at each line; the editor ends on its own soon after.
constexpr int kWalkSettleMs = 1500;
constexpr int kWalkPageMs = 300;
constexpr int kWalkEndMs = 10000;

void ShowEveryPageWhenRead(tessaly::TfmMain& main) {
    auto* watch = new QTimer(&main);
    const QDeadlineTimer deadline(kScreenshotWaitMs);
    QObject::connect(watch, &QTimer::timeout, &main, [&main, watch, deadline] {
        if (!main.Connection().Ready()) {
            if (!deadline.hasExpired()) return;
            watch->stop();
            std::fprintf(stderr, "No unit was read within %d s\n", kScreenshotWaitMs / 1000);
            QCoreApplication::exit(1);
            return;
        }
        watch->stop();
        QTimer::singleShot(kWalkSettleMs, &main, [&main] {
            std::printf("online\n");
            std::fflush(stdout);
            QList<QAbstractButton*> buttons;
            for (const char* name :
                 {"rzbMenuGain", "rzbMenuGate", "rzbMenuComp", "rzbMenuDelay", "rzbMenuMatrix", "rzbMenuOut1",
                  "rzbMenuOut2", "rzbMenuOut3", "rzbMenuOut4"})
                if (auto* b = main.findChild<QAbstractButton*>(name)) buttons << b;
            for (int i = 0; i < buttons.size(); ++i)
                QTimer::singleShot(kWalkSettleMs + i * kWalkPageMs, buttons[i], &QAbstractButton::click);
            QTimer::singleShot(kWalkSettleMs + static_cast<int>(buttons.size()) * kWalkPageMs, &main, [] {
                std::printf("every page shown\n");
                std::fflush(stdout);
                QTimer::singleShot(kWalkEndMs, qApp, [] { std::_Exit(0); });
            });
        });
    });
    watch->start(100);
}

}  // namespace

int main(int argc, char** argv) {
    tessaly::AnswerHelpOrVersion(argc, argv);
    tessaly::TessalyApplication app(argc, argv);
    const tessaly::EditorOptions options = tessaly::ParseEditorOptions(app);

    tessaly::SingleInstance instance(tessaly::DefaultInstanceFolder(), tessaly::DefaultInstanceKey());
    if (!instance.BecomePrimary()) {
        const bool activated = instance.ActivateRunning(2000, options.file);
        std::fprintf(stderr, "%s\n",
                     !activated               ? "The editor is already running."
                     : options.file.isEmpty() ? "The editor is already running; it was brought to the front."
                                              : "The editor is already running; it was brought to the front "
                                                "and opens the file.");
        return 0;
    }
    QDir::setCurrent(QCoreApplication::applicationDirPath());

    // The simulated unit answers on a pseudo-terminal in a thread of its own, like a unit on a
    // serial cable, and its port is tried before any other.
    tessaly::sim::SimRunner simulatedUnit;
    QStringList scanPorts = options.serialPorts;
    if (options.simulate) {
        QString error;
        if (!simulatedUnit.Start({.pty = true}, {}, &error)) {
            std::fprintf(stderr, "The simulated unit did not start: %s\n", qPrintable(error));
            return 1;
        }
        scanPorts.prepend(simulatedUnit.PtyPath());
        std::fprintf(stderr, "Simulated unit on %s\n", qPrintable(simulatedUnit.PtyPath()));
    }

    // On USB the simulated unit answers from the worker that writes to it, through a HID device
    // that only this editor sees.
    tessaly::sim::SharedUnit usbUnit;
    const tessaly::UsbId usbId = tessaly::AcceptedUsbId(options);
    std::unique_ptr<tessaly::HidController> hid;
    if (options.simulateUsb) {
        auto fake = std::make_unique<tessaly::sim::FakeHidController>();
        fake->Plug(usbId, tessaly::sim::kSimReportLength, tessaly::sim::UnitResponder(usbUnit));
        hid = std::move(fake);
        std::fprintf(stderr, "Simulated unit on USB %04X:%04X\n", usbId.vendorId, usbId.productId);
    } else {
        hid = tessaly::MakeHidapiController();
    }

    try {
        tessaly::TfmMain main;
        main.SetScanPorts(scanPorts);
        // What is hidden at start is built after the first paint: the window appears sooner.
        main.SetBuildHiddenPagesLater(true);
        main.CreateWindows();
        main.SetHidController(std::move(hid), usbId);
        // The simulated unit is the only unit a demo may reach: no network attempt unless asked for.
        if (!options.unitAddress.isNull()) {
            const quint32 a = options.unitAddress.toIPv4Address();
            main.Connection().SetUnitAddress(
                {static_cast<std::uint8_t>(a >> 24), static_cast<std::uint8_t>(a >> 16),
                 static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a)});
        } else if (options.simulate || options.simulateUsb) {
            main.Connection().SetUnitAddress({0, 0, 0, 0});
        }
        // Units on the network answer within the moment before the first scan; their answers
        // pick the unit address.
        if (!options.noDiscovery) main.Connection().SendDiscovery();
        main.FormCreate();
        main.RestoreWindowState();
        if (options.languageGiven) main.SelectLanguage(options.language == "German" ? 3 : 2);
        QObject::connect(&instance, &tessaly::SingleInstance::activationRequested, &main, [&main] {
            if (main.isMinimized()) main.showNormal();
            main.raise();
            main.activateWindow();
        });
        // Queued: the other editor is acknowledged before a dialog of the opening may wait.
        QObject::connect(
            &instance, &tessaly::SingleInstance::openRequested, &main,
            [&main](const QString& file) { main.OpenHandedFile(file); }, Qt::QueuedConnection);
        main.show();
        if (!options.file.isEmpty()) main.OpenFileAtStart(options.file);
        // The start-up benchmark's end mark: the main window's first paint, then the process ends.
        if (qEnvironmentVariableIsSet("TESSALY_QUIT_AT_FIRST_PAINT")) QuitAtFirstPaint(main);
        if (!options.screenshot.isEmpty()) SaveWhenRead(main, options.screenshot);
        if (qEnvironmentVariableIsSet("TESSALY_SHOW_EVERY_PAGE")) ShowEveryPageWhenRead(main);
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, app.applicationName(), QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
