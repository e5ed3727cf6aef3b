#pragma once
// What the link button and the status label say while a connected unit cannot be edited yet. These
// texts are the editor's own, kept beside the language tables in the same three languages.

#include <QString>

#include "link/connection_manager.h"

namespace tessaly {

struct StageTexts {
    QString button;  // the link button's caption
    QString status;  // the status label; empty where it keeps showing where the unit is
};

// In the current language; English for a language without a table.
StageTexts UnitStageTexts(UnitStage stage);

}  // namespace tessaly
