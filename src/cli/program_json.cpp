#include "cli/program_json.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "model/typed_value.h"
#include "model/unit_files.h"
#include "model/unit_text.h"
#include "model/value_encoding.h"
#include "model/value_grid.h"

namespace tessaly::cli {

namespace {

using namespace layout;

// Highest stored step of each field, inclusive; the lowest is 0 wherever these are used.
// ProgramFromJson hands them to Number and Lookup as `hi`, so they set both what is accepted and
// the range quoted in a refusal. kMaxThreshold is the compressor's end; the gate's threshold stops
// at 180 and is given where it is read.
constexpr int kMaxFreq = kFreqIndexMax, kMaxQ = kQStepMax, kMaxBandGain = 240, kMaxGain = kGainMax;
constexpr int kMaxSlope = 10, kMaxThreshold = 220, kMaxRatio = 15, kMaxKnee = 12;
constexpr int kRatioLimit = kRatioLimitStep;  // "Limit", the one entry that is not a number
// Indexed by the type code stored in a band, so the order is part of the format: moving an entry
// would change what existing files and images mean.
const char* const kTypes[] = {"peak",      "low shelf", "high shelf", "low pass",
                              "high pass", "allpass1",  "allpass2"};
// Indexed by input number, which is also the bit number in route and link masks.
const char* const kInputNames[] = {"InA", "InB", "InC", "InD"};

// Passes the length along, because a string_view need not end in a zero byte.
QString Q(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

QString FreqText(int i) {
    return FrequencyGrid().text(i);
}
QString QText(int i) {
    return QGrid().text(i);
}
QString BandGainText(int i) {
    return BandGainGrid().text(i);
}
// The image holds the delay as a count of samples; the grid turns that count into the time shown.
QString DelayMsText(int samples) {
    return DelayGrid().text(samples);
}
// The argument is a step on the time grid, not a number of milliseconds. Gate and compressor times
// share this one grid and differ just in the part of it they may use.
QString TimeText(int index) {
    return TimeGrid().text(index);
}
// Code 0 is worded here and the others take their name from the model. The reading table is built
// from this same function, so a changed word changes what files may hold.
QString SlopeText(int code) {
    return code == 0 ? QStringLiteral("off") : Q(SlopeName(code));
}
// A stored value other than 0 or 1 is written as its decimal number, so 7 becomes "7". The
// polarity reader in ProgramFromJson takes such numbers back, which keeps unusual images unchanged
// through a round trip.
QString PolarityText(unsigned v) {
    return v == 0 ? QStringLiteral("normal") : v == 1 ? QStringLiteral("inverted") : QString::number(v);
}
// Names go from the lowest bit up, joined by a comma without a space: mask 5 (bits 0 and 2) gives
// "InA,InC". Reader::Mask compares whole texts against this output, so order and separator are
// part of the file format.
QString RouteText(unsigned mask) {
    QStringList in;
    for (int i = 0; i < kInputs; ++i)
        if (mask & (1u << i)) in << kInputNames[i];
    return in.join(',');
}
// `side` 0 names inputs, any other value outputs: mask 6 gives "InB,InC" on side 0 and "Out2,Out3"
// on side 1. Bits above the fourth are not shown.
QString MaskText(unsigned mask, int side) {
    QStringList ch;
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << i))
            ch << (side == 0 ? QString(kInputNames[i]) : QStringLiteral("Out%1").arg(i + 1));
    return ch.join(',');
}

// A fixed-width name as text when the text gives back its bytes, else as hex.
QJsonValue NameValue(std::span<const std::uint8_t> bytes, bool zeroPadded) {
    std::string raw(bytes.begin(), bytes.end());
    std::string shown = raw;
    // The zeros are cut off as padding only if nothing but zeros follows the first one. A name
    // with bytes after a zero stays whole here and ends up as hex below.
    if (zeroPadded) {
        const auto end = raw.find('\0');
        if (end != std::string::npos && raw.find_first_not_of('\0', end) == std::string::npos)
            shown = raw.substr(0, end);
    }
    const QString text = FromUnitText(shown);
    // Runs the conversion backwards and pads as the reader will, to find out whether the text
    // alone is enough to restore the field. A space-padded name keeps its trailing spaces in the
    // text, since only zero padding was cut.
    std::string back = ToUnitText(text);
    back.resize(raw.size(), zeroPadded ? '\0' : ' ');
    // The zero test is needed besides the comparison: a zero inside a name could survive the
    // conversion, yet it is no readable text.
    if (back == raw && !text.contains(QChar(0))) return text;
    // Hex carries the full field width, padding included; Reader::Name insists on that length when
    // it reads the object back.
    return QJsonObject{
        {"hex", QString::fromLatin1(QByteArray(raw.data(), static_cast<qsizetype>(raw.size())).toHex())}};
}

// The stored values lo..hi by their texts, each text to the first value that shows it: a table
// of a kind of field, made once.
using Texts = QHash<QString, int>;
Texts TextsOf(int lo, int hi, const std::function<QString(int)>& text) {
    Texts texts;
    // Counting upwards makes the lowest stored value win where several share a text.
    for (int i = lo; i <= hi; ++i)
        if (const QString t = text(i); !texts.contains(t)) texts.insert(t, i);
    return texts;
}

// A kind of numeric field: one of the model's grids. Every number a user gives, in `set` or in a
// file, goes through one of these.
using Grid = NumberGrid;

// The unit as ParameterInfo reports it. Plain leaves the switch and gives an empty text, which
// stands for a number without a unit.
QString UnitSymbol(QuantityUnit unit) {
    switch (unit) {
        case QuantityUnit::Db:
            return QStringLiteral("dB");
        case QuantityUnit::Hz:
            return QStringLiteral("Hz");
        case QuantityUnit::Ms:
            return QStringLiteral("ms");
        case QuantityUnit::Ratio:
            return QStringLiteral("ratio");
        case QuantityUnit::Plain:
            break;
    }
    return {};
}

// Completes the sentence "... is not ..." that Number reports for text it cannot read as a number,
// so each entry has to fit after those words.
const char* UnitWords(QuantityUnit unit) {
    switch (unit) {
        case QuantityUnit::Db:
            return "a level in dB";
        case QuantityUnit::Hz:
            return "a frequency in Hz or kHz";
        case QuantityUnit::Ms:
            return "a time in ms";
        case QuantityUnit::Ratio:
            return "a ratio (e.g. 4, 4.0 or 4:1) or Limit";
        case QuantityUnit::Plain:
            return "a number";
    }
    return "a number";
}

}  // namespace

// Meant for display: a backslash already in the text passes through unchanged, so the result
// cannot be turned back into the original with certainty.
QString EscapedText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\n')
            out += QLatin1String("\\n");
        else if (u == '\r')
            out += QLatin1String("\\r");
        else if (u == '\t')
            out += QLatin1String("\\t");
        else if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            out += QString::asprintf("\\x%02x", unsigned{u});
        else if (u == 0x2028 || u == 0x2029)
            out += QString::asprintf("\\u%04x", unsigned{u});
        else
            out += c;
    }
    return out;
}

std::optional<std::string> UnitName(const QString& text, std::size_t width, const ReadOptions& options,
                                    const QString& path, QString* error) {
    // The whole text is converted once for the result. The loop below converts it again character
    // by character, because only that tells which characters do not come back as themselves and
    // lets the message name them.
    std::string raw = ToUnitText(text);
    QString outside;
    for (const QChar c : text)
        if (FromUnitText(ToUnitText(QString(c))) != c) outside += c;
    QStringList faults;
    if (!outside.isEmpty())
        faults << QStringLiteral("holds %1, which the unit's code page does not").arg(EscapedText(outside));
    // The length is taken after conversion, in bytes of the unit's code page. Both faults may be
    // collected, so one message can report them together.
    if (raw.size() > width)
        faults << QStringLiteral("is %1 characters long, the unit holds %2").arg(raw.size()).arg(width);
    // A text that fits is returned without padding; the caller fills the field, as the fill byte
    // differs between preset and channel names.
    if (faults.isEmpty()) return raw;
    const QString given = QStringLiteral("\"%1\"").arg(EscapedText(text));
    if (!options.lossy) {
        if (error)
            *error = QStringLiteral("%1: %2 %3; --lossy takes it as far as the unit can")
                         .arg(path, given, faults.join(" and "));
        return std::nullopt;
    }
    // Cuts but never lengthens, so a short name that is here because of its characters keeps its
    // length. With a width of 4, six characters "Subs-L" become "Subs".
    raw.resize(std::min(raw.size(), width));
    // The notice converts the final bytes back to text, so it shows what will be stored after both
    // the cut and the replaced characters.
    if (options.notices)
        options.notices->append(
            QStringLiteral("%1: %2 taken as \"%3\"").arg(path, given, EscapedText(FromUnitText(raw))));
    return raw;
}

namespace {

// A value as it stands in the file, for messages: text in quotes, anything else as JSON, cut short.
QString Shown(const QJsonValue& v) {
    if (v.isString()) return QStringLiteral("\"%1\"").arg(EscapedText(v.toString()));
    // QJsonDocument takes an array or an object at the top, not a bare value. The value is
    // therefore wrapped in a one-element array, and the next step takes the two brackets off
    // again.
    QString json = QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact));
    json = json.mid(1, json.size() - 2);
    constexpr qsizetype kShownMax = 40;
    return json.size() > kShownMax ? json.left(kShownMax) + "..." : json;
}

// Reading: each field by its path, the first problem kept. A field of another JSON type than the
// one written there is refused, so that a null or a number never passes as off, none or empty.
class Reader {
  public:
    // The options are copied, but `notices` and `described` inside them still point to the
    // caller's lists, which must outlive the Reader. `error` may be null.
    Reader(QString* error, const ReadOptions& options) : error_(error), options_(options) {}
    // Describes the field at `path` when a description is asked for.
    void Describe(ParameterInfo info, const QString& path) {
        // The path is put in lower case to match ProgramLines: a field read as "inA.gain" is
        // described as "ina.gain".
        if (!options_.described) return;
        info.path = path.toLower();
        options_.described->push_back(std::move(info));
    }
    bool Ok() const { return ok_; }
    // Does not stop the reading. Later calls change nothing in `error`, so the message names the
    // first problem in reading order, and ProgramFromJson drops the image once it sees that Ok()
    // is false.
    void Fail(const QString& path, const QString& why) {
        if (ok_ && error_) *error_ = QStringLiteral("%1: %2").arg(path, why);
        ok_ = false;
    }
    // A missing key is reported here and yields an undefined value. The typed readers report that
    // as missing too, but by then the first message is already kept. An empty `path` means the top
    // level, where the key alone is the path.
    QJsonValue At(const QJsonObject& o, const char* key, const QString& path) {
        if (!o.contains(key)) Fail(path.isEmpty() ? QString(key) : path + "." + key, "missing");
        return o.value(key);
    }
    // The field's text; a field that is not a string is refused and reads as nothing that matches.
    std::optional<QString> Text(const QJsonValue& v, const QString& path) {
        if (v.isString()) return v.toString();
        Fail(path, v.isUndefined() ? QStringLiteral("missing")
                                   : QStringLiteral("%1 is not a string").arg(Shown(v)));
        return std::nullopt;
    }
    QJsonObject Object(const QJsonValue& v, const QString& path) {
        if (v.isObject()) return v.toObject();
        Fail(path, v.isUndefined() ? QStringLiteral("missing")
                                   : QStringLiteral("%1 is not an object").arg(Shown(v)));
        return {};
    }
    QJsonArray Array(const QJsonValue& v, const QString& path) {
        if (v.isArray()) return v.toArray();
        Fail(path,
             v.isUndefined() ? QStringLiteral("missing") : QStringLiteral("%1 is not a list").arg(Shown(v)));
        return {};
    }
    // The stored value whose text equals the field's, among lo..hi.
    int Lookup(const QJsonValue& v, const QString& path, int lo, int hi, const Texts& texts) {
        // QHash has no useful order, so the pairs are sorted by stored value; the choices then
        // appear in the unit's own order.
        if (options_.described) {
            std::vector<std::pair<int, QString>> byValue;
            for (auto it = texts.begin(); it != texts.end(); ++it)
                if (it.value() >= lo && it.value() <= hi) byValue.emplace_back(it.value(), it.key());
            std::sort(byValue.begin(), byValue.end());
            ParameterInfo info{.type = "choice"};
            for (const auto& [value, text] : byValue) info.choices << text;
            Describe(info, path);
        }
        // On failure `lo` is returned, a value inside the range, so the callers can store it
        // without a check of their own. The -1 for an unknown text falls below `lo`, as the
        // callers start at 0. The match is exact, including case and spaces.
        const auto s = Text(v, path);
        if (!s) return lo;
        const int i = texts.value(*s, -1);
        if (i >= lo && i <= hi) return i;
        Fail(path, QStringLiteral("%1 is not a value the unit holds").arg(Shown(v)));
        return lo;
    }
    // A number on a grid: between two steps it is taken to the nearest, with a notice, or refused
    // when reading is strict; outside the grid's ends it is refused with the range and its steps.
    int Number(const QJsonValue& v, const QString& path, const Grid& g, int lo, int hi) {
        if (options_.described) {
            // The top step of the ratio grid is a word instead of a number. When the range reaches
            // it, the largest number is the step before, `hi - 1`, and the word is listed as a
            // choice. The range message below makes the same split.
            const bool limit = g.unit == QuantityUnit::Ratio && hi == kRatioLimit;
            ParameterInfo info{.type = "number",
                               .unit = UnitSymbol(g.unit),
                               .min = g.text(lo),
                               .max = g.text(limit ? hi - 1 : hi),
                               .step = QString::fromLatin1(g.steps)};
            if (limit) info.choices << g.text(hi);
            Describe(info, path);
        }
        const auto s = Text(v, path);
        if (!s) return lo;
        auto range = [&] {
            if (g.unit == QuantityUnit::Ratio && hi == kRatioLimit)
                return QStringLiteral("%1..%2 in %3, or %4")
                    .arg(g.text(lo), g.text(hi - 1), QString::fromLatin1(g.steps), g.text(hi));
            return QStringLiteral("%1..%2 in %3").arg(g.text(lo), g.text(hi), QString::fromLatin1(g.steps));
        };
        // Exact and Nearest both carry a usable index. The two refusals return `lo`, as a missing
        // or wrongly typed field does, and rely on Fail to have the image dropped.
        const TypedStep t = ReadTypedStep(*s, g, lo, hi);
        switch (t.outcome) {
            case TypedStep::Outcome::NotANumber:
                Fail(path, QStringLiteral("%1 is not %2").arg(Shown(v), UnitWords(g.unit)));
                return lo;
            case TypedStep::Outcome::OutOfRange:
                Fail(path, QStringLiteral("%1 lies outside %2").arg(Shown(v), range()));
                return lo;
            case TypedStep::Outcome::Exact:
                return t.index;
            case TypedStep::Outcome::Nearest:
                break;
        }
        const int i = t.index;
        // Strict reading refuses here but still names the nearest step, so the user can correct
        // the value. Otherwise that step is used, and the notice is the one sign that the value
        // was changed.
        if (options_.strict) {
            Fail(path, QStringLiteral("%1 lies between the unit's steps (%2); the nearest is %3")
                           .arg(Shown(v), QString::fromLatin1(g.steps), g.text(i)));
            return lo;
        }
        if (options_.notices)
            options_.notices->append(QStringLiteral("%1: %2 taken as %3, the nearest of the unit's steps")
                                         .arg(path, s->trimmed(), g.text(i)));
        return i;
    }
    bool Switch(const QJsonValue& v, const QString& path) {
        Describe({.type = "switch", .choices = {"off", "on"}}, path);
        if (v.isBool()) return v.toBool();
        // Numbers other than 0 and 1 get past this line and are not strings either, so they reach
        // the refusal: 2 is not taken as on.
        if (v.isDouble() && (v.toDouble() == 0 || v.toDouble() == 1)) return v.toDouble() == 1;
        if (v.isString())
            if (const auto on = SwitchFromText(v.toString())) return *on;
        Fail(path, v.isUndefined() ? QStringLiteral("missing")
                                   : QStringLiteral("%1 is not one of %2").arg(Shown(v), kSwitchWords));
        return false;
    }
    unsigned Mask(const QJsonValue& v, const QString& path, const std::function<QString(unsigned)>& text,
                  unsigned max) {
        // Doubling the bit gives the single-channel masks: for a `max` of 15 these are 1, 2, 4 and
        // 8. `max` has to be a run of set low bits for the choices to cover the masks tried below.
        if (options_.described) {
            ParameterInfo info{.type = "channels"};
            for (unsigned bit = 1; bit <= max; bit <<= 1) info.choices << text(bit);
            Describe(info, path);
        }
        const auto s = Text(v, path);
        if (!s) return 0;
        // Finds the mask by writing each candidate with `text` and comparing. No list parser is
        // needed and the reading cannot drift from the writing, but names must stand in channel
        // order: "InA,InB" gives 3, while "InB,InA" is refused. With a `max` of 15 this is at most
        // 16 tries.
        for (unsigned m = 0; m <= max; ++m)
            if (text(m) == *s) return m;
        Fail(path, QStringLiteral("%1 is not a channel list").arg(Shown(v)));
        return 0;
    }
    // Writes straight into the image through `out`. When the name is refused the field keeps the
    // bytes it had, and the failed state stops the image from being returned.
    void Name(const QJsonValue& v, const QString& path, std::span<std::uint8_t> out, bool zeroPadded) {
        Describe({.type = "name", .maxLength = static_cast<int>(out.size())}, path);
        // Checks for whole pairs of hex digits first, because QByteArray::fromHex skips characters
        // that are not hex digits instead of reporting them.
        static const QRegularExpression hexDigits(QStringLiteral("^([0-9a-fA-F]{2})*$"));
        std::string raw;
        if (v.isObject()) {
            const QJsonObject o = v.toObject();
            const QJsonValue hex = o.value("hex");
            if (o.size() != 1 || !hex.isString() || !hexDigits.match(hex.toString()).hasMatch())
                return Fail(path, QStringLiteral("%1 is not a name").arg(Shown(v)));
            raw = QByteArray::fromHex(hex.toString().toLatin1()).toStdString();
            // A hex name is never padded or cut: it stands for the exact bytes of the field, fill
            // included.
            if (raw.size() != out.size()) return Fail(path, "hex name of the wrong length");
        } else if (v.isString()) {
            QString why;
            // UnitName puts the path into its own message, so that text is stored directly; going
            // through Fail would print the path twice. The `ok_` test keeps the rule that the
            // first problem wins.
            const auto bytes = UnitName(v.toString(), out.size(), options_, path, &why);
            if (!bytes) {
                if (ok_ && error_) *error_ = why;
                ok_ = false;
                return;
            }
            raw = *bytes;
            raw.resize(out.size(), zeroPadded ? '\0' : ' ');
        } else {
            Fail(path, v.isUndefined() ? QStringLiteral("missing")
                                       : QStringLiteral("%1 is not a name").arg(Shown(v)));
            return;
        }
        // Both branches have brought `raw` to exactly the size of `out`, which this copy depends
        // on.
        std::copy(raw.begin(), raw.end(), out.begin());
    }

  private:
    QString* error_;
    ReadOptions options_;
    // Goes from true to false once and is never set back, so a Reader serves a single pass.
    bool ok_ = true;
};

}  // namespace

// Returns nothing for an unknown word instead of reporting it, which leaves the message, and the
// path in it, to the caller.
std::optional<bool> SwitchFromText(const QString& word) {
    const QString w = word.trimmed().toLower();
    if (w == "on" || w == "true" || w == "yes" || w == "1") return true;
    if (w == "off" || w == "false" || w == "no" || w == "0") return false;
    return std::nullopt;
}

// Numbers are written as strings in the grid's own spelling, not as JSON numbers, since the reader
// refuses a JSON number for those fields. Mute and bypass are JSON booleans.
QJsonObject ProgramToJson(const PresetImage& img) {
    QJsonArray inputs, outputs;
    for (int i = 0; i < kInputs; ++i) {
        const std::size_t at = InputAt(i);
        const GateParams g = img.Gate(i);
        inputs.append(QJsonObject{
            {"channel", kInputNames[i]},
            {"name", NameValue(img.Field(at + kInName, kChannelNameLen), true)},
            {"source", img.U16(at + kInSource) == 0 ? "analog" : "digital"},
            {"gain", Q(GainText(img.U16(at + kInGain)))},
            {"polarity", PolarityText(img.U16(at + kInPolarity))},
            {"mute", ((img.U16(kInputMuteMask) >> i) & 1u) != 0},
            {"link", MaskText(img.U16(at + kInLinkMask), 0)},
            {"gate", QJsonObject{{"attack", TimeText(g.attack)},
                                 {"release", TimeText(g.release)},
                                 {"hold", TimeText(g.hold)},
                                 {"threshold", Q(ThresholdText(g.threshold))}}},
        });
    }
    for (int o = 0; o < kOutputs; ++o) {
        // The image's crossover, band and compressor calls count outputs after the inputs, so with
        // four inputs Out1 is channel 4. OutputAt takes the output's own number.
        const int ch = kInputs + o;
        const std::size_t at = OutputAt(o);
        const Crossover x = img.CrossoverOf(ch);
        // Each output has a 16-bit bypass word, hence the 2 bytes per step: Out3 (o = 2) lies 4
        // bytes after the first. Bit b belongs to band b + 1, so the value 5 bypasses bands 1 and
        // 3.
        const unsigned bypass = img.U16(kBandBypassMask + 2 * static_cast<std::size_t>(o));
        QJsonArray peq;
        for (int b = 0; b < kBands; ++b) {
            const PeqBand band = img.Band(ch, b);
            peq.append(QJsonObject{{"freq", FreqText(band.freq)},
                                   {"q", QText(band.q)},
                                   {"gain", BandGainText(band.gain)},
                                   {"type", kTypes[band.type]},
                                   {"bypass", ((bypass >> b) & 1u) != 0}});
        }
        const CompParams c = img.Comp(ch);
        outputs.append(QJsonObject{
            {"channel", QStringLiteral("Out%1").arg(o + 1)},
            {"name", NameValue(img.Field(at + kOutName, kChannelNameLen), true)},
            {"inputs", RouteText(img.U16(at + kOutRouteMask))},
            {"hpf", QJsonObject{{"freq", FreqText(x.hpfFreq)}, {"slope", SlopeText(x.hpfSlope)}}},
            {"lpf", QJsonObject{{"freq", FreqText(x.lpfFreq)}, {"slope", SlopeText(x.lpfSlope)}}},
            {"peq", peq},
            {"comp", QJsonObject{{"ratio", Q(RatioText(c.ratio))},
                                 {"knee", Q(KneeText(c.knee))},
                                 {"attack", TimeText(c.attack)},
                                 {"release", TimeText(c.release)},
                                 {"threshold", Q(ThresholdText(c.threshold))}}},
            {"gain", Q(GainText(img.U16(at + kOutGain)))},
            {"polarity", PolarityText(img.U16(at + kOutPolarity))},
            {"delay", DelayMsText(img.U16(at + kOutDelay))},
            {"mute", ((img.U16(kOutputMuteMask) >> o) & 1u) != 0},
            {"link", MaskText(img.U16(at + kOutLinkMask), 1)},
        });
    }
    return QJsonObject{{"format", kProgramFormat},
                       {"name", NameValue(img.Field(kPresetName, kPresetNameLen), false)},
                       {"inputs", inputs},
                       {"outputs", outputs}};
}

std::optional<PresetImage> ProgramFromJson(const QJsonObject& json, const PresetImage& base, QString* error,
                                           const ReadOptions& options) {
    Reader r(error, options);
    // Comes before the other fields, so that a file of another format is reported as such and not
    // by whichever field it happens to lack.
    if (json.value("format").toString() != kProgramFormat) {
        r.Fail("format", QStringLiteral("not \"%1\"").arg(kProgramFormat));
        return std::nullopt;
    }
    // Works on a copy: bytes that no step below writes keep the values of `base`, and a failed
    // read leaves `base` untouched.
    PresetImage img = base;
    r.Name(r.At(json, "name", ""), "name", img.Field(kPresetName, kPresetNameLen), false);
    const QJsonArray inputs = r.Array(r.At(json, "inputs", ""), "inputs"),
                     outputs = r.Array(r.At(json, "outputs", ""), "outputs");
    // The one early stop for collected failures. The loops below index both lists up to the
    // channel counts, so the lists must be known to exist and have the right size.
    if (!r.Ok()) return std::nullopt;
    if (inputs.size() != kInputs || outputs.size() != kOutputs) {
        r.Fail("inputs/outputs", "four of each are needed");
        return std::nullopt;
    }
    // Takes back the decimal form that PolarityText writes for unusual values; "7" gives 7. The
    // limit of 0xFFFF is the width of the stored word, and a larger number is refused before the
    // cast could shorten it.
    auto polarity = [&r](const QJsonValue& v, const QString& path) -> std::uint16_t {
        r.Describe({.type = "choice", .choices = {"normal", "inverted"}}, path);
        const QString s = r.Text(v, path).value_or("normal");
        if (s == "normal") return 0;
        if (s == "inverted") return 1;
        bool ok = false;
        const uint n = s.toUInt(&ok);
        if (!ok || n > 0xFFFF) r.Fail(path, "not a polarity");
        return static_cast<std::uint16_t>(n);
    };
    // Built on the first call and kept, as the texts do not change between reads. The upper end
    // `kBands - 1` fits kTypes because there are as many band types as bands, seven; if either
    // count changes, this end and the one in the type Lookup must be given separately.
    static const Texts slopes = TextsOf(0, kMaxSlope, SlopeText),
                       types = TextsOf(0, kBands - 1, [](int t) { return QString(kTypes[t]); });
    const Grid &times = TimeGrid(), &gains = ChannelGainGrid(), &thresholds = ThresholdGrid(),
               &bandGains = BandGainGrid(), &ratios = RatioGrid(), &knees = KneeGrid(),
               &freqs = FrequencyGrid(), &qs = QGrid(), &delays = DelayGrid();
    // Takes the range from the caller because fields use different parts of the time grid: the
    // gate's hold and the compressor's release start at step 9, the attacks at 0. Attack and hold
    // end at step 998, the releases at 2999.
    auto time = [&r, &times](const QJsonValue& v, const QString& path, int lo, int hi) {
        return r.Number(v, path, times, lo, hi);
    };
    // The mute bits of all channels share one word per side, so they are gathered over the loops
    // and written once at the end.
    unsigned inMute = 0, outMute = 0;
    for (int i = 0; i < kInputs; ++i) {
        // A channel is known by its place in the list, so i = 2 is "inC". The "channel" label that
        // ProgramToJson writes is not read, and changing it in a file does not move the channel.
        const QString p = QStringLiteral("in%1").arg(QChar('A' + i));
        const QJsonObject in = r.Object(inputs[i], p);
        const std::size_t at = InputAt(i);
        r.Name(r.At(in, "name", p), p + ".name", img.Field(at + kInName, kChannelNameLen), true);
        r.Describe({.type = "choice", .choices = {"analog", "digital"}}, p + ".source");
        const QString source = r.Text(r.At(in, "source", p), p + ".source").value_or("analog");
        // Text falls back to "analog" when the field is absent or not a string; that failure is
        // already noted, so this test adds no second one.
        if (source != "analog" && source != "digital") r.Fail(p + ".source", "analog or digital");
        img.SetU16(at + kInSource, source == "digital" ? 1 : 0);
        img.SetU16(at + kInGain, static_cast<std::uint16_t>(
                                     r.Number(r.At(in, "gain", p), p + ".gain", gains, 0, kMaxGain)));
        img.SetU16(at + kInPolarity, polarity(r.At(in, "polarity", p), p + ".polarity"));
        if (r.Switch(r.At(in, "mute", p), p + ".mute")) inMute |= 1u << i;
        img.SetU16(at + kInLinkMask,
                   static_cast<std::uint16_t>(r.Mask(
                       r.At(in, "link", p), p + ".link", [](unsigned m) { return MaskText(m, 0); }, 15)));
        const QString gp = p + ".gate";
        const QJsonObject g = r.Object(r.At(in, "gate", p), gp);
        // The braces fill GateParams by position: attack, release, hold, threshold. They are also
        // evaluated from left to right, so the first problem is found in that order.
        img.SetGate(i, {static_cast<std::uint16_t>(time(r.At(g, "attack", gp), gp + ".attack", 0, 998)),
                        static_cast<std::uint16_t>(time(r.At(g, "release", gp), gp + ".release", 0, 2999)),
                        static_cast<std::uint16_t>(time(r.At(g, "hold", gp), gp + ".hold", 9, 998)),
                        static_cast<std::uint16_t>(
                            r.Number(r.At(g, "threshold", gp), gp + ".threshold", thresholds, 0, 180))});
    }
    for (int o = 0; o < kOutputs; ++o) {
        const QString p = QStringLiteral("out%1").arg(o + 1);
        const QJsonObject out = r.Object(outputs[o], p);
        const int ch = kInputs + o;
        const std::size_t at = OutputAt(o);
        auto freq = [&r, &freqs](const QJsonValue& v, const QString& path) {
            return static_cast<std::uint16_t>(r.Number(v, path, freqs, 0, kMaxFreq));
        };
        auto slope = [&r](const QJsonValue& v, const QString& path) {
            return static_cast<std::uint8_t>(r.Lookup(v, path, 0, kMaxSlope, slopes));
        };
        r.Name(r.At(out, "name", p), p + ".name", img.Field(at + kOutName, kChannelNameLen), true);
        img.SetU16(at + kOutRouteMask,
                   static_cast<std::uint16_t>(r.Mask(r.At(out, "inputs", p), p + ".inputs", RouteText, 15)));
        const QJsonObject hpf = r.Object(r.At(out, "hpf", p), p + ".hpf"),
                          lpf = r.Object(r.At(out, "lpf", p), p + ".lpf");
        img.SetU16(at + kOutHpfFreq, freq(r.At(hpf, "freq", p + ".hpf"), p + ".hpf.freq"));
        img.SetU8(at + kOutHpfSlope, slope(r.At(hpf, "slope", p + ".hpf"), p + ".hpf.slope"));
        img.SetU16(at + kOutLpfFreq, freq(r.At(lpf, "freq", p + ".lpf"), p + ".lpf.freq"));
        img.SetU8(at + kOutLpfSlope, slope(r.At(lpf, "slope", p + ".lpf"), p + ".lpf.slope"));
        const QJsonArray peq = r.Array(r.At(out, "peq", p), p + ".peq");
        // Reading goes on after a wrong count, which is why the loop below also stops at the
        // list's own size: a short list must not be indexed past its end.
        if (peq.size() != kBands) r.Fail(p + ".peq", "seven bands are needed");
        unsigned bypass = 0;
        for (int b = 0; b < kBands && b < peq.size(); ++b) {
            const QString bp = QStringLiteral("%1.peq%2").arg(p).arg(b + 1);
            const QJsonObject band = r.Object(peq[b], bp);
            PeqBand v;
            v.freq = freq(r.At(band, "freq", bp), bp + ".freq");
            v.q = static_cast<std::uint8_t>(r.Number(r.At(band, "q", bp), bp + ".q", qs, 0, kMaxQ));
            v.gain = static_cast<std::uint16_t>(
                r.Number(r.At(band, "gain", bp), bp + ".gain", bandGains, 0, kMaxBandGain));
            v.type = static_cast<std::uint8_t>(
                r.Lookup(r.At(band, "type", bp), bp + ".type", 0, kBands - 1, types));
            // The bypass flag is not in PeqBand; it is read after the band and collected for the
            // output's bypass word, written after the loop.
            img.SetBand(ch, b, v);
            if (r.Switch(r.At(band, "bypass", bp), bp + ".bypass")) bypass |= 1u << b;
        }
        img.SetU16(kBandBypassMask + 2 * static_cast<std::size_t>(o), static_cast<std::uint16_t>(bypass));
        const QString cp = p + ".comp";
        const QJsonObject c = r.Object(r.At(out, "comp", p), cp);
        // Filled by position like the gate: ratio, knee, attack, release, threshold.
        img.SetComp(
            ch,
            {static_cast<std::uint8_t>(r.Number(r.At(c, "ratio", cp), cp + ".ratio", ratios, 0, kMaxRatio)),
             static_cast<std::uint8_t>(r.Number(r.At(c, "knee", cp), cp + ".knee", knees, 0, kMaxKnee)),
             static_cast<std::uint16_t>(time(r.At(c, "attack", cp), cp + ".attack", 0, 998)),
             static_cast<std::uint16_t>(time(r.At(c, "release", cp), cp + ".release", 9, 2999)),
             static_cast<std::uint16_t>(
                 r.Number(r.At(c, "threshold", cp), cp + ".threshold", thresholds, 0, kMaxThreshold))});
        img.SetU16(at + kOutGain, static_cast<std::uint16_t>(
                                      r.Number(r.At(out, "gain", p), p + ".gain", gains, 0, kMaxGain)));
        img.SetU16(at + kOutPolarity, polarity(r.At(out, "polarity", p), p + ".polarity"));
        // Read as a time but stored as the delay grid's index, a number of samples.
        img.SetU16(at + kOutDelay, static_cast<std::uint16_t>(r.Number(r.At(out, "delay", p), p + ".delay",
                                                                       delays, 0, kDelayMaxSamples)));
        if (r.Switch(r.At(out, "mute", p), p + ".mute")) outMute |= 1u << o;
        img.SetU16(at + kOutLinkMask,
                   static_cast<std::uint16_t>(r.Mask(
                       r.At(out, "link", p), p + ".link", [](unsigned m) { return MaskText(m, 1); }, 15)));
    }
    // Both words are built up from zero, so mute bits set in `base` do not carry over.
    img.SetU16(kInputMuteMask, static_cast<std::uint16_t>(inMute));
    img.SetU16(kOutputMuteMask, static_cast<std::uint16_t>(outMute));
    if (!r.Ok()) return std::nullopt;
    // The checks so far look at one field at a time; this one judges the finished image as a whole
    // before it is handed out.
    if (!files::ProgramInRange(img)) {
        r.Fail("", "a value lies outside what the unit holds");
        return std::nullopt;
    }
    return img;
}

std::vector<ParameterInfo> Parameters() {
    // Reads the default program's own JSON just to have each field visited. The image that comes
    // back is dropped and `error` is null; the descriptions gathered on the way are the result. A
    // field added to ProgramFromJson must be written by ProgramToJson too, or it is reported
    // missing there.
    std::vector<ParameterInfo> described;
    const PresetImage program = PresetImage::Default();
    ProgramFromJson(ProgramToJson(program), program, nullptr, {.described = &described});
    return described;
}

QStringList ProgramLines(const PresetImage& program) {
    QStringList lines;
    // A std::function held by reference, so that the lambda can call itself for nested objects and
    // lists.
    std::function<void(const QString&, const QJsonValue&)> walk = [&](const QString& path,
                                                                      const QJsonValue& v) {
        if (v.isObject()) {
            const QJsonObject o = v.toObject();
            // A name kept as hex is an object but still one parameter, so it is printed as a
            // single line here; otherwise it would turn up as a path ending in ".hex".
            if (o.contains("hex") && o.size() == 1) {
                lines << path + ": hex " + o.value("hex").toString();
                return;
            }
            // QJsonObject keeps its keys sorted, so a band's lines come as bypass, freq, gain, q,
            // type, not in the order ProgramToJson lists them. The label and the format version
            // are skipped because they are not parameters.
            for (auto it = o.begin(); it != o.end(); ++it)
                if (it.key() != "channel" && it.key() != "format")
                    walk(path.isEmpty() ? it.key() : path + "." + it.key(), *it);
        } else if (v.isArray()) {
            const QJsonArray a = v.toArray();
            for (qsizetype i = 0; i < a.size(); ++i) {
                // A channel's name replaces the path so far, which drops "inputs" or "outputs". A
                // band has no label, so its number is added to the path: the third entry under
                // "out2.peq" becomes "out2.peq3".
                const QJsonObject item = a[i].toObject();
                // Channels by their name ("out2"), bands by their number ("out2.peq3").
                walk(item.contains("channel") ? item.value("channel").toString().toLower()
                                              : path + QString::number(i + 1),
                     a[i]);
            }
        } else {
            // ProgramToJson writes booleans and strings as its plain values, so these two cases
            // are enough; a field written as a JSON number would print as empty text here.
            lines << path + ": " + (v.isBool() ? (v.toBool() ? "on" : "off") : EscapedText(v.toString()));
        }
    };
    walk(QString(), ProgramToJson(program));
    return lines;
}

}  // namespace tessaly::cli
