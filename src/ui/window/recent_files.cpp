/*
 * Keeps the Open Recent submenu in step with two stored lists, one for presets and one for unit
 * files. The lists live in QSettings and are read afresh for each change and each time the menu is
 * about to show. Adding, removing or clearing stores the result and then rebuilds the whole menu
 * from it. A chosen entry is checked on disk first, then handed to onOpen, or dropped from its
 * list and reported through onMissing.
 */
#include "ui/window/recent_files.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

#include "ui/text/localisation.h"

namespace tessaly {

namespace {

QString KeyOf(files::FileKind kind) {
    return kind == files::FileKind::Unit ? QStringLiteral("RecentFiles/units")
                                         : QStringLiteral("RecentFiles/presets");
}

// A file named in a menu: its name, then the folder it is in, so that two of the same name differ.
QString MenuText(int number, const QString& path) {
    const QFileInfo info(path);
    QString name = info.fileName();
    // A single & in menu text marks a shortcut key, so it is doubled to show as itself.
    name.replace(u'&', QStringLiteral("&&"));
    QString folder = QDir::toNativeSeparators(info.absolutePath());
    folder.replace(u'&', QStringLiteral("&&"));
    // Name and folder go in with one arg() call, so a "%3" inside a file name is not taken for a
    // placeholder.
    return QStringLiteral("&%1 %2  (%3)").arg(number).arg(name, folder);
}

}  // namespace

// Everything but .unt, in any case, counts as a preset, even a name without a suffix.
files::FileKind FileKindOf(const QString& path) {
    return QFileInfo(path).suffix().compare(QStringLiteral("unt"), Qt::CaseInsensitive) == 0
               ? files::FileKind::Unit
               : files::FileKind::Preset;
}

RecentFiles::RecentFiles(QMenu* fileMenu, QAction* before, QObject* parent)
    : QObject(parent), menu_(new QMenu(GetSidText("SID_OPEN_RECENT"), fileMenu)) {
    menu_->setObjectName("OpenRecent");
    menu_->menuAction()->setObjectName("OpenRecent");
    fileMenu->insertMenu(before, menu_);
    // Another editor of the same user may have changed the lists since.
    connect(menu_, &QMenu::aboutToShow, this, &RecentFiles::Rebuild);
    Rebuild();
}

QStringList RecentFiles::Files(files::FileKind kind) const {
    return QSettings().value(KeyOf(kind)).toStringList();
}

void RecentFiles::Store(files::FileKind kind, const QStringList& list) {
    QSettings settings;
    if (list.isEmpty())
        settings.remove(KeyOf(kind));
    else
        settings.setValue(KeyOf(kind), list);
}

void RecentFiles::Add(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const files::FileKind kind = FileKindOf(absolute);
    QStringList list = Files(kind);
    // Taken out before it is put in front, so a file used again moves up instead of appearing
    // twice: A, B, C becomes C, A, B. The size limit then drops the oldest.
    list.removeAll(absolute);
    list.prepend(absolute);
    while (list.size() > kMaxPerKind) list.removeLast();
    Store(kind, list);
    Rebuild();
}

// The path must equal the stored text exactly, as the one from a menu entry does.
void RecentFiles::Remove(const QString& path) {
    const files::FileKind kind = FileKindOf(path);
    QStringList list = Files(kind);
    list.removeAll(path);
    Store(kind, list);
    Rebuild();
}

void RecentFiles::Clear() {
    for (files::FileKind kind : {files::FileKind::Preset, files::FileKind::Unit}) Store(kind, {});
    Rebuild();
}

void RecentFiles::Rebuild() {
    // The item being chosen may be among them: its signal is still being sent.
    for (QAction* a : menu_->actions()) {
        menu_->removeAction(a);
        a->deleteLater();
    }
    // Numbering runs on across both kinds: after three presets the first unit file is 4.
    int number = 1;
    bool any = false;
    for (files::FileKind kind : {files::FileKind::Preset, files::FileKind::Unit}) {
        const QStringList list = Files(kind);
        if (list.isEmpty()) continue;
        if (any) menu_->addSeparator();
        for (const QString& path : list) {
            QAction* a = menu_->addAction(MenuText(number++, path));
            a->setObjectName("RecentFile");
            a->setData(path);
            a->setToolTip(path);
            // The path is captured by value, because the list it comes from is gone when the entry
            // is clicked.
            connect(a, &QAction::triggered, this, [this, path] { Choose(path); });
        }
        any = true;
    }
    if (any) menu_->addSeparator();
    QAction* clear = menu_->addAction(GetSidText("SID_CLEAR_RECENT"));
    clear->setObjectName("ClearRecent");
    // With both lists empty the menu holds this entry alone, greyed out.
    clear->setEnabled(any);
    connect(clear, &QAction::triggered, this, &RecentFiles::Clear);
}

void RecentFiles::Choose(const QString& path) {
    if (!QFileInfo(path).isFile()) {
        // Remove rebuilds the menu while this entry's signal is still running. The path belongs to
        // that entry's handler and stays valid for onMissing because Rebuild defers the deletion.
        Remove(path);
        if (onMissing) onMissing(path);
        return;
    }
    if (onOpen) onOpen(path);
}

}  // namespace tessaly
