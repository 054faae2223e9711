/*
 * Builds the title, body and buttons of the quit question from a list of sessions and a few
 * counts. `make` first sets unreachable sessions aside, splits the rest into this computer and
 * others, and turns them into bullet lines, using `byMachine` for the others. Under the bullets it
 * adds what `consequence` says about the conversations, then what keeps running. A later paragraph
 * with no sentences is left out, so the body has one to three.
 */
#include "CorvaneUI/Runner/StopEverythingPrompt.h"

#include <QStringList>

#include <algorithm>

namespace corvane {

const QString StopEverythingPrompt::defaultTitle = QStringLiteral("Stop everything and quit?");
const QString StopEverythingPrompt::stopTitle = QStringLiteral("Stop Everything and Quit");

namespace {

// `one` is a whole phrase, while `plural` is a suffix that brings its own leading space: a count
// of 1 gives "One session", 3 gives "3 sessions". Zero would read "0 sessions", so `make` tests
// its counts before calling.
QString counted(int count, const QString& one, const QString& plural) {
    return count == 1 ? one : QString::number(count) + plural;
}

QString line(const QString& count, const QString& place) {
    return QStringLiteral("• ") + count + place;
}

} // namespace

// Sessions on machines a, b, a give (a, 2), (b, 1). The search is linear over a list, not a hash,
// because the order of first appearance becomes the order of the bullets. Sessions without a
// machine name are counted together under one fallback name; `make` passes only sessions that have
// one.
QList<QPair<QString, int>> StopEverythingPrompt::byMachine(const QList<QuitPrompt::Session>& sessions) {
    QList<QPair<QString, int>> machines;
    for (const auto& session : sessions) {
        const QString name = session.machine.value_or(QStringLiteral("another computer"));
        const auto found = std::find_if(machines.begin(), machines.end(),
                                        [&](const auto& pair) { return pair.first == name; });
        if (found == machines.end())
            machines.append({name, 1});
        else
            ++found->second;
    }
    return machines;
}

QString StopEverythingPrompt::consequence(const QList<QuitPrompt::Session>& sessions) {
    const bool one = sessions.size() == 1;
    // One session that is open elsewhere is enough to put the warning before the sentence for the
    // whole group.
    const bool elsewhere =
        std::any_of(sessions.begin(), sessions.end(), [](const auto& s) { return s.isReachableElsewhere; });
    const QString kept = one ? QStringLiteral("The conversation is kept and can be resumed.")
                             : QStringLiteral("Their conversations are kept and can be resumed.");
    if (!elsewhere) return kept;
    return (one ? QStringLiteral("The session stops here and anywhere else it's open. ")
                : QStringLiteral("The sessions stop here and anywhere else they're open. ")) +
           kept;
}

StopEverythingPrompt StopEverythingPrompt::make(const QList<QuitPrompt::Session>& sessions, int terminals,
                                                bool console, bool consoleComesBack, int ownTmuxViews) {
    // Unreachable sessions enter neither the counts nor the consequence, since the bullets promise
    // what will be stopped. They are mentioned only through `unreachableNote`, which is given the
    // full list further down.
    QList<QuitPrompt::Session> reachable;
    std::copy_if(sessions.begin(), sessions.end(), std::back_inserter(reachable),
                 [](const auto& s) { return !s.isUnreachable; });
    QList<QuitPrompt::Session> elsewhere;
    std::copy_if(reachable.begin(), reachable.end(), std::back_inserter(elsewhere),
                 [](const auto& s) { return s.machine.has_value(); });
    // A session without a machine runs on this computer. `elsewhere` is drawn from `reachable`, so
    // the difference can't be negative: five reachable with two elsewhere leaves three here.
    const int here = int(reachable.size() - elsewhere.size());

    const QString one = QStringLiteral("One session");
    const QString many = QStringLiteral(" sessions");
    QStringList lines;
    if (here >= 1) lines.append(line(counted(here, one, many), QStringLiteral(" on this computer")));
    for (const auto& [machine, count] : byMachine(elsewhere))
        lines.append(line(counted(count, one, many), QStringLiteral(" on ") + machine));
    if (terminals >= 1) {
        // "it" and "them" point back to the sessions in the bullets above, so the wording follows
        // the number of reachable ones. With none there is nothing to point to, and two terminals
        // read just "• 2 terminals".
        const QString place = reachable.isEmpty()     ? QString()
                              : reachable.size() == 1 ? QStringLiteral(" beside it")
                                                      : QStringLiteral(" beside them");
        lines.append(
            line(counted(terminals, QStringLiteral("One terminal"), QStringLiteral(" terminals")), place));
    }
    if (console) lines.append(QStringLiteral("• Corvane's console in the Claude app"));

    QStringList paragraphs;
    // This paragraph is there even when nothing can be stopped, and the note on what keeps running
    // may still follow it.
    paragraphs.append(lines.isEmpty() ? QStringLiteral("Nothing is running that Corvane can stop.")
                                      : lines.join(u'\n'));

    QStringList consequences;
    if (!reachable.isEmpty()) consequences.append(consequence(reachable));
    // The console's return is worth a sentence only if the console is among the things being
    // stopped.
    if (console && consoleComesBack)
        consequences.append(QStringLiteral("The console comes back the next time Corvane opens."));
    if (!consequences.isEmpty()) paragraphs.append(consequences.join(u' '));

    QStringList keptRunning;
    if (const auto note = QuitPrompt::unreachableNote(sessions)) keptRunning.append(*note);
    if (ownTmuxViews == 1)
        keptRunning.append(QStringLiteral("The session in your own tmux keeps running."));
    else if (ownTmuxViews >= 2)
        keptRunning.append(QStringLiteral("The ") + QString::number(ownTmuxViews) +
                           QStringLiteral(" sessions in your own tmux keep running."));
    if (!keptRunning.isEmpty()) paragraphs.append(keptRunning.join(u' '));

    return StopEverythingPrompt{
        .title = defaultTitle,
        .body = paragraphs.join(QStringLiteral("\n\n")),
        .buttons = {{.title = stopTitle, .choice = QuitPrompt::Choice::stopEverythingAndQuit},
                    {.title = QStringLiteral("Cancel"), .choice = QuitPrompt::Choice::cancel}},
    };
}

} // namespace corvane
