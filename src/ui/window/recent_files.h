#pragma once
// File > Open Recent: the last preset files and unit files opened or saved, newest first, kept in
// the user's settings so that the next run offers them too.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "model/unit_files.h"

class QAction;
class QMenu;

namespace tessaly {

// The kind of file a name stands for, by its extension: .unt is a unit file, anything else a
// preset file.
files::FileKind FileKindOf(const QString& path);

class RecentFiles : public QObject {
    Q_OBJECT
  public:
    static constexpr int kMaxPerKind = 8;

    // Puts the submenu into `fileMenu` before `before`.
    RecentFiles(QMenu* fileMenu, QAction* before, QObject* parent);

    // The file now heads the list of its kind (absolute path); the oldest beyond kMaxPerKind goes.
    void Add(const QString& path);
    void Remove(const QString& path);
    void Clear();
    QStringList Files(files::FileKind kind) const;
    QMenu* Menu() const { return menu_; }

    // Opens a chosen file that still exists.
    std::function<void(const QString& path)> onOpen;
    // Told of a chosen file that no longer exists; it has left the list already.
    std::function<void(const QString& path)> onMissing;

  private:
    void Store(files::FileKind kind, const QStringList& list);
    void Rebuild();
    void Choose(const QString& path);

    QMenu* menu_;
};

}  // namespace tessaly
