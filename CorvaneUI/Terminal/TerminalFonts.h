#pragma once

#include "CorvaneUI/Terminal/TerminalPainter.h"

#include <QFont>

namespace corvane {

// A terminal font's faces, raw fonts and cell, made once per font and pixel ratio and shared by every view
// drawing with them: making raw fonts and measuring them costs a view a good part of its building, and start-up
// builds one view per session. Main thread only; forgotten when the installed fonts change and when the
// application goes.
class TerminalFonts {
public:
    // `font` as a terminal draws it (no kerning, a typewriter hint), its bold and italic faces, and one cell:
    // the advance of "W" rounded at `scale`, the line height raised to whole pixels, kept within 1 … 8192.
    static TerminalMetrics metrics(const QFont& font, qreal scale);
    static void forget();
};

} // namespace corvane
