// Text as the unit keeps it: names and passwords are bytes of one 8-bit code page (Windows-1252),
// chosen so that a name reads the same on the unit's panel and on a PC of any locale.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace tessaly {

// One byte per character; a character the code page cannot hold becomes '?'. No padding: the
// caller pads to the field's width by the field's own rule.
std::string ToUnitText(const QString& text);

// Every byte read as its code-page character; the five bytes the code page leaves undefined show
// as '?'. Stops at nothing: the caller cuts at the field's end or first zero byte.
QString FromUnitText(std::string_view bytes);

}  // namespace tessaly
