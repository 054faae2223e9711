/*
 * Hands the program names to runningSentence and returns its sentence unchanged.
 */
#include "CorvaneUI/Shells/ShellClosing.h"

#include "CorvaneUI/Look/ListText.h"

namespace corvane {

QString ShellClosing::running(const QStringList& programs) {
    return runningSentence(programs);
}

} // namespace corvane
