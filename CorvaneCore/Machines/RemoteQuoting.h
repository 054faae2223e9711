#pragma once

#include <QString>

namespace corvane::RemoteQuoting {

// The word in single quotes, every single quote inside written as '\'': the one way a word enters a
// shell script sent to another computer.
QString singleQuoted(const QString& word);

} // namespace corvane::RemoteQuoting
