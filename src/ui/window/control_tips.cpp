/*
 * Turns the object names of a window's controls into tooltips. ApplyControlTips walks the widgets:
 * page buttons go to PageButtonTip, band editors receive BandRowTip as a callback, and other named
 * controls go to TipOf, which tries one name pattern after another and reads channel and quantity
 * from the captures. Ranges are written by the NumberGrid objects themselves. Texts are looked up
 * when a tip is made, so the walk has to be run again before a new language or channel name shows.
 */
#include "ui/window/control_tips.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QRegularExpression>
#include <QWidget>
#include <algorithm>

#include "editors/peq_allpass.h"
#include "model/preset_image.h"
#include "model/typed_value.h"
#include "ui/pages/dyn_rules.h"
#include "ui/text/localisation.h"
#include "ui/window/keyboard_habits.h"

namespace tessaly {

namespace {

QString T(const char* key) {
    return GetSidText(QString::fromLatin1(key));
}

// Inputs come before outputs: channel 2 gives InC, and with four inputs channel 5 gives Out2, as 5
// - 4 + 1 = 2.
QString Code(int ch) {
    return IsOutput(ch) ? QStringLiteral("Out%1").arg(ch - kInputs + 1)
                        : QStringLiteral("In%1").arg(QChar('A' + ch));
}

// The letter's distance from 'A' is the channel, so "C" gives 2; an empty capture gives -1, which
// is no channel.
int InputOf(const QString& letter) {
    return letter.isEmpty() ? -1 : letter[0].unicode() - 'A';
}
// The reverse of Code for outputs: "2" gives 4 + 2 - 1 = 5 with four inputs.
int OutputOf(const QString& digit) {
    return kInputs + digit.toInt() - 1;
}

// lo and hi are positions on the grid, not values in the unit shown; grid.text makes the readable
// value from each.
QString Range(const NumberGrid& grid, int lo, int hi, const char* stepKey) {
    return T("SID_TIP_RANGE").arg(grid.text(lo), grid.text(hi), T(stepKey));
}

// Empty parts are dropped, so a part without text leaves no blank line in the tip.
QString Lines(std::initializer_list<QString> lines) {
    QStringList out;
    for (const QString& l : lines)
        if (!l.isEmpty()) out << l;
    return out.join('\n');
}

// A slider and the field that shows it share a tip but for their keys.
QString Pair(bool field, const QString& what, const QString& range, bool typedAlways = false) {
    // A slider gets the fader keys whatever typedAlways says; that flag only chooses between the
    // two hints for a field.
    if (!field) return Lines({what, range, T("SID_TIP_FADER_KEYS")});
    return Lines({what, range, T(typedAlways ? "SID_TIP_TYPE_KEYS" : "SID_TIP_FIELD_KEYS")});
}

// The tip of one control by its name; empty for a control the tips do not know.
QString TipOf(const QWidget* w, const ChannelNameOf& name) {
    const QString n = w->objectName();
    // Several name prefixes stand for the same value, so the widget's class, not its name, decides
    // which keys the tip describes.
    const bool field = qobject_cast<const QLineEdit*>(w) != nullptr;
    QRegularExpressionMatch m;
    // Each call overwrites m, whether it matches or not, so a branch must read its captures before
    // another pattern is tried.
    auto is = [&n, &m](const char* pattern) {
        // Made once each: the tips are written over a thousand controls at a time.
        static QHash<const char*, QRegularExpression> made;
        // The key is the pointer, not the characters behind it. Patterns must therefore be string
        // literals, which live as long as the hash; a buffer filled with a second pattern would
        // find the expression made for the first.
        auto it = made.find(pattern);
        if (it == made.end()) it = made.insert(pattern, QRegularExpression(QString::fromLatin1(pattern)));
        m = it->match(n);
        return m.hasMatch();
    };
    if (is("^rzbMenuLink$")) return T("SID_TIP_LINK");
    if (is("^(is|cvd)Gain(?:Backup)?(In|Out)([A-D1-4])$")) {
        const int ch = m.captured(2) == "In" ? InputOf(m.captured(3)) : OutputOf(m.captured(3));
        const NumberGrid& g = ChannelGainGrid();
        return Pair(field, T("SID_TIP_OF").arg(T("SID_GAIN"), ChannelTitle(ch, name)),
                    Range(g, g.lo, g.hi, "SID_TIP_STEP_GAIN"));
    }
    if (is("^rzbMute(?:Backup|Out)?(In|Out)?([A-D1-4])$") || is("^rzbMuteBackup(In|Out)([A-D1-4])$")) {
        // In rzbMuteOut2 the uncaptured group has already taken "Out", so the first capture is
        // empty. That is why the test asks for "In" and treats everything else as an output.
        const int ch = m.captured(1) == "In" ? InputOf(m.captured(2)) : OutputOf(m.captured(2));
        return T("SID_TIP_MUTE").arg(ChannelTitle(ch, name));
    }
    if (is("^rzbPhase(?:Backup)?(In|Out)([A-D1-4])$")) {
        const int ch = m.captured(1) == "In" ? InputOf(m.captured(2)) : OutputOf(m.captured(2));
        return T("SID_TIP_POLARITY").arg(ChannelTitle(ch, name));
    }
    if (is("^rzrSwitch[AB]In([A-D])$"))
        return T("SID_TIP_SOURCE").arg(ChannelTitle(InputOf(m.captured(1)), name));
    if (is("^rzbUnit[0-2]$")) return T("SID_TIP_DELAY_UNIT");
    if (is("^(is|cvd)DelayOut([1-4])$")) {
        const NumberGrid& g = DelayGrid();
        return Pair(field,
                    T("SID_TIP_OF").arg(T("SID_OUT_DELAY"), ChannelTitle(OutputOf(m.captured(2)), name)),
                    Range(g, g.lo, g.hi, "SID_TIP_STEP_SAMPLE"), true);
    }
    if (is("^(is|cvd)Gate(Threshold|Attack|Hold|Release)In([A-D])$")) {
        const QString what = m.captured(2);
        const int ch = InputOf(m.captured(3));
        const char* key = what == "Threshold" ? "SID_COMP_THRESHOLD"
                          : what == "Attack"  ? "SID_COMP_ATTACK"
                          : what == "Hold"    ? "SID_GATE_HOLD"
                                              : "SID_COMP_RELEASE";
        const QString title = T("SID_TIP_OF").arg(T("SID_GATE") + ' ' + T(key), ChannelTitle(ch, name));
        // The threshold limits are shifted by the offset to become positions on the grid, which is
        // what Range expects.
        if (what == "Threshold")
            return Pair(field, title,
                        Range(ThresholdGrid(), dyn::kGateThresholdMin + dyn::kThresholdOffset,
                              dyn::kGateThresholdMax + dyn::kThresholdOffset, "SID_TIP_STEP_HALF_DB"),
                        true);
        // Positions on the time grid, written out here instead of taken from its lo and hi: Attack
        // runs from 0 to 998, Hold from 9 to 998 and Release from 0 to 2999.
        const int lo = what == "Hold" ? 9 : 0, hi = what == "Release" ? 2999 : 998;
        return Pair(field, title, Range(TimeGrid(), lo, hi, "SID_TIP_STEP_MS"), true);
    }
    if (is("^(is|cvd|ud)Comp(Threshold|Attack|Release|Ratio|Knee)Out([1-4])$")) {
        const QString what = m.captured(2);
        const int ch = OutputOf(m.captured(3));
        const char* key = what == "Threshold" ? "SID_COMP_THRESHOLD"
                          : what == "Attack"  ? "SID_COMP_ATTACK"
                          : what == "Release" ? "SID_COMP_RELEASE"
                          : what == "Ratio"   ? "SID_COMP_RATIO"
                                              : "SID_COMP_KNEE";
        const QString title = T("SID_TIP_OF").arg(T("SID_COMP") + ' ' + T(key), ChannelTitle(ch, name));
        if (what == "Threshold")
            return Pair(field, title,
                        Range(ThresholdGrid(), dyn::kCompThresholdMin + dyn::kThresholdOffset,
                              dyn::kCompThresholdMax + dyn::kThresholdOffset, "SID_TIP_STEP_HALF_DB"),
                        true);
        if (what == "Ratio")
            return Pair(field, title, Range(RatioGrid(), 0, kRatioLimitStep, "SID_TIP_STEP_RATIO"), true);
        if (what == "Knee") return Pair(field, title, Range(KneeGrid(), 0, 12, "SID_TIP_STEP_DB"), true);
        // Differs from the gate in the lower end of Release: here it runs from 9 to 2999, while
        // Attack keeps 0 to 998.
        return Pair(
            field, title,
            Range(TimeGrid(), what == "Release" ? 9 : 0, what == "Release" ? 2999 : 998, "SID_TIP_STEP_MS"),
            true);
    }
    // The letter is the source and the digit the destination: rzbBMatrixOut3 names the route from
    // InB to Out3.
    if (is("^rzb([A-D])MatrixOut([1-4])$"))
        return T("SID_TIP_ROUTE")
            .arg(ChannelTitle(InputOf(m.captured(1)), name), ChannelTitle(OutputOf(m.captured(2)), name));
    if (is("^rzb(LowCut|HighCut)BypassOut([1-4])$"))
        return T("SID_TIP_XOVER_BYPASS").arg(T(m.captured(1) == "LowCut" ? "SID_HPF" : "SID_LPF"));
    if (is("^(is|cvd)(LowCut|HighCut)FreqOut([1-4])$")) {
        const NumberGrid& g = FrequencyGrid();
        return Pair(field,
                    T("SID_TIP_OF")
                        .arg(T(m.captured(2) == "LowCut" ? "SID_HPF" : "SID_LPF"),
                             ChannelTitle(OutputOf(m.captured(3)), name)),
                    Range(g, g.lo, g.hi, "SID_TIP_STEP_FREQ"));
    }
    if (is("^rzc(LowCut|HighCut)SlopOut([1-4])$"))
        return T("SID_TIP_SLOPE").arg(T(m.captured(1) == "LowCut" ? "SID_HPF" : "SID_LPF"));
    if (is("^rzbEq([1-7])Out([1-4])$")) return T("SID_TIP_BAND").arg(m.captured(1));
    if (is("^(is|cvd)Eq(Freq|Bw|Gain)Out([1-4])$")) {
        const QString what = m.captured(2);
        const NumberGrid& g = what == "Freq" ? FrequencyGrid() : what == "Bw" ? QGrid() : BandGainGrid();
        const char* key = what == "Freq" ? "SID_EQ_FREQ" : what == "Bw" ? "SID_EQ_BW" : "SID_EQ_GAIN";
        const char* step = what == "Freq" ? "SID_TIP_STEP_FREQ"
                           : what == "Bw" ? "SID_TIP_STEP_Q"
                                          : "SID_TIP_STEP_DB10";
        // The output's digit is matched but not used, because these controls act on the selected
        // band and the tip speaks of that band without a channel.
        return Pair(field, T("SID_TIP_SELECTED_BAND").arg(T(key)), Range(g, g.lo, g.hi, step));
    }
    if (is("^rbShowGainOut[1-4]$")) return T("SID_TIP_SHOW_MAG");
    if (is("^rbShowPhaseOut[1-4]$")) return T("SID_TIP_SHOW_PHASE");
    if (is("^vrbShow([1-4])(Out[1-4]|Gain)$"))
        return T("SID_TIP_OVERLAY").arg(ChannelTitle(OutputOf(m.captured(1)), name));
    if (is("^vrbEqBypassOut[1-4]$")) return T("SID_TIP_EQ_BYPASS");
    if (is("^vrbEqResetOut[1-4]$")) return T("SID_TIP_EQ_RESET");
    if (is("^vrbEqShowAllOut[1-4]$")) return T("SID_TIP_EQ_SHOW_ALL");
    if (is("^bStore$")) return T("SID_TIP_STORE");
    if (is("^bRecall$")) return T("SID_TIP_RECALL");
    if (is("^sbIpScan$")) return T("SID_TIP_IP_SCAN");
    if (is("^rzcIpAddress$")) return T("SID_TIP_IP_LIST");
    // An empty answer tells ApplyControlTips to try the parent of a spin control's button, or else
    // to leave the widget's tooltip as it is.
    return {};
}

// A part of a band editor's row: 0 frequency, 1 Q, 2 gain, 3 type, 4 bypass.
QString BandRowTip(int row, int part) {
    // Type and bypass have no range, so they leave before a grid is chosen; of the other parts,
    // whatever is neither 0 nor 1 counts as gain.
    if (part == 3) return T("SID_TIP_BAND_TYPE");
    if (part == 4) return T("SID_TIP_BAND_BYPASS");
    const NumberGrid& g = part == 0 ? FrequencyGrid() : part == 1 ? QGrid() : BandGainGrid();
    const char* key = part == 0 ? "SID_EQ_FREQ" : part == 1 ? "SID_EQ_BW" : "SID_EQ_GAIN";
    const char* step = part == 0 ? "SID_TIP_STEP_FREQ" : part == 1 ? "SID_TIP_STEP_Q" : "SID_TIP_STEP_DB10";
    // Rows count from 0 and bands are shown from 1, so row 2 is named as band 3.
    return Lines(
        {T("SID_TIP_OF_BAND").arg(T(key)).arg(row + 1), Range(g, g.lo, g.hi, step), T("SID_TIP_TYPE_KEYS")});
}

}  // namespace

// An empty callback, a blank name and a name equal to the code all give the bare code, so a title
// like "Out2 (Out2)" cannot arise. Spaces around the name are trimmed before the comparison.
QString ChannelTitle(int channel, const ChannelNameOf& name) {
    const QString code = Code(channel);
    const QString given = name ? name(channel).trimmed() : QString();
    if (given.isEmpty() || given == code) return code;
    // Both texts go into one arg call, which fills the places in a single pass; with two chained
    // calls, a "%2" inside the first text would be taken for a place.
    return QStringLiteral("%1 (%2)").arg(code, given);
}

// The shortcut follows the button's position, not its tag: order counts the checkable, tagged
// siblings further to the left, so a button with three of them before it gets the text of shortcut
// 3. The buttons must have their geometry by then, or the count comes out wrong.
QString PageButtonTip(const QAbstractButton* page, int tag, const ChannelNameOf& name) {
    int order = 0;
    if (const QWidget* bar = page->parentWidget())
        for (const QAbstractButton* b : bar->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
            if (b != page && b->isCheckable() && b->property("Tag").isValid() && b->x() < page->x()) ++order;
    // A page's tag may lie past the last channel, and the second test keeps such a page from being
    // titled as an output; it goes by its button's caption.
    const QString what = IsOutput(tag) && tag < kChannels ? T("SID_TIP_PAGE_OF").arg(ChannelTitle(tag, name))
                                                          : T("SID_TIP_PAGE").arg(page->text());
    return Lines({what, T("SID_TIP_KEY").arg(PageShortcutText(order))});
}

void ApplyControlTips(QWidget* window, const ChannelNameOf& name) {
    if (!window) return;
    QList<QWidget*> all = window->findChildren<QWidget*>();
    // findChildren returns descendants only, so the window itself is added to be treated like the
    // rest.
    all.prepend(window);
    for (QWidget* w : all) {
        // Only controls carry tips; labels and frames (most of the window) are passed over at once.
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSlider*>(w) ||
                             qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                             qobject_cast<TMyPEQAllpass*>(w) ||
                             w->objectName().startsWith(QLatin1String("udComp"));
        if (!control) continue;
        QString tip;
        // A menu button that is not checkable or has no tag falls through to TipOf, which has a
        // text of its own for rzbMenuLink.
        if (auto* b = qobject_cast<QAbstractButton*>(w);
            b && b->objectName().startsWith(QLatin1String("rzbMenu")) && b->isCheckable() &&
            b->property("Tag").isValid())
            tip = PageButtonTip(b, b->property("Tag").toInt(), name);
        else if (auto* editor = qobject_cast<TMyPEQAllpass*>(w))
            editor->SetRowTips(BandRowTip);  // its rows are made when it is first shown
        else if (!w->objectName().isEmpty())
            tip = TipOf(w, name);
        // The small buttons of a spin control take their control's tip.
        if (tip.isEmpty() && w->parentWidget() && qobject_cast<QAbstractButton*>(w) &&
            w->parentWidget()->objectName().startsWith(QLatin1String("udComp")))
            tip = TipOf(w->parentWidget(), name);
        // Nothing is written for an empty tip, so a tooltip set elsewhere, or by an earlier run,
        // stays in place.
        if (!tip.isEmpty()) w->setToolTip(tip);
    }
}

}  // namespace tessaly
