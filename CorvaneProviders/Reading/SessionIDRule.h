#pragma once

#include <QStringView>

namespace corvane {

// Whether an id that an agent's files give is one of the agent's own session ids and may go on its
// command line: not empty, and not beginning with "-", which would read as an option after
// "resume" or "--resume".
bool isAgentSessionID(QStringView id);

} // namespace corvane
