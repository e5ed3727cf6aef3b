// Arbitrary bytes as a JSON program. Two ways in: the input as the whole document, or, when it
// starts with 'P', the JSON of a program with fields replaced: each further line names a field
// (container or value) by its first two bytes and gives the new value as JSON in the rest, or as text
// when the rest is not JSON, so that every type reaches every field. A refusal must name its
// reason; an accepted program must hold only values the unit can take, keep the image bytes the
// JSON does not carry, and come back unchanged through its own JSON.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cli/program_json.h"
#include "model/unit_files.h"

using namespace tessaly;

namespace {

// A field's place: object keys and array indexes from the top.
using Place = std::vector<QJsonValue>;

void Places(const QJsonValue& v, Place at, std::vector<Place>& out) {
    out.push_back(at);
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            Place next = at;
            next.push_back(it.key());
            Places(*it, next, out);
        }
    } else if (v.isArray()) {
        const QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i) {
            Place next = at;
            next.push_back(static_cast<int>(i));
            Places(a[i], next, out);
        }
    }
}

QJsonValue Replaced(const QJsonValue& in, const Place& at, std::size_t depth, const QJsonValue& value) {
    if (depth == at.size()) return value;
    if (in.isArray()) {
        QJsonArray a = in.toArray();
        const qsizetype i = at[depth].toInt();
        if (i < a.size()) a[i] = Replaced(a[i], at, depth + 1, value);
        return a;
    }
    QJsonObject o = in.toObject();
    const QString key = at[depth].toString();
    o[key] = Replaced(o.value(key), at, depth + 1, value);
    return o;
}

// A program whose image bytes outside the JSON's reach are marked, to see that they are kept.
PresetImage Base() {
    PresetImage img = PresetImage::Default();
    for (std::size_t i : {std::size_t{0}, std::size_t{1}}) img.SetU8(i, 0xA5);
    for (std::size_t i = files::kProgramEnd; i < layout::kImageSize; ++i) img.SetU8(i, 0x5A);
    return img;
}

void Check(const QJsonObject& json) {
    static const PresetImage base = Base();
    QString error;
    const auto program = cli::ProgramFromJson(json, base, &error);
    if (!program) {
        if (error.isEmpty()) std::abort();
        return;
    }
    if (!files::ProgramInRange(*program)) std::abort();
    for (std::size_t i : {std::size_t{0}, std::size_t{1}})
        if (program->U8(i) != base.U8(i)) std::abort();
    for (std::size_t i = files::kProgramEnd; i < layout::kImageSize; ++i)
        if (program->U8(i) != base.U8(i)) std::abort();
    const auto again = cli::ProgramFromJson(cli::ProgramToJson(*program), base, &error);
    if (!again || !(*again == *program)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (size == 0 || data[0] != 'P') {
        const QJsonDocument doc = QJsonDocument::fromJson(input);
        if (doc.isObject()) Check(doc.object());
        return 0;
    }
    static const QJsonObject start = cli::ProgramToJson(PresetImage::Default());
    static const std::vector<Place> places = [] {
        std::vector<Place> all;
        Places(start, {}, all);
        return all;
    }();
    QJsonValue json = start;
    for (const QByteArray& line : input.mid(1).split('\n')) {
        if (line.size() < 2) continue;
        const std::size_t pick = static_cast<std::uint8_t>(line[0]) << 8 | static_cast<std::uint8_t>(line[1]);
        const Place& at = places[pick % places.size()];
        const QByteArray text = line.mid(2);
        const QJsonDocument parsed = QJsonDocument::fromJson("[" + text + "]");
        const QJsonValue value = parsed.isArray() && parsed.array().size() == 1
                                     ? parsed.array().at(0)
                                     : QJsonValue(QString::fromUtf8(text));
        json = Replaced(json, at, 0, value);
    }
    if (json.isObject()) Check(json.toObject());
    return 0;
}
