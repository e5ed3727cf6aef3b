/*
 * Picks the button and status texts for a unit's stage from a small table with one row per
 * language.
 */
#include "ui/text/stage_texts.h"

#include "ui/text/localisation.h"

namespace tessaly {

namespace {

struct Row {
    const char* language;
    const char* readingButton;
    const char* lockedButton;
    const char* lockedStatus;
};

// Short enough for the link button and the status label in every language.
constexpr Row kRows[] = {
    {kLanguageEnglish, "Reading", "Locked", "Locked: password needed"},
    {kLanguageGerman, "Lesen", "Gesperrt", "Gesperrt: Passwort nötig"},
    {kLanguageChineseGB, "读取中", "已锁定", "已锁定：需要密码"},
};

}  // namespace

StageTexts UnitStageTexts(UnitStage stage) {
    // Starting from the English row means a name without a row, such as "ChineseBIG5", still gets
    // a text.
    const Row* row = &kRows[0];
    for (const Row& r : kRows)
        if (LanguageName() == QLatin1String(r.language)) row = &r;
    // Stages other than Locked share the reading text and leave status empty.
    if (stage == UnitStage::Locked)
        return {QString::fromUtf8(row->lockedButton), QString::fromUtf8(row->lockedStatus)};
    return {QString::fromUtf8(row->readingButton), QString()};
}

}  // namespace tessaly
