#pragma once
// The application object: an exception thrown while an event is handled ends that handler only,
// is shown in an error box, and the editor keeps running.

#include <QApplication>
#include <functional>

namespace tessaly {

class TessalyApplication : public QApplication {
    Q_OBJECT
  public:
    TessalyApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Shows the message; tests replace it to read the message instead of a modal box.
    static void SetErrorBox(std::function<void(const QString&)> box);
    static void ShowErrorBox(const QString& message);
};

}  // namespace tessaly
