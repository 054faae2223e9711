/*
 * Builds the question asked before quitting, as plain data with no state kept between calls. A
 * running session decides the wording first: sessions split into those that outlive the program
 * and those that end with it, and that split picks the body and buttons. Terminals then add a
 * paragraph to that question. Without sessions, only programs busy in terminals raise a question
 * of their own. The finished prompt also records whether quitting would end nothing, which later
 * lets an update go ahead unasked.
 */
#include "CorvaneUI/Lists/QuitPrompt.h"

#include "CorvaneUI/Shells/ShellClosing.h"

#include <algorithm>

namespace corvane {

namespace {

constexpr int quitListedNames = 8;
const QString unnamedComputer = QStringLiteral("another computer");

// Lists the first eight sessions and folds the rest into a count: ten sessions give eight names
// and "and 2 more". Marking is for mixed lists, where the reader must tell which sessions end.
QString nameLines(const QList<QuitPrompt::Session>& sessions, bool markingEnding) {
    QStringList lines;
    for (qsizetype i = 0; i < std::min<qsizetype>(sessions.size(), quitListedNames); ++i) {
        const QuitPrompt::Session& session = sessions[i];
        QString line = QStringLiteral("\u2022 ") + session.name;
        if (session.machine) line += QStringLiteral(" on ") + *session.machine;
        if (markingEnding && !session.outlivesTheApp) line += QStringLiteral(" (not kept running)");
        lines.append(line);
    }
    if (sessions.size() > quitListedNames)
        lines.append(QStringLiteral("\u2022 and %1 more").arg(sessions.size() - quitListedNames));
    return lines.join(u'\n');
}

// Expects at least one session, since an empty list would read as "them". One session reachable
// elsewhere is enough to extend the warning to the whole list.
QString quitConsequence(const QList<QuitPrompt::Session>& sessions) {
    const bool one = sessions.size() == 1;
    QString text = one ? QStringLiteral("Quitting stops it") : QStringLiteral("Quitting stops them");
    if (std::any_of(sessions.begin(), sessions.end(), [](const auto& s) { return s.isReachableElsewhere; }))
        text += one ? QStringLiteral(" here and anywhere else it's open")
                    : QStringLiteral(" here and anywhere else they're open");
    text += QStringLiteral(". ");
    text += one ? QStringLiteral("The conversation is kept and can be resumed.")
                : QStringLiteral("Their conversations are kept and can be resumed.");
    return text;
}

// Gives none for an empty list, which is how make() learns that only terminals are left to ask
// about.
std::optional<QuitPrompt> sessionsQuestion(const QList<QuitPrompt::Session>& sessions,
                                           const std::optional<QString>& hostingNotice) {
    if (sessions.isEmpty()) return std::nullopt;
    QList<QuitPrompt::Session> held;
    QList<QuitPrompt::Session> ending;
    // Both parts keep the order given, and together they hold every session once.
    for (const QuitPrompt::Session& session : sessions)
        (session.outlivesTheApp ? held : ending).append(session);

    QuitPrompt prompt;
    // The title counts all sessions, held and ending alike; only the body tells them apart.
    prompt.title = sessions.size() == 1
                       ? QStringLiteral("One session is still running.")
                       : QStringLiteral("%1 sessions are still running.").arg(sessions.size());
    if (!held.isEmpty()) {
        const std::optional<QString> note = QuitPrompt::unreachableNote(held);
        prompt.buttons.append({QStringLiteral("Quit"), QuitPrompt::Choice::quit});
        // Stopping is offered only if at least one held session can be reached; with all of them
        // unreachable, the buttons are just Quit and Cancel.
        if (std::any_of(held.begin(), held.end(), [](const auto& s) { return !s.isUnreachable; }))
            prompt.buttons.append({sessions.size() == 1 ? QStringLiteral("Stop It and Quit")
                                                        : QStringLiteral("Stop All and Quit"),
                                   QuitPrompt::Choice::stopAllAndQuit});
        prompt.buttons.append({QStringLiteral("Cancel"), QuitPrompt::Choice::cancel});
        if (!ending.isEmpty()) {
            // With three sessions of which two are held, this reads "2 keep running after Corvane
            // quits. " followed by the consequence for the one that ends.
            prompt.body = nameLines(sessions, true) + QStringLiteral("\n\n") +
                          (held.size() == 1 ? QStringLiteral("One keeps")
                                            : QStringLiteral("%1 keep").arg(held.size())) +
                          QStringLiteral(" running after Corvane quits. ") + quitConsequence(ending);
        } else {
            prompt.body =
                nameLines(sessions, false) + QStringLiteral("\n\n") +
                (sessions.size() == 1
                     ? QStringLiteral("It keeps running after Corvane quits, and will be here when "
                                      "Corvane opens again.")
                     : QStringLiteral("They keep running after Corvane quits, and will be here when "
                                      "Corvane opens again."));
        }
        if (note) prompt.body += QStringLiteral("\n\n") + *note;
    } else {
        // Nothing is held here, so every session ends and no name needs a mark. The hosting notice
        // appears only in this branch, and its full stop is added here.
        prompt.body = nameLines(sessions, false) + QStringLiteral("\n\n") + quitConsequence(sessions);
        if (hostingNotice) prompt.body += QStringLiteral("\n\n") + *hostingNotice + u'.';
        prompt.buttons = {{QStringLiteral("Quit Anyway"), QuitPrompt::Choice::stopAllAndQuit},
                          {QStringLiteral("Cancel"), QuitPrompt::Choice::cancel}};
    }
    return prompt;
}

} // namespace

// Counts per computer in two parallel lists, ordered by first appearance: unreachable sessions on
// A, B and A give counts 2 and 1, hence two sentences.
std::optional<QString> QuitPrompt::unreachableNote(const QList<Session>& sessions) {
    QStringList machines;
    QList<int> counts;
    for (const Session& session : sessions) {
        if (!session.isUnreachable) continue;
        // Sessions without a computer name are counted together under the fallback name.
        const QString machine = session.machine.value_or(unnamedComputer);
        const qsizetype index = machines.indexOf(machine);
        if (index < 0) {
            machines.append(machine);
            counts.append(1);
        } else {
            ++counts[index];
        }
    }
    if (machines.isEmpty()) return std::nullopt;
    QStringList sentences;
    // The count is filled in before the name is joined on, so a percent sign in a computer's name
    // is never taken for a placeholder.
    for (qsizetype i = 0; i < machines.size(); ++i)
        sentences.append(counts[i] == 1 ? QStringLiteral("One session on ") + machines[i] +
                                              QStringLiteral(" can't be reached, and keeps running.")
                                        : QStringLiteral("%1 sessions on ").arg(counts[i]) + machines[i] +
                                              QStringLiteral(" can't be reached, and keep running."));
    return sentences.join(u' ');
}

std::optional<QuitPrompt> QuitPrompt::make(const QList<Session>& sessions,
                                           const std::optional<QString>& hostingNotice, int terminals,
                                           const QStringList& endingPrograms) {
    const QString programs = ShellClosing::running(endingPrograms);
    if (std::optional<QuitPrompt> prompt = sessionsQuestion(sessions, hostingNotice)) {
        if (terminals > 0) {
            const QString beside = sessions.size() == 1 ? QStringLiteral("it") : QStringLiteral("them");
            prompt->body +=
                QStringLiteral("\n\n") +
                (terminals == 1 ? QStringLiteral("The terminal beside %1 goes").arg(beside)
                                : QStringLiteral("The %1 terminals beside %2 go").arg(terminals).arg(beside)) +
                QStringLiteral(" the same way.");
            // "In one" refers back to the terminals sentence just added, so this must stay inside
            // the same condition.
            if (!endingPrograms.isEmpty())
                prompt->body += u' ' + programs + QStringLiteral(" in one, and quitting ends it.");
        }
        // The session list is not empty here, so all_of cannot hold vacuously. A single ending
        // session or busy program makes this false.
        prompt->quitEndsNothing =
            endingPrograms.isEmpty() &&
            std::all_of(sessions.begin(), sessions.end(), [](const Session& s) { return s.outlivesTheApp; });
        return prompt;
    }
    // Idle terminals alone raise no question, whatever their number.
    if (endingPrograms.isEmpty()) return std::nullopt;
    QuitPrompt prompt;
    prompt.title =
        endingPrograms.size() == 1
            ? QStringLiteral("A terminal is still running something.")
            : QStringLiteral("%1 terminals are still running something.").arg(endingPrograms.size());
    prompt.body = programs + QStringLiteral(" in a terminal beside a session, and quitting ends it.");
    if (hostingNotice) prompt.body += QStringLiteral("\n\n") + *hostingNotice + u'.';
    // This button answers quit, whereas the same title in the question about ending sessions
    // answers stopAllAndQuit.
    prompt.buttons = {{QStringLiteral("Quit Anyway"), Choice::quit},
                      {QStringLiteral("Cancel"), Choice::cancel}};
    return prompt;
}

// A prompt about terminals alone leaves quitEndsNothing at false, so even an update has to ask
// then.
std::optional<QuitPrompt::Choice> QuitPrompt::answer(bool forUpdate) const {
    if (forUpdate && quitEndsNothing) return Choice::quit;
    return std::nullopt;
}

} // namespace corvane
