/*
 * Pins the exact words, symbols and colours a session row shows for its state, its end and its
 * badges, and how dates, ages and lists are written beside them. Most tests walk a local table of
 * cases and compare whole strings, so a change of one character in the wording shows up here.
 * Three small helpers do the groundwork: one folds label, symbol and colour into a single string,
 * one builds a session summary from a few fields, and one parses a fixed instant. The date tests
 * pass in "now" and the locale, so their results do not hang on the clock of the machine.
 */
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneUI/SessionRows/SessionDate.h"
#include "CorvaneUI/SessionRows/SessionWording.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <csignal>

using namespace corvane;
namespace W = corvane::SessionWording;

namespace {

using Name = NamedColor::Name;

QString wordingOf(const std::optional<QString>& label, const QString& symbol, const NamedColor& color) {
    // Indexed by the numeric value of the colour's name, so the order has to match
    // NamedColor::Name, and a colour used here needs an entry.
    static const char* names[] = {"secondary", "red", "green", "orange", "teal"};
    return label.value_or(QStringLiteral("-")) + u'|' + symbol + u'|' +
           QString::fromLatin1(names[int(color.name)]) +
           (color.opacity < 1 ? QStringLiteral("@%1").arg(color.opacity) : QString());
}

TEST(SessionWords, NameStatesAndActivities) {
    const struct {
        SessionState state;
        QString stateWords;
        // The label of an activity in the same state. It differs from the state's own label in two
        // rows: running reads "Working", and historical, which has no label as a state, reads
        // "Running".
        QString activityLabel;
    } cases[] = {
        {SessionState::exited(ExitStatus::exited(0)), "Exited|circle|secondary", "Exited"},
        {SessionState::exited(ExitStatus::exited(1)), "Exited unexpectedly|xmark.circle.fill|red",
         "Exited unexpectedly"},
        {SessionState::exited(ExitStatus::signalled(9)), "Exited unexpectedly|xmark.circle.fill|red",
         "Exited unexpectedly"},
        {SessionState::exited(), "Exited|circle|secondary", "Exited"},
        {SessionState::running(), "Running|play.circle.fill|green", "Working"},
        {SessionState::waitingForInput(), "Waiting for input|ellipsis.circle.fill|orange",
         "Waiting for input"},
        {SessionState::waitingForPermission(), "Needs permission|exclamationmark.circle.fill|orange",
         "Needs permission"},
        {SessionState::idle(), "Idle|pause.circle.fill|green@0.5", "Idle"},
        {SessionState::runningExternally(), "Running externally|arrow.up.forward.circle.fill|teal",
         "Running externally"},
        {SessionState::historical(), "-|circle|secondary", "Running"},
        {SessionState::unknown(), "Unknown|circle|secondary", "Unknown"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(wordingOf(W::label(testCase.state), W::indicatorSymbol(testCase.state),
                            W::indicatorColor(testCase.state)),
                  testCase.stateWords);
        // No attention is given, so label and colour have to come from the state.
        const ReportedActivity activity{.state = testCase.state};
        EXPECT_EQ(W::label(activity), testCase.activityLabel);
        EXPECT_EQ(W::indicatorColor(activity), W::indicatorColor(testCase.state));
        // With true as the second argument the symbol is the same for each state in the table, the
        // exited ones included.
        EXPECT_EQ(W::indicatorSymbol(activity, true), "ellipsis.circle");
    }
    const struct {
        AttentionReason attention;
        QString words;
    } attentions[] = {
        {AttentionReason::waitingForInput(), "Needs an answer|questionmark.circle.fill|orange"},
        {AttentionReason::permissionRequested(), "Needs permission|exclamationmark.circle.fill|orange"},
        {AttentionReason::exitedUnexpectedly(ExitStatus::exited(2)),
         "Exited unexpectedly|xmark.circle.fill|red"},
    };
    for (const auto& testCase : attentions) {
        // The attention decides alone, whatever the state.
        const ReportedActivity activity{.state = SessionState::running(), .attention = testCase.attention};
        // A running activity without attention reads "Working" with a green play symbol, so none
        // of these expected strings could come from the state.
        EXPECT_EQ(
            wordingOf(W::label(activity), W::indicatorSymbol(activity, false), W::indicatorColor(activity)),
            testCase.words);
    }

    const SessionStatus likely{.session = *SessionKey::fromRaw("claude:a"),
                               .state = SessionState::running(),
                               .confidence = IdentityConfidence::likely};
    EXPECT_EQ(W::qualifiedLabel(likely), "Running (likely)");
    // Differs from the first status in confidence alone, which shows that the suffix comes from
    // there.
    SessionStatus confirmed = likely;
    confirmed.confidence = IdentityConfidence::confirmed;
    EXPECT_EQ(W::qualifiedLabel(confirmed), "Running");
    // Still only likely, but a historical state has no label to qualify, so the result is empty
    // and not a lone "(likely)".
    SessionStatus historical = likely;
    historical.state = SessionState::historical();
    EXPECT_FALSE(W::qualifiedLabel(historical));
}

// The name of a signal depends on the table passed with it, because systems number signals
// differently: 10 is SIGBUS in the mac table, while 7 is SIGBUS in the rows for this computer.
TEST(SessionWords, SayHowAProcessEnded) {
    using Table = W::SignalTable;
    // The rows for this computer expect Linux numbering. A number the chosen table does not name
    // is written as a number, the unknown system names not even 9, and signal 0, which is no real
    // signal, is left out of the sentence.
    const struct {
        ExitStatus status;
        Table table;
        QString sentence;
    } cases[] = {
        {ExitStatus::exited(0), Table::thisComputer, "The process exited."},
        {ExitStatus::exited(3), Table::thisComputer, "The process exited unexpectedly, with status 3."},
        {ExitStatus::signalled(0), Table::thisComputer, "The process was ended unexpectedly by a signal."},
        {ExitStatus::signalled(9), Table::thisComputer, "The process was ended unexpectedly by SIGKILL."},
        {ExitStatus::signalled(7), Table::thisComputer, "The process was ended unexpectedly by SIGBUS."},
        {ExitStatus::signalled(10), Table::thisComputer, "The process was ended unexpectedly by signal 10."},
        {ExitStatus::signalled(31), Table::thisComputer, "The process was ended unexpectedly by SIGSYS."},
        {ExitStatus::signalled(10), Table::mac, "The process was ended unexpectedly by SIGBUS."},
        {ExitStatus::signalled(7), Table::mac, "The process was ended unexpectedly by signal 7."},
        {ExitStatus::signalled(9), Table::unknownSystem, "The process was ended unexpectedly by signal 9."},
        {ExitStatus::unknown(), Table::thisComputer, "The process has ended."},
        {ExitStatus::connectionDropped(), Table::thisComputer,
         "The connection dropped. The agent may still be running there."},
        {ExitStatus::serverEnded(), Table::thisComputer, "The process ended with tmux, which held it."},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(W::endedSentence(testCase.status, testCase.table), testCase.sentence);
}

TEST(SessionWords, SayWhatEndedWithATmuxServer) {
    const struct {
        // How the server ended, if known. A signal is added as "(SIGSEGV)" and a non-zero status
        // as "(status 1)"; status 0 and an empty value add nothing, though the end is still called
        // unexpected.
        std::optional<ExitStatus> how;
        int sessions;
        // Compared with the number of sessions to choose the second sentence: all, none or some
        // can be resumed. With 3 ended and 1 resumable it splits them into 1 and 2. With no
        // sessions at all the second sentence is dropped.
        int resumable;
        // A name adds "on build-box" and "there"; without one the sentence speaks of tmux alone.
        std::optional<QString> computer;
        QString sentence;
    } cases[] = {
        {ExitStatus::signalled(SIGSEGV), 3, 3, std::nullopt,
         "tmux, which held your sessions, ended unexpectedly (SIGSEGV). 3 sessions ended with it; their "
         "conversations can be resumed."},
        {ExitStatus::signalled(SIGKILL), 1, 1, std::nullopt,
         "tmux, which held your sessions, ended unexpectedly (SIGKILL). 1 session ended with it; its conversation "
         "can be resumed."},
        {ExitStatus::exited(0), 2, 2, std::nullopt,
         "tmux, which held your sessions, ended unexpectedly. 2 sessions ended with it; their conversations can be "
         "resumed."},
        {ExitStatus::exited(1), 0, 0, std::nullopt, "tmux, which held your sessions, ended unexpectedly (status 1)."},
        {std::nullopt, 2, 2, QStringLiteral("build-box"),
         "tmux on build-box, which held your sessions there, ended unexpectedly. 2 sessions ended with it; their "
         "conversations can be resumed."},
        // Sessions that never began a conversation offer nothing to resume, as their tabs say.
        {std::nullopt, 1, 0, QStringLiteral("build-box"),
         "tmux on build-box, which held your sessions there, ended unexpectedly. 1 session ended with it before any "
         "conversation began, so there is none to resume."},
        {ExitStatus::signalled(SIGSEGV), 2, 0, std::nullopt,
         "tmux, which held your sessions, ended unexpectedly (SIGSEGV). 2 sessions ended with it before any "
         "conversation began, so there is none to resume."},
        {ExitStatus::signalled(SIGSEGV), 3, 1, std::nullopt,
         "tmux, which held your sessions, ended unexpectedly (SIGSEGV). 3 sessions ended with it: 1 can be resumed, "
         "and 2 ended before any conversation began."},
        // More resumable than ended is read as all of them.
        {std::nullopt, 1, 4, std::nullopt,
         "tmux, which held your sessions, ended unexpectedly. 1 session ended with it; its conversation can be "
         "resumed."},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(W::serverEndedSentence(testCase.how, testCase.sessions, testCase.resumable, testCase.computer),
                  testCase.sentence);
}

// Fills in a key and a display name where the caller left them empty, so a test names only the
// fields it is about. The defaults go in before the fields are moved into the summary.
SessionSummary session(SessionSummary::Fields fields) {
    if (fields.key.rawValue().isEmpty()) fields.key = *SessionKey::fromRaw("claude:a");
    if (fields.displayName.isEmpty()) fields.displayName = QStringLiteral("Fix it");
    return SessionSummary(std::move(fields));
}

TEST(SessionWords, BadgesPreviewAndHelp) {
    // The lists are compared in order: pinned, archived, origin, then availability, whichever of
    // them apply.
    EXPECT_EQ(W::badges(session({.key = *SessionKey::fromRaw("claude:a"),
                                 .origin = SessionOrigin::automated,
                                 .availability = SessionAvailability::folderMissing,
                                 .isPinned = true,
                                 .isArchived = true})),
              (QStringList{"Pinned", "Archived", "Automated", "Folder Missing"}));
    EXPECT_EQ(W::badges(session({.key = *SessionKey::fromRaw("claude:a"),
                                 .origin = SessionOrigin::unknown,
                                 .availability = SessionAvailability::transcriptDeleted})),
              (QStringList{"Unknown Origin", "No Transcript"}));
    // An interactive origin with the default availability earns no badge, so an ordinary row stays
    // bare.
    EXPECT_TRUE(
        W::badges(session({.key = *SessionKey::fromRaw("claude:a"), .origin = SessionOrigin::interactive}))
            .isEmpty());

    // The last query wins over the first, and the chosen one is trimmed.
    const auto preview = [](std::optional<QString> first, std::optional<QString> last) {
        return W::previewText(
            session({.key = *SessionKey::fromRaw("claude:a"), .firstQuery = first, .lastQuery = last}));
    };
    EXPECT_EQ(preview("  first\n", std::nullopt), "first");
    EXPECT_EQ(preview("first", " last "), "last");
    // A last query of nothing but white space gives no preview at all; it does not fall back to
    // the first query.
    EXPECT_FALSE(preview("first", " \n "));
    EXPECT_FALSE(preview(std::nullopt, std::nullopt));

    // The working directory comes first and the display name stands in when there is none. U+2068
    // and U+2069 isolate the text, so a right-to-left name cannot reorder the words around it.
    EXPECT_EQ(W::rowHelp(session({.key = *SessionKey::fromRaw("claude:a"), .workingDirectory = "/w/app"})),
              "\u2068/w/app\u2069");
    EXPECT_EQ(W::rowHelp(session({.key = *SessionKey::fromRaw("claude:a")})), "\u2068Fix it\u2069");
    // A reason why the session cannot be resumed takes the place of the folder or name, and as
    // fixed wording it is not isolated.
    EXPECT_EQ(W::rowHelp(session({.key = *SessionKey::fromRaw("claude:a"),
                                  .availability = SessionAvailability::transcriptDeleted})),
              "The provider deleted this transcript, so it cannot be resumed.");
    // Seven is the longest list still written out in full.
    QStringList seven;
    for (int i = 1; i <= 7; ++i)
        seven.append(QStringLiteral("t%1").arg(i));
    EXPECT_EQ(W::rowHelp(session({.key = *SessionKey::fromRaw("claude:a"),
                                  .availability = SessionAvailability::folderMissing,
                                  .earlierTitles = seven})),
              "This session's folder has moved. Locate it, or resume in another folder.\n\nEarlier in this "
              "conversation:\n\u2022 \u2068t1\u2069\n\u2022 \u2068t2\u2069\n\u2022 \u2068t3\u2069\n\u2022 "
              "\u2068t4\u2069\n\u2022 \u2068t5\u2069\n\u2022 \u2068t6\u2069\n\u2022 \u2068t7\u2069");
    // One more title tips the list into its short form: an ellipsis line and the last five. Of t1
    // to t8 only t4 to t8 remain, so going from seven titles to eight shows fewer of them.
    QStringList eight = seven;
    eight.append(QStringLiteral("t8"));
    EXPECT_EQ(
        W::withEarlierTitles(session({.key = *SessionKey::fromRaw("claude:a"), .earlierTitles = eight}), "X"),
        "X\n\nEarlier in this conversation:\n\u2026\n\u2022 \u2068t4\u2069\n\u2022 \u2068t5\u2069\n\u2022 "
        "\u2068t6\u2069\n\u2022 \u2068t7\u2069\n\u2022 \u2068t8\u2069");
}

// Dereferences the parsed date unchecked, so the text must be valid ISO 8601. The offset in it
// fixes the instant, whatever the time zone of the machine.
Date at(const char* isoWithOffset) {
    return *Date::fromISO8601(QString::fromLatin1(isoWithOffset));
}

TEST(SessionDates, WriteTheDayAsTheLocaleDoes) {
    // Berlin moved its clocks forward on 2026-03-29; "now" is the day after.
    const Calendar berlin(QTimeZone("Europe/Berlin"));
    const Date now = at("2026-03-30T15:00:00+02:00");
    // The cases sit on the edges between forms, counted in calendar days and not in spans of 24
    // hours: the 29th had only 23 hours, yet its first minute is still "Yesterday". Six days back
    // is the last weekday name; seven days back would be a Monday like today, so the date is
    // written. Another year adds the year.
    const struct {
        Date date;
        QString english;
        // Clock, weekday and month follow the locale, but "Yesterday" is the same English word in
        // both.
        QString german;
    } cases[] = {
        {at("2026-03-30T09:05:00+02:00"), "9:05\u202FAM", "09:05"},
        {at("2026-03-30T00:00:00+02:00"), "12:00\u202FAM", "00:00"},
        {at("2026-03-29T00:00:00+01:00"), "Yesterday", "Yesterday"},
        {at("2026-03-28T23:59:00+01:00"), "Sat", "Sa"},
        {at("2026-03-24T00:00:00+01:00"), "Tue", "Di"},
        {at("2026-03-23T23:00:00+01:00"), "Mar 23", "23. M\u00E4rz"},
        {at("2025-12-31T10:00:00+01:00"), "Dec 31, 2025", "31. Dez. 2025"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(
            SessionDate::string(testCase.date, now, berlin, QLocale(QLocale::English, QLocale::UnitedStates)),
            testCase.english);
        EXPECT_EQ(SessionDate::string(testCase.date, now, berlin, QLocale(QLocale::German, QLocale::Germany)),
                  testCase.german);
    }
}

TEST(SessionDates, WriteAgesInShortUnits) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const Date now = at("2026-03-30T15:00:00Z");
    const struct {
        // Negative values lie in the future. Five minutes ahead reads "now", just as 59 seconds
        // ago does, and minutes begin at exactly 60. Larger ages move to a bigger unit, with 14
        // days as 2 weeks and 400 days as 1 year.
        double secondsAgo;
        QString text;
    } cases[] = {{59, "now"},
                 {-300, "now"},
                 {60, "1 min. ago"},
                 {300, "5 min. ago"},
                 {7200, "2 hr. ago"},
                 {3 * 86400, "3 days ago"},
                 {14 * 86400, "2 wk. ago"},
                 {400 * 86400, "1 yr. ago"}};
    for (const auto& testCase : cases)
        EXPECT_EQ(RelativeTime::text(now.addingSeconds(-testCase.secondsAgo), now, english), testCase.text)
            << testCase.secondsAgo;
    // The comma before "and" follows the locale given, here American English; a single entry gets
    // no joining word.
    EXPECT_EQ(joinedList({"Notes", "Work", "Home"}, english), "Notes, Work, and Home");
    EXPECT_EQ(joinedList({"Notes"}, english), "Notes");
}

} // namespace
