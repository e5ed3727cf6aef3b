#include "ui/window/application.h"

#include <QLoggingCategory>
#include <QMessageBox>
#include <QPalette>
#include <QStyleFactory>
#include <clocale>
#include <exception>

#include "model/program_texts.h"

Q_LOGGING_CATEGORY(lcApp, "tessaly.app")

namespace tessaly {

namespace {
std::function<void(const QString&)>& ErrorBox() {
    static std::function<void(const QString&)> box;
    return box;
}
}  // namespace

TessalyApplication::TessalyApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Value texts are formatted and read with the C library; a decimal comma from the user's
    // locale would change what is shown and what typed values mean.
    std::setlocale(LC_NUMERIC, "C");
    // One dark look for every window, dialogs and menus included, whatever the desktop's theme.
    setStyle(QStyleFactory::create("Fusion"));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x23, 0x26, 0x2c));
    dark.setColor(QPalette::WindowText, QColor(0xd8, 0xdd, 0xe4));
    dark.setColor(QPalette::Base, QColor(0x16, 0x18, 0x1c));
    dark.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2e, 0x35));
    dark.setColor(QPalette::Text, QColor(0xe8, 0xec, 0xf0));
    dark.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x90, 0x9a));
    dark.setColor(QPalette::Button, QColor(0x2f, 0x34, 0x3c));
    dark.setColor(QPalette::ButtonText, QColor(0xe8, 0xec, 0xf0));
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0x8b, 0xd4));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::ToolTipBase, QColor(0x2f, 0x34, 0x3c));
    dark.setColor(QPalette::ToolTipText, QColor(0xe8, 0xec, 0xf0));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x6a, 0x70, 0x7a));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x6a, 0x70, 0x7a));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x6a, 0x70, 0x7a));
    setPalette(dark);
    setApplicationName(QString::fromUtf8(kApplicationTitle.data(), kApplicationTitle.size()));
    // No display name: the desktop would append it to every window title, which names the program
    // already.
    setApplicationVersion(QString::fromUtf8(kVersionText.data(), kVersionText.size()));
}

bool TessalyApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowErrorBox(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowErrorBox(QStringLiteral("Unknown error"));
    }
    return false;
}

void TessalyApplication::SetErrorBox(std::function<void(const QString&)> box) {
    ErrorBox() = std::move(box);
}

void TessalyApplication::ShowErrorBox(const QString& message) {
    qCWarning(lcApp) << "handler failed:" << message;
    if (ErrorBox()) {
        ErrorBox()(message);
        return;
    }
    QMessageBox::critical(activeWindow(),
                          QString::fromUtf8(kApplicationTitle.data(), kApplicationTitle.size()), message);
}

}  // namespace tessaly
