#pragma once

#include <QString>
#include <QStringView>

namespace corvane {

// Text from outside (a paste, a drop, the phone console, a model's tool call) made safe to type into a
// terminal: every C0 control other than tab, line feed and carriage return, DEL and every C1 control
// are removed, so that nothing in it can end a bracketed paste or act as a key; line ends (CR LF, LF,
// CR) become one carriage return each. The engine brackets the result while the program asks for it.
QString safeTerminalText(QStringView text);

} // namespace corvane
