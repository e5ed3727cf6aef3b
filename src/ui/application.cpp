/*
 * Sets up the Qt application and gives exceptions that escape an event handler one way out: notify
 * catches them and ShowErrorBox logs the text, then passes it to the installed box or to a message
 * box.
 */
#include "ui/application.h"

#include <QLoggingCategory>
#include <QMessageBox>
#include <clocale>
#include <exception>

#include "ui/app_texts.h"

Q_LOGGING_CATEGORY(lcApp, "tessaly.app")

namespace tessaly {

namespace {
std::function<void(const QString&)>& ErrorBox() {
    static std::function<void(const QString&)> box;
    return box;
}
}  // namespace

// On Unix the base constructor adopts the user's locale, so the numeric reset has to stay in the
// body, after it.
TessalyApplication::TessalyApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Value texts are formatted and read with the C library; a decimal comma from the user's
    // locale would change what is shown and what typed values mean.
    std::setlocale(LC_NUMERIC, "C");
    setApplicationName(QString::fromUtf8(kApplicationTitle.data(), kApplicationTitle.size()));
    setApplicationDisplayName(QString::fromUtf8(kApplicationTitle.data(), kApplicationTitle.size()));
    setApplicationVersion(QString::fromUtf8(kVersionText.data(), kVersionText.size()));
}

// An exception must not unwind through Qt's event loop; the failed event counts as unhandled and
// the loop goes on.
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

void TessalyApplication::SetErrorBox(std::function<void(const QString&)> box) { ErrorBox() = std::move(box); }

void TessalyApplication::ShowErrorBox(const QString& message) {
    qCWarning(lcApp) << "handler failed:" << message;
    // An installed box replaces the modal one, which would wait for a click.
    if (ErrorBox()) {
        ErrorBox()(message);
        return;
    }
    QMessageBox::critical(activeWindow(), QString::fromUtf8(kApplicationTitle.data(), kApplicationTitle.size()),
                          message);
}

}  // namespace tessaly
