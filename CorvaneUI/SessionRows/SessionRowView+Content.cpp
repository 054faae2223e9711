/*
 * Turns a row's inputs into everything the row shows or speaks, without measuring or drawing. The
 * state and attention are settled first, because the indicator, caption and spoken label are
 * derived from them. Project and badges are settled before the spoken label is joined, since it
 * repeats them. The current time, appearance and locale are passed in, while the calendar is the
 * current one.
 */
#include "CorvaneModel/Foundation/LexicalPath.h"
#include "CorvaneUI/SessionRows/SessionDate.h"
#include "CorvaneUI/SessionRows/SessionRowView.h"
#include "CorvaneUI/SessionRows/SessionWording.h"

namespace corvane {

QString SessionRowView::timeText(const Inputs& in, Date now, const QLocale& locale) {
    return in.showsDate ? SessionDate::string(in.session.lastActivityAt(), now, Calendar::current(), locale)
                        : RelativeTime::text(in.session.lastActivityAt(), now, locale);
}

SessionRowView::Content SessionRowView::content(const Inputs& in, Date now, const Appearance& appearance,
                                                const QLocale& locale) {
    using Kind = SessionState::Kind;
    const SessionSummary& session = in.session;
    Content out;

    // The first match wins: unknown, then running, then running elsewhere. With none of them it
    // stays empty, which later gives the secondary colour at low opacity.
    std::optional<SessionState> plainState;
    if (in.isRunningStateUnknown)
        plainState = SessionState::unknown();
    else if (in.isRunning)
        plainState = in.activity ? in.activity->state : SessionState::running();
    else if (in.isRunningElsewhere)
        plainState = SessionState::runningExternally();
    // A status replaces the plain state for the indicator; the plain state is still needed for the
    // spoken words.
    out.shownState = in.status ? std::optional(in.status->state) : plainState;

    // A status without attention still lets the running activity's attention through.
    if (in.status && in.status->attention)
        out.attention = in.status->attention;
    else if (in.isRunning && !in.isRunningStateUnknown && in.activity)
        out.attention = in.activity->attention;

    if (out.shownState) {
        const Kind kind = out.shownState->kind();
        out.isLive = kind == Kind::running || kind == Kind::waitingForInput ||
                     kind == Kind::waitingForPermission || kind == Kind::idle ||
                     kind == Kind::runningExternally;
    }
    // Unknown is not counted as live above, so this flag is what later keeps its ring at full
    // opacity.
    out.unknownRing = !in.status && plainState && plainState->kind() == Kind::unknown;
    // The agent waits for input, asks for nothing urgent, and its last turn has been read. A
    // status rules this out, as it takes over the indicator.
    out.readWaiting = !in.status && in.isRunning && !in.isRunningStateUnknown && in.activity &&
                      !in.activity->attention && in.activity->state.kind() == Kind::waitingForInput &&
                      !in.hasUnreadTurn;

    if (in.isRunningStateUnknown)
        out.plainLabel = QStringLiteral("Whether this session is running is unknown until ") +
                         (in.machine ? in.machine->name : QStringLiteral("its computer")) +
                         QStringLiteral(" answers.");
    else if (in.isRunning)
        out.plainLabel = in.activity ? std::optional(SessionWording::label(*in.activity)) : std::nullopt;
    else if (in.isRunningElsewhere)
        out.plainLabel =
            in.machine ? QStringLiteral("Running on ") + in.machine->name + QStringLiteral(" outside Corvane")
                       : QStringLiteral("Running externally");

    // One place words the time: the check of an unchanged row compares it alone.
    out.timeText = timeText(in, now, locale);
    // Must make the same showsDate choice as timeText(), because the layout swaps one text for the
    // other when room is short.
    out.shortTimeText =
        in.showsDate ? SessionDate::shortString(session.lastActivityAt(), now, Calendar::current(), locale)
                     : RelativeTime::shortText(session.lastActivityAt(), now, locale);

    if (out.attention)
        out.indicatorColor = SessionWording::indicatorColor(*out.attention);
    else
        out.indicatorColor =
            out.shownState ? SessionWording::indicatorColor(*out.shownState) : NamedColor::secondary();
    if (appearance.differentiateWithoutColor) {
        // Tested before the shown state, which is waitingForInput here and would give its ordinary
        // symbol. It can't hide an attention, since readWaiting requires that there is none.
        if (out.readWaiting)
            out.indicatorSymbol = QStringLiteral("ellipsis.circle");
        else if (out.attention)
            out.indicatorSymbol = SessionWording::indicatorSymbol(*out.attention);
        else
            out.indicatorSymbol =
                out.shownState ? SessionWording::indicatorSymbol(*out.shownState) : QStringLiteral("circle");
    } else {
        out.indicatorRing = out.readWaiting || out.unknownRing;
    }
    out.indicatorOpacity = out.isLive || out.unknownRing ? 1 : 0.25;

    out.badges = SessionWording::badges(session);
    if (in.showsProject && session.project()) out.project = session.project()->displayName();
    // The origin is the project, else the working folder's last part, else the computer:
    // "/srv/tools" without a project gives "tools".
    if (in.namesOrigin) {
        std::optional<QString> origin;
        if (session.project())
            origin = session.project()->displayName();
        else if (session.workingDirectory() && !lastPathComponent(*session.workingDirectory()).isEmpty())
            origin = lastPathComponent(*session.workingDirectory());
        else if (in.machine)
            origin = QStringLiteral("on ") + in.machine->name;
        if (origin) {
            // The badge goes as soon as an origin is found, even if the row does not show it. With
            // no origin the badge stays.
            out.badges.removeAll(QStringLiteral("Unknown Origin"));
            if (in.showsProject) out.project = origin;
        }
    }
    // A single segment is the plain case and gets no text.
    if (session.segmentCount() >= 2) {
        out.segments = QStringLiteral("%1 segments").arg(session.segmentCount());
        out.segmentsSpoken =
            QStringLiteral("One conversation, continued across %1 sessions").arg(session.segmentCount());
    }
    // A given snippet takes the place of the preview.
    out.detail = in.snippet ? in.snippet : SessionWording::previewText(session);

    if (in.showsStateCaption) {
        // Attention comes first, then the status's own words, then the plain label, which may be
        // empty.
        if (out.attention)
            out.caption = SessionWording::label(*out.attention);
        else if (in.status && SessionWording::qualifiedLabel(*in.status))
            out.caption = SessionWording::qualifiedLabel(*in.status);
        else
            out.caption = out.plainLabel;
    }
    out.toolTip = in.help.value_or(SessionWording::rowHelp(session));

    QStringList spoken{session.displayName(), session.provider() == ProviderID::codex
                                                  ? QStringLiteral("Codex")
                                                  : QStringLiteral("Claude Code")};
    // Follows the caption's order of precedence, but is worked out whether or not the row shows a
    // caption.
    std::optional<QString> stateWords;
    if (out.attention) {
        stateWords = SessionWording::label(*out.attention);
    } else if (in.status && SessionWording::qualifiedLabel(*in.status)) {
        stateWords = SessionWording::qualifiedLabel(*in.status);
    } else if (!in.isRunning || in.isRunningStateUnknown || !in.activity) {
        // A running session without a report has no plain label, so the label of its plain state
        // is spoken. A stopped session has neither and adds nothing.
        stateWords = out.plainLabel ? out.plainLabel
                                    : (plainState ? SessionWording::label(*plainState) : std::nullopt);
    } else {
        stateWords = SessionWording::label(*in.activity);
        // Sighted users see unread as a filled dot instead of a ring; here it has to be said.
        if (!in.activity->attention && in.activity->state.kind() == Kind::waitingForInput && in.hasUnreadTurn)
            *stateWords += QStringLiteral(", unread");
    }
    if (stateWords) spoken.append(*stateWords);
    if (out.project) spoken.append(*out.project);
    if (!in.projectNames.isEmpty())
        spoken.append(QStringLiteral("in ") + joinedList(in.projectNames, locale));
    if (in.machine) spoken.append(QStringLiteral("on ") + in.machine->name);
    spoken.append(out.badges);
    spoken.append(out.timeText);
    out.spokenLabel = spoken.join(QStringLiteral(", "));
    out.spokenValue = out.detail.value_or(QString());
    return out;
}

} // namespace corvane
