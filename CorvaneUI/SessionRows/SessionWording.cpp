/*
 * Turns session states, attention reasons, activities and exit statuses into the words, symbol
 * names and colours shown for them, keeping nothing between calls. The overloads for an activity
 * defer to those for an attention reason first and for a session state second, so a change to
 * either reaches activities too. Sentences about ended processes share one signal lookup, which
 * must be told whose numbering applies. Row help is built in two steps, availability first and
 * earlier titles after it.
 */
#include "CorvaneUI/SessionRows/SessionWording.h"

#include "CorvaneUI/Look/IsolatedText.h"

#include <algorithm>
#include <csignal>

namespace corvane::SessionWording {

namespace {

using Kind = SessionState::Kind;

// An exited state that carries no exit status counts as an ordinary exit, so it gets the plain
// wording, symbol and colour.
bool isUnexpectedExit(const SessionState& state) {
    return state.kind() == Kind::exited && state.exitStatus() && state.exitStatus()->isUnexpected();
}

} // namespace

// Of the listed kinds only `historical` has no label; callers must handle the empty optional.
std::optional<QString> label(const SessionState& state) {
    switch (state.kind()) {
    case Kind::exited:
        return isUnexpectedExit(state) ? QStringLiteral("Exited unexpectedly") : QStringLiteral("Exited");
    case Kind::running:
        return QStringLiteral("Running");
    case Kind::waitingForInput:
        return QStringLiteral("Waiting for input");
    case Kind::waitingForPermission:
        return QStringLiteral("Needs permission");
    case Kind::idle:
        return QStringLiteral("Idle");
    case Kind::runningExternally:
        return QStringLiteral("Running externally");
    case Kind::historical:
        return std::nullopt;
    case Kind::unknown:
        return QStringLiteral("Unknown");
    }
    // Reached only by a value outside the listed kinds. The switch has no default, so a compiler
    // that checks enum switches can point out a kind added later.
    return std::nullopt;
}

QString indicatorSymbol(const SessionState& state) {
    switch (state.kind()) {
    case Kind::exited:
        return isUnexpectedExit(state) ? QStringLiteral("xmark.circle.fill") : QStringLiteral("circle");
    case Kind::running:
        return QStringLiteral("play.circle.fill");
    case Kind::waitingForInput:
        return QStringLiteral("ellipsis.circle.fill");
    case Kind::waitingForPermission:
        return QStringLiteral("exclamationmark.circle.fill");
    case Kind::idle:
        return QStringLiteral("pause.circle.fill");
    case Kind::runningExternally:
        return QStringLiteral("arrow.up.forward.circle.fill");
    // These two share a symbol with an ordinary exit, and a colour as well, so only the label
    // tells the three apart.
    case Kind::historical:
    case Kind::unknown:
        return QStringLiteral("circle");
    }
    return QStringLiteral("circle");
}

NamedColor indicatorColor(const SessionState& state) {
    switch (state.kind()) {
    case Kind::exited:
        return isUnexpectedExit(state) ? NamedColor::red() : NamedColor::secondary();
    case Kind::running:
        return NamedColor::green();
    case Kind::waitingForInput:
    case Kind::waitingForPermission:
        return NamedColor::orange();
    case Kind::idle:
        return NamedColor::green(0.5);
    case Kind::runningExternally:
        return NamedColor::teal();
    case Kind::historical:
    case Kind::unknown:
        return NamedColor::secondary();
    }
    return NamedColor::secondary();
}

QString label(const AttentionReason& attention) {
    switch (attention.kind()) {
    case AttentionReason::Kind::waitingForInput:
        return QStringLiteral("Needs an answer");
    case AttentionReason::Kind::permissionRequested:
        return QStringLiteral("Needs permission");
    case AttentionReason::Kind::exitedUnexpectedly:
        return QStringLiteral("Exited unexpectedly");
    }
    return QString();
}

QString indicatorSymbol(const AttentionReason& attention) {
    switch (attention.kind()) {
    case AttentionReason::Kind::waitingForInput:
        return QStringLiteral("questionmark.circle.fill");
    case AttentionReason::Kind::permissionRequested:
        return QStringLiteral("exclamationmark.circle.fill");
    case AttentionReason::Kind::exitedUnexpectedly:
        return QStringLiteral("xmark.circle.fill");
    }
    return QStringLiteral("circle");
}

NamedColor indicatorColor(const AttentionReason& attention) {
    return attention.kind() == AttentionReason::Kind::exitedUnexpectedly ? NamedColor::red()
                                                                         : NamedColor::orange();
}

// An attention reason outranks the state: a running activity with a permission request reads
// "Needs permission", not "Working". A historical state, which has no label by itself, reads
// "Running" here.
QString label(const ReportedActivity& activity) {
    if (activity.attention) return label(*activity.attention);
    switch (activity.state.kind()) {
    case Kind::running:
        return QStringLiteral("Working");
    case Kind::historical:
        return QStringLiteral("Running");
    default:
        return label(activity.state).value_or(QString());
    }
}

QString indicatorSymbol(const ReportedActivity& activity, bool isRead) {
    // Being read comes before everything else, even an attention reason, and gives the unfilled
    // symbol. The colour overload takes no such flag, so a read activity keeps the colour of its
    // reason or state.
    if (isRead) return QStringLiteral("ellipsis.circle");
    if (activity.attention) return indicatorSymbol(*activity.attention);
    return indicatorSymbol(activity.state);
}

NamedColor indicatorColor(const ReportedActivity& activity) {
    if (activity.attention) return indicatorColor(*activity.attention);
    return indicatorColor(activity.state);
}

std::optional<QString> qualifiedLabel(const SessionStatus& status) {
    std::optional<QString> text = label(status.state);
    // The suffix is added only where there is a label: an unconfirmed running session gives
    // "Running (likely)", while an unconfirmed historical one stays empty.
    if (text && status.confidence != IdentityConfidence::confirmed) *text += QStringLiteral(" (likely)");
    return text;
}

// Signal numbers differ between systems, so a name is given only by the table the number belongs
// to. With `mac`, 10 gives "SIGBUS"; on Linux, `thisComputer` has no entry for 10 on common
// processors, and the result is "signal 10". Any other table value skips both searches and always
// gives the number.
QString nameOfSignal(qint32 signal, SignalTable table) {
    struct Named {
        qint32 number;
        const char* name;
    };
    // The same fourteen signals, by the numbers of each system.
    static const Named thisComputer[] = {{SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},
                                         {SIGILL, "SIGILL"},   {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"},
                                         {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},   {SIGKILL, "SIGKILL"},
                                         {SIGSEGV, "SIGSEGV"}, {SIGPIPE, "SIGPIPE"}, {SIGTERM, "SIGTERM"},
                                         {SIGXCPU, "SIGXCPU"}, {SIGSYS, "SIGSYS"}};
    // Written as literal numbers because the SIG macros carry the values of the system this is
    // compiled for, which need not be a Mac.
    static const Named mac[] = {{1, "SIGHUP"},   {2, "SIGINT"},   {3, "SIGQUIT"}, {4, "SIGILL"},
                                {5, "SIGTRAP"},  {6, "SIGABRT"},  {8, "SIGFPE"},  {9, "SIGKILL"},
                                {10, "SIGBUS"},  {11, "SIGSEGV"}, {12, "SIGSYS"}, {13, "SIGPIPE"},
                                {15, "SIGTERM"}, {24, "SIGXCPU"}};
    if (table == SignalTable::thisComputer)
        for (const Named& named : thisComputer)
            if (named.number == signal) return QString::fromLatin1(named.name);
    if (table == SignalTable::mac)
        for (const Named& named : mac)
            if (named.number == signal) return QString::fromLatin1(named.name);
    return QStringLiteral("signal ") + QString::number(signal);
}

// The kind decides which optional is read: `exited` must come with a code and `signalled` with a
// signal, as both are dereferenced unchecked. A code of 2 gives "The process exited unexpectedly,
// with status 2." and signal 9 gives "The process was ended unexpectedly by SIGKILL." with either
// named table.
QString endedSentence(const ExitStatus& status, SignalTable table) {
    switch (status.kind()) {
    case ExitStatus::Kind::exited:
        if (*status.code() == 0) return QStringLiteral("The process exited.");
        return QStringLiteral("The process exited unexpectedly, with status ") +
               QString::number(*status.code()) + u'.';
    case ExitStatus::Kind::signalled:
        // A zero is not a signal that can be named, so the sentence leaves it out instead of
        // saying "signal 0".
        if (*status.signal() == 0) return QStringLiteral("The process was ended unexpectedly by a signal.");
        return QStringLiteral("The process was ended unexpectedly by ") +
               nameOfSignal(*status.signal(), table) + u'.';
    case ExitStatus::Kind::unknown:
        return QStringLiteral("The process has ended.");
    case ExitStatus::Kind::connectionDropped:
        return QStringLiteral("The connection dropped. The agent may still be running there.");
    case ExitStatus::Kind::serverEnded:
        return QStringLiteral("The process ended with tmux, which held it.");
    }
    return QStringLiteral("The process has ended.");
}

QString serverEndedSentence(const std::optional<ExitStatus>& how, int sessions, int resumable,
                            const std::optional<QString>& computer) {
    QString sentence = computer ? QStringLiteral("tmux on ") + *computer +
                                      QStringLiteral(", which held your sessions there, ended unexpectedly")
                                : QStringLiteral("tmux, which held your sessions, ended unexpectedly");
    // A nonzero signal is preferred to a nonzero code, and with neither there is no parenthesis.
    // For another computer its system is not known here, so the signal appears as a number: 11
    // reads "(signal 11)" there, but "(SIGSEGV)" on this computer.
    if (how && how->signal() && *how->signal() != 0)
        sentence += QStringLiteral(" (") +
                    nameOfSignal(*how->signal(), computer ? SignalTable::unknownSystem : SignalTable::thisComputer) +
                    u')';
    else if (how && how->code() && *how->code() != 0)
        sentence += QStringLiteral(" (status ") + QString::number(*how->code()) + u')';
    sentence += u'.';
    // With no sessions to count, the sentence about the server stands alone. Returning here also
    // keeps the upper bound of the clamp below from falling under its lower bound, which
    // `std::clamp` does not allow.
    if (sessions <= 0) return sentence;
    // Keeps the two counts consistent: 5 resumable out of 3 becomes 3, so the remainder in the
    // last branch cannot be negative.
    resumable = std::clamp(resumable, 0, sessions);
    const QString ended = sessions == 1 ? QStringLiteral(" 1 session ended with it")
                                        : QStringLiteral(" %1 sessions ended with it").arg(sessions);
    // After the clamp, the mixed branch is reached only with at least two sessions, so its wording
    // needs no singular opening. For 5 sessions with 2 resumable it reads "5 sessions ended with
    // it: 2 can be resumed, and 3 ended before any conversation began."
    if (resumable == sessions)
        sentence += ended + (sessions == 1 ? QStringLiteral("; its conversation can be resumed.")
                                           : QStringLiteral("; their conversations can be resumed."));
    else if (resumable == 0)
        sentence += ended + QStringLiteral(" before any conversation began, so there is none to resume.");
    else
        sentence += ended + QStringLiteral(": %1 can be resumed, and %2 ended before any conversation began.")
                                .arg(resumable)
                                .arg(sessions - resumable);
    return sentence;
}

// The order of the tests is the order of the badges. Pinned and archived can appear together,
// while origin and availability each add at most one, so a session has four at the most.
QStringList badges(const SessionSummary& session) {
    QStringList result;
    if (session.isPinned()) result.append(QStringLiteral("Pinned"));
    if (session.isArchived()) result.append(QStringLiteral("Archived"));
    if (session.origin() == SessionOrigin::automated) result.append(QStringLiteral("Automated"));
    if (session.origin() == SessionOrigin::unknown) result.append(QStringLiteral("Unknown Origin"));
    if (session.availability() == SessionAvailability::transcriptDeleted)
        result.append(QStringLiteral("No Transcript"));
    if (session.availability() == SessionAvailability::folderMissing)
        result.append(QStringLiteral("Folder Missing"));
    return result;
}

std::optional<QString> previewText(const SessionSummary& session) {
    // The choice goes by presence, not by content: a last query made only of spaces gives no
    // preview, even if the first query has text.
    const std::optional<QString>& text = session.lastQuery() ? session.lastQuery() : session.firstQuery();
    if (!text) return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

// The folder, or the display name when there is none, is shown only while the session is
// available; otherwise the availability sentence takes its place. Earlier titles follow in both
// cases.
QString rowHelp(const SessionSummary& session) {
    const QString where = isolated(session.workingDirectory().value_or(session.displayName()));
    return withEarlierTitles(session, availabilityHelp(session, where));
}

QString availabilityHelp(const SessionSummary& session, const QString& whereItRuns) {
    switch (session.availability()) {
    case SessionAvailability::transcriptDeleted:
        return QStringLiteral("The provider deleted this transcript, so it cannot be resumed.");
    case SessionAvailability::folderMissing:
        return QStringLiteral("This session's folder has moved. Locate it, or resume in another folder.");
    case SessionAvailability::ok:
        break;
    }
    return whereItRuns;
}

QString withEarlierTitles(const SessionSummary& session, const QString& text) {
    const QStringList& titles = session.earlierTitles();
    if (titles.isEmpty()) return text;
    QStringList lines;
    // Up to seven titles are listed in full. From eight on, an ellipsis line stands for all but
    // the last five: eight titles give six lines with three left out, so the tooltip stops
    // growing.
    if (titles.size() < 8) {
        for (const QString& title : titles)
            lines.append(QStringLiteral("\u2022 ") + isolated(title));
    } else {
        lines.append(QStringLiteral("\u2026"));
        for (const QString& title : titles.last(5))
            lines.append(QStringLiteral("\u2022 ") + isolated(title));
    }
    return text + QStringLiteral("\n\nEarlier in this conversation:\n") + lines.join(u'\n');
}

} // namespace corvane::SessionWording
