/*
 * Chooses the name for a save, reads a bounded start of a file, and passes writes on to
 * WriteFileBytes.
 */
#include "model/file_io.h"

#include <QFile>

#include "model/file_write.h"

namespace tessaly::files {

QString FileNameForSaving(const QString& chosen, FileKind kind) {
    const QString lower = kind == FileKind::Preset ? QStringLiteral("prs") : QStringLiteral("unt");
    const QString upper = lower.toUpper();
    // Only the file's own name is cut: a folder such as "v1.prs" must stay the folder it is.
    const qsizetype nameAt = chosen.lastIndexOf(u'/') + 1;
    qsizetype end = chosen.size();
    for (qsizetype i = chosen.indexOf(u'.', nameAt); i >= 0; i = chosen.indexOf(u'.', i + 1)) {
        // Only three characters are compared, so "a.prs.bak" and "a.prset" both become "a.prs".
        // "v1.2" has no match and becomes "v1.2.prs", as does mixed case: "a.Prs" gives
        // "a.Prs.prs".
        const QString ext = chosen.mid(i + 1, 3);
        if (ext == lower || ext == upper) {
            end = i;
            break;
        }
    }
    return chosen.left(end) + u'.' + lower;
}

std::optional<Bytes> ReadFileStart(const QString& path, std::size_t limit) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    // A read error after a successful open gives empty bytes, not nullopt.
    const QByteArray data = f.read(static_cast<qint64>(limit));
    return Bytes(data.begin(), data.end());
}

bool WriteFileAtomically(const QString& path, std::span<const std::uint8_t> bytes, QString* error) {
    return WriteFileBytes(path, bytes, error);
}

}  // namespace tessaly::files
