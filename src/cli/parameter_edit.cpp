/*
 * Reads and changes settings of a preset by dotted path, and turns the difference between two
 * presets into calls on a unit model. Reading filters the text lines of the whole program. Writing
 * goes through JSON: the preset is converted, one channel's object is copied out, the typed values
 * are normalised and stored in the copy, the copies are put back, and ProgramFromJson builds the
 * resulting image or reports an error. The preset passed in stays as it was, so a refused edit
 * leaves nothing half done. ApplyDifferences works on the raw image bytes instead and calls a
 * setter only where the two images differ.
 */
#include "cli/parameter_edit.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

#include "cli/program_json.h"
#include "model/unit_text.h"
#include "model/value_encoding.h"

namespace tessaly::cli {

namespace {

using namespace layout;

// The length is passed on explicitly because a string_view need not end in a null character.
QString Q(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// True when `text` reads as a frequency ("80Hz", "1.2 kHz", "1k"): a filter's value without a key.
bool IsFrequency(const QString& text) {
    // The unit is required: "80Hz" matches but a bare "80" does not, and SetParameter then takes
    // it as a slope.
    static const QRegularExpression re(
        QStringLiteral("^\\s*[-+]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)\\s*(?:hz|khz|k)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(text).hasMatch();
}

// A value as the program's JSON takes it, from what a user types for this key: words to the words
// the JSON writes. Numbers go as typed; the program's reader takes every usual spelling of them.
// Nothing, with the reason, for a word the key does not take.
std::optional<QJsonValue> Normalise(const QString& key, const QString& value, QString* why) {
    const QString lower = value.trimmed().toLower();
    if (key == "mute" || key == "bypass") {
        // Anything but a switch word is left as typed, for the program's reader to refuse.
        if (const auto on = SwitchFromText(value)) return *on;
        return value;
    }
    // Spaces and hyphens are ignored, so "Low-Shelf" becomes "lowshelf" and returns "low shelf".
    // An unknown type drops through to the end and is returned as typed.
    if (key == "type") {
        for (const char* t :
             {"peak", "low shelf", "high shelf", "low pass", "high pass", "allpass1", "allpass2"})
            if (QString(t).remove(' ') == QString(lower).remove(' ').remove('-')) return QString(t);
    }
    if (key == "slope") {
        // "lr24", "LK -24", "bw12", "off": letters and the number of dB per octave.
        QString s = QString(lower).remove(' ').remove('-');
        if (s == "off") return QStringLiteral("off");
        // Both prefixes are accepted for the same slopes: "LR 24" is reduced to "lr24", becomes
        // "lk24" here, and is compared with each slope name reduced in the same way. The match
        // returns the name in its full spelling.
        s.replace("lr", "lk");
        for (int code = 1; code <= 10; ++code) {
            const QString name = Q(SlopeName(code));
            if (QString(name).toLower().remove(' ').remove('-') == s) return name;
        }
    }
    if ((key == "inputs" || key == "link") && lower == "none") return QString();
    if (key == "polarity") {
        // The unit knows two polarities; a file may keep another number the unit once held, a
        // set may not make one.
        if (lower == "normal" || lower == "off" || lower == "0") return QStringLiteral("normal");
        if (lower == "inverted" || lower == "on" || lower == "1") return QStringLiteral("inverted");
        *why = QStringLiteral("\"%1\" is not a polarity: normal or inverted (off or on, 0 or 1)")
                   .arg(EscapedText(value));
        // This is the one branch that returns nothing, and it has already written the reason, so
        // why must not be null.
        return std::nullopt;
    }
    return value;
}

// The JSON object a path's first part names, and where to put it back.
struct Target {
    // A copy: changes to it reach the program only when it is stored back at side and index.
    QJsonObject object;
    QString side;  // "inputs", "outputs", or empty for the program itself
    int index = -1;
};

// Finds a channel by its "channel" value, ignoring case, with inputs searched before outputs.
// Nothing is returned when no channel matches.
std::optional<Target> Channel(const QJsonObject& json, const QString& part) {
    const QString p = part.toLower();
    for (const char* side : {"inputs", "outputs"}) {
        const QJsonArray a = json.value(side).toArray();
        for (qsizetype i = 0; i < a.size(); ++i)
            if (a[i].toObject().value("channel").toString().toLower() == p)
                return Target{a[i].toObject(), side, static_cast<int>(i)};
    }
    return std::nullopt;
}

}  // namespace

QStringList GetParameter(const PresetImage& program, const QString& path) {
    const QString p = path.toLower();
    QStringList out;
    for (const QString& line : ProgramLines(program)) {
        const QString at = line.section(": ", 0, 0);
        // The added dot keeps whole path parts apart: "x.peq1" also lists "x.peq1.freq", but not a
        // path starting "x.peq10".
        if (at == p || at.startsWith(p + '.')) out << line;
    }
    return out;
}

// Sets one value, or several key=value pairs when the path names a group, and returns the edited
// preset. On failure it returns nothing, with the reason in error if that is not null.
std::optional<PresetImage> SetParameter(const PresetImage& program, const QString& path,
                                        const QStringList& values, QString* error,
                                        const ReadOptions& options) {
    QJsonObject json = ProgramToJson(program);
    const QStringList parts = path.toLower().split('.');
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return std::nullopt;
    };
    if (values.isEmpty()) return fail(QStringLiteral("%1: no value given").arg(path));
    if (parts.size() == 1 && parts[0] == "name") {
        // Only the path was lowercased; the name keeps its case, and its words are joined again
        // with single spaces.
        json["name"] = values.join(' ');
        return ProgramFromJson(json, program, error, options);
    }
    auto target = Channel(json, parts[0]);
    if (!target || parts.size() < 2) return fail(QStringLiteral("%1: no such parameter").arg(path));
    QJsonObject& ch = target->object;
    // The object the values go into (the channel, a band, a filter, the gate or compressor) and,
    // for a single value, its key.
    QString key = parts.size() == 2 ? parts[1] : parts[2];
    static const QRegularExpression band(QStringLiteral("^peq([1-7])$"));
    const auto bandMatch = band.match(parts[1]);
    // A group is a two-part path to a band or nested object: "x.peq3" takes pairs, while
    // "x.peq3.freq" takes a single value.
    const bool group = parts.size() == 2 && (bandMatch.hasMatch() || ch.value(parts[1]).isObject());
    QJsonObject inner;
    QJsonArray peq = ch.value("peq").toArray();
    // Bands count from 1 in paths and from 0 in the array, so "peq3" gives 2; -1 means the path
    // names no band.
    const int bandIndex = bandMatch.hasMatch() ? bandMatch.captured(1).toInt() - 1 : -1;
    if (bandIndex >= 0) {
        // A channel without a "peq" entry gives an empty array, which has to be refused before it
        // is indexed.
        if (peq.isEmpty()) return fail(QStringLiteral("%1: inputs have no equaliser").arg(path));
        inner = peq[bandIndex].toObject();
    } else if (parts.size() >= 2 && ch.value(parts[1]).isObject()) {
        inner = ch.value(parts[1]).toObject();
    }
    const bool intoInner = bandIndex >= 0 || (parts.size() >= 2 && ch.value(parts[1]).isObject());
    QJsonObject& into = intoInner ? inner : ch;
    QString refused;
    // Returns false when the key does not exist, so an edit cannot add keys, and for "channel",
    // which identifies the object. A value that is not accepted still returns true but fills
    // refused, so callers must check both.
    auto put = [&](const QString& k, const QString& v) -> bool {
        if (!into.contains(k) || k == "channel") return false;
        const auto value = Normalise(k, v, &refused);
        if (value) into[k] = *value;
        return true;
    };
    if (group) {
        // key=value pairs; a filter also takes its frequency and slope without keys.
        for (const QString& v : values) {
            // The value is everything after the first equals sign, including any later ones.
            QString k = v.section('=', 0, 0).toLower(), val = v.section('=', 1);
            if (!v.contains('=')) {
                k = IsFrequency(v) ? "freq" : "slope";
                val = v;
            }
            if (!put(k, val)) return fail(QStringLiteral("%1: no parameter \"%2\"").arg(path, k));
            if (!refused.isEmpty()) return fail(QStringLiteral("%1.%2: %3").arg(path, k, refused));
        }
    } else {
        if (parts.size() > 3 || !put(key, values.join(' ')))
            return fail(QStringLiteral("%1: no such parameter").arg(path));
        if (!refused.isEmpty()) return fail(QStringLiteral("%1: %2").arg(path, refused));
    }
    // The copies go back from the inside out: band into array, array into channel, channel into
    // its side, side into the program. Skipping a level would lose the edit.
    if (bandIndex >= 0) {
        peq[bandIndex] = inner;
        ch["peq"] = peq;
    } else if (intoInner) {
        ch[parts[1]] = inner;
    }
    QJsonArray side = json.value(target->side).toArray();
    side[target->index] = ch;
    json[target->side] = side;
    return ProgramFromJson(json, program, error, options);
}

// Brings the model to the state of the target preset through its setters, leaving out settings
// that are already equal.
void ApplyDifferences(LUnitControl& model, const PresetImage& to) {
    // A copy, so every comparison is against the starting state, whatever the setters do to the
    // model's image.
    const PresetImage from = model.image;
    if (!std::equal(from.bytes().begin() + kPresetName, from.bytes().begin() + kPresetName + kPresetNameLen,
                    to.bytes().begin() + kPresetName)) {
        PresetNameBytes name{};
        std::copy_n(to.bytes().begin() + kPresetName, kPresetNameLen, name.begin());
        model.SetPresetName(name);
    }
    for (int ch = 0; ch < kChannels; ++ch) {
        const bool in = IsInput(ch);
        const std::size_t at = ChannelAt(ch);
        // Offsets here are relative to the channel's own block; the mute and bypass masks lie at
        // offsets of the whole image and are compared separately.
        auto changed = [&](std::size_t off, std::size_t len) {
            return !std::equal(from.bytes().begin() + static_cast<std::ptrdiff_t>(at + off),
                               from.bytes().begin() + static_cast<std::ptrdiff_t>(at + off + len),
                               to.bytes().begin() + static_cast<std::ptrdiff_t>(at + off));
        };
        if (changed(0, kChannelNameLen)) {
            ChannelNameBytes name{};
            std::copy_n(to.bytes().begin() + static_cast<std::ptrdiff_t>(at), kChannelNameLen, name.begin());
            model.SetChannelName(ch, name);
        }
        const std::size_t gain = in ? kInGain : kOutGain, pol = in ? kInPolarity : kOutPolarity,
                          link = in ? kInLinkMask : kOutLinkMask;
        if (changed(gain, 2)) model.SetGain(ch, to.U16(at + gain));
        if (changed(pol, 2)) model.SetPolarity(ch, to.U16(at + pol));
        const std::size_t muteAt = in ? kInputMuteMask : kOutputMuteMask;
        const unsigned bit = 1u << SidePos(ch);
        // Channels of one side share a mask, so only this channel's bit counts. Going from 1 to 5
        // changes bit 2 alone, and only the channel at position 2 gets a call.
        if ((from.U16(muteAt) & bit) != (to.U16(muteAt) & bit))
            model.SetMute(ch, (to.U16(muteAt) & bit) != 0);
        if (in) {
            if (changed(kInSource, 2)) model.SetInputSource(ch, to.U16(at + kInSource));
            if (changed(kInGate, kGateSize)) model.SetGate(ch, to.Gate(ch));
        } else {
            if (changed(kOutRouteMask, 2)) model.SetRoute(ch, to.U16(at + kOutRouteMask));
            const Crossover x = to.CrossoverOf(ch);
            // The setter takes frequency and slope together, so a change in either sends both; the
            // low pass works the same way.
            if (changed(kOutHpfFreq, 2) || changed(kOutHpfSlope, 1))
                model.SetHighPass(ch, x.hpfFreq, x.hpfSlope);
            if (changed(kOutLpfFreq, 2) || changed(kOutLpfSlope, 1))
                model.SetLowPass(ch, x.lpfFreq, x.lpfSlope);
            // Each output has its own two-byte bypass mask, with one bit per band: position 3
            // starts 6 bytes after the first.
            const std::size_t bypassAt = kBandBypassMask + 2 * static_cast<std::size_t>(SidePos(ch));
            for (int b = 0; b < kBands; ++b) {
                const unsigned bit = 1u << b;
                const bool bypass = (to.U16(bypassAt) & bit) != 0;
                const bool wasBypassed = (from.U16(bypassAt) & bit) != 0;
                // The bypass bit is stored apart from the band's settings but set by the same
                // call, so a change in either sends both.
                if (!(from.Band(ch, b) == to.Band(ch, b)) || wasBypassed != bypass)
                    model.SetPeqBand(ch, b, to.Band(ch, b), bypass);
            }
            if (changed(kOutComp, kCompSize)) model.SetComp(ch, to.Comp(ch));
            if (changed(kOutDelay, 2)) model.SetDelay(ch, to.U16(at + kOutDelay));
        }
        if (changed(link, 2)) model.SetLinkMask(ch, to.U16(at + link));
    }
}

}  // namespace tessaly::cli
