#pragma once
// Single parameters by path, in the units users think in: `get out2.peq3`, `set out1.gain -3.5dB`,
// `set out2.peq3 freq=1.2kHz q=4 gain=-6dB type=peak`, `set inA.mute on`, `set out3.hpf 80Hz lr24`.
// A set is checked by reading the whole program back from its JSON form, so every value meets the
// same range checks as a file, and reaches the unit through the model's setters, so linked channels
// follow as they do in the editor.

#include <QString>
#include <QStringList>
#include <optional>

#include "cli/program_json.h"
#include "model/preset_image.h"
#include "model/unit_control.h"

namespace tessaly::cli {

// The "path: value" lines at or under `path` (case does not matter); empty when none.
QStringList GetParameter(const PresetImage& program, const QString& path);

// The program with the set applied; nothing, with the reason in `error`, when the path or a value
// is not one the unit holds. Values are read as a file's are, by `options`.
std::optional<PresetImage> SetParameter(const PresetImage& program, const QString& path,
                                        const QStringList& values, QString* error,
                                        const ReadOptions& options = {});

// Sends what differs between `to` and the model's program through the model's setters.
void ApplyDifferences(LUnitControl& model, const PresetImage& to);

}  // namespace tessaly::cli
