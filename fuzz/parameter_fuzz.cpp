// Arbitrary `get` and `set` requests against a program: the first line is the path, each further
// line one value. When the input starts with 'K', the next two bytes pick the path among the
// program's own parameters and groups (out2.peq3, out1.hpf, inA.gate...), so that values reach
// every one of them. A refused set must name its reason; an accepted one must give a program the
// unit can hold, with the image bytes outside the program kept.
#include <QSet>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "cli/parameter_edit.h"
#include "cli/program_json.h"
#include "model/unit_files.h"

using namespace tessaly;

namespace {

QStringList KnownPaths(const PresetImage& program) {
    QSet<QString> paths;
    for (const QString& line : cli::ProgramLines(program)) {
        const QStringList parts = line.section(": ", 0, 0).split('.');
        for (qsizetype n = 1; n <= parts.size(); ++n) paths.insert(parts.first(n).join('.'));
    }
    QStringList sorted(paths.begin(), paths.end());
    sorted.sort();
    return sorted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const PresetImage program = [] {
        PresetImage img = PresetImage::Default();
        img.SetU8(layout::kStoredMark, 0xA5);
        img.SetU16(layout::kWorkStatus, 3);
        return img;
    }();
    static const QStringList known = KnownPaths(program);
    QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString path;
    if (size >= 3 && data[0] == 'K') {
        path = known[(data[1] << 8 | data[2]) % known.size()];
        input = input.mid(3);
        if (input.startsWith('\n')) input = input.mid(1);
    } else {
        const qsizetype end = input.indexOf('\n');
        path = QString::fromUtf8(input.left(end));
        input = end < 0 ? QByteArray() : input.mid(end + 1);
    }
    QStringList values;
    if (!input.isEmpty())
        for (const QByteArray& v : input.split('\n')) values << QString::fromUtf8(v);

    const QStringList lines = cli::GetParameter(program, path);
    if (known.contains(path.toLower()) && lines.isEmpty()) std::abort();
    QString error;
    const auto set = cli::SetParameter(program, path, values, &error);
    if (!set) {
        if (error.isEmpty()) std::abort();
        return 0;
    }
    if (!files::ProgramInRange(*set)) std::abort();
    for (std::size_t i : {std::size_t{0}, std::size_t{1}})
        if (set->U8(i) != program.U8(i)) std::abort();
    for (std::size_t i = files::kProgramEnd; i < layout::kImageSize; ++i)
        if (set->U8(i) != program.U8(i)) std::abort();
    return 0;
}
