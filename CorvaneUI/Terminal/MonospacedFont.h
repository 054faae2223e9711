#pragma once

#include <QFont>

#include <optional>

namespace corvane::MonospacedFont {

// The one advance that every printable ASCII character has in `font`, alone and in a run (so that kerning
// would show), measured; none when any differs. `QFontInfo::fixedPitch()` reads fontconfig's spacing, which
// calls a font such as Noto Sans Mono "dual" for its few wide glyphs though all its ASCII is of one width.
// Any thread.
std::optional<qreal> asciiAdvance(const QFont& font);
bool isMonospaced(const QFont& font);

// The desktop's fixed font when it measures monospaced, else the same font in the first installed family
// that does (the desktop's may name a proportional face, or none). The family is chosen once per run.
// Any thread.
QFont preferred();
// `font` when it measures monospaced, else it in the first installed family that does; `font` itself when
// none does. Measures afresh at every call.
QFont monospacedLike(const QFont& font);

} // namespace corvane::MonospacedFont
