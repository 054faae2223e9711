#include "CorvaneUI/Runner/ExternalSessionPrompt.h"
#include "CorvaneUI/Runner/UnansweredMachinePrompt.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace prompt_texts_tests {

using Action = ExternalSessionPrompt::Action;
using Status = LiveSessionRecord::Status;

const MachineID studio = *MachineID::fromRaw(QStringLiteral("0123456789ab"));
const Date now(800'000'000);

struct Outside {
    std::optional<QString> name;
    std::optional<Status> status;
    std::optional<QString> waitingFor;
    std::optional<double> quietFor;
    std::optional<QString> tmuxTarget;
    ExternalSession::Holder holder = ExternalSession::Holder::agent;
    ExternalSession::Match match = ExternalSession::Match::sameConversation;
    ProviderID provider = ProviderID::claudeCode;
    bool onStudio = false;
    QList<Action> actions{Action::Cancel{}};
    int others = 0;
    std::optional<QString> shortfall;
};

ExternalSessionPrompt prompt(const Outside& run) {
    LiveSessionRecord record{.pid = 77};
    record.name = run.name;
    record.status = run.status;
    record.waitingFor = run.waitingFor;
    if (run.quietFor) record.updatedAt = now.addingSeconds(-*run.quietFor);
    record.tmuxTarget = run.tmuxTarget;
    std::optional<MachineID> machine;
    if (run.onStudio) machine = studio;
    return {.session = SessionSummary({.key = *SessionKey::fromRaw(QStringLiteral("claude:abc"))}),
            .principal = {.instance = {machine, run.provider},
                          .match = run.match,
                          .session = record,
                          .holder = run.holder},
            .others = run.others,
            .actions = run.actions,
            .shortfall = run.shortfall,
            .now = now,
            .machineName = run.onStudio ? std::optional<QString>(QStringLiteral("studio")) : std::nullopt};
}

TEST(ExternalSessionPromptTexts, LocationSentenceForEachUrgencyHolderAndPane) {
    struct Case {
        const char* name;
        Outside run;
        QString expected;
    };
    const auto codex = ExternalSession::Holder::codexService;
    const QList<Case> cases{
        {"unnamed, unknown urgency, here",
         {},
         "A Claude Code session is running. Corvane cannot tell whether it is mid-turn."},
        {"named, waiting, on studio, in tmux",
         {.name = "api",
          .status = Status::waiting,
          .waitingFor = "approval",
          .tmuxTarget = "work:@1.%2",
          .onStudio = true},
         "\u201Capi\u201D is waiting for someone (approval) on studio in tmux (work)."},
        {"pane address of Open Here wins over the record's",
         {.status = Status::waiting,
          .tmuxTarget = "old:@1.%2",
          .actions = {Action::OpenHere{.tmuxTarget = "main:@3.%4", .process = ProcessRef::local(77)},
                      Action::Cancel{}}},
         "A Claude Code session is waiting for someone in tmux (main)."},
        {"an address without @ names no tmux session",
         {.status = Status::busy, .tmuxTarget = "work:1.%2"},
         "A Claude Code session is working right now."},
        {"a shell open",
         {.status = Status::shell, .provider = ProviderID::codex},
         "A Codex session has a shell open."},
        {"idle for minutes",
         {.name = "api", .status = Status::idle, .quietFor = 300},
         "\u201Capi\u201D is open, idle for 5 min."},
        {"dormant without updatedAt", {.status = Status::idle}, "A Claude Code session is open."},
        {"updatedAt after now",
         {.status = Status::idle, .quietFor = -120},
         "A Claude Code session is open, idle for 1 min."},
        {"Codex's service, unnamed, on studio",
         {.holder = codex, .onStudio = true},
         "It is open in Codex's background service on studio: in a Codex window, in a turn still running, or "
         "for "
         "about a minute after those end."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(prompt(c.run).locationSentence(), c.expected) << c.name;
}

TEST(ExternalSessionPromptTexts, Durations) {
    const QList<std::pair<double, QString>> cases{
        {0, "1 min"},     {59, "1 min"},       {61, "1 min"},         {59 * 60 + 59, "59 min"},
        {60 * 60, "1 h"}, {2879 * 60, "47 h"}, {2880 * 60, "2 days"}, {-30, "1 min"},
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(ExternalSessionPrompt::duration(seconds), expected) << seconds;
}

TEST(ExternalSessionPromptTexts, TitlesMessagesAndWithheldReasons) {
    struct Case {
        const char* name;
        Outside run;
        QString title;
        QString message;
        std::optional<QString> withheld;
    };
    const QString sentence = "A Claude Code session is running. Corvane cannot tell whether it is mid-turn.";
    const QString noSecond =
        "Corvane won't start a second agent on it \u2014 two in one conversation would mix up its history.";
    const auto codex = ExternalSession::Holder::codexService;
    const QList<Case> cases{
        {"same conversation, others and shortfall",
         {.others = 1, .shortfall = "studio did not answer"},
         "This conversation is already running",
         sentence + "\n\n" + noSecond +
             "\n\nOne other process also matched.\n\nThere may be more: studio did not "
             "answer.",
         std::nullopt},
        {"two others, on studio, mid-turn",
         {.status = Status::busy, .onStudio = true, .others = 2},
         "This conversation is already running on studio",
         "A Claude Code session is working right now on studio.\n\n" + noSecond +
             "\n\n2 other processes also matched.",
         "It's mid-turn, so stopping it isn't offered."},
        {"a shell open",
         {.status = Status::shell},
         "This conversation is already running",
         "A Claude Code session has a shell open.\n\n" + noSecond,
         "It has a shell open, so stopping it isn't offered."},
        {"same thread, mid-turn: no reason, no second-agent refusal",
         {.status = Status::busy, .match = ExternalSession::Match::sameThread},
         "Another part of this conversation is running",
         "A Claude Code session is working right now.\n\nIt is writing a different part of the conversation, "
         "so "
         "nothing would be overwritten \u2014 but you would have two agents on the same thread.",
         std::nullopt},
        {"Codex's service offering Resume Here",
         {.name = "fix", .holder = codex, .actions = {Action::ResumeAfterCodex{}, Action::Cancel{}}},
         "This conversation is open in Codex",
         "\u201Cfix\u201D is open in Codex's background service: in a Codex window, in a turn still running, "
         "or "
         "for about a minute after those end.\n\nResume Here opens it here, where Codex waits until the "
         "service "
         "lets it go. Close it in the other Codex, then press R.",
         "Stopping it isn't offered: the service runs your other Codex sessions too."},
        {"Codex's service without Resume Here",
         {.holder = codex},
         "This conversation is open in Codex",
         "It is open in Codex's background service: in a Codex window, in a turn still running, or for about "
         "a "
         "minute after those end.\n\n" +
             noSecond,
         "Stopping it isn't offered: the service runs your other Codex sessions too."},
    };
    for (const auto& c : cases) {
        const ExternalSessionPrompt value = prompt(c.run);
        EXPECT_EQ(value.title(), c.title) << c.name;
        EXPECT_EQ(value.message(), c.message) << c.name;
        EXPECT_EQ(value.stopWithheldReason(), c.withheld) << c.name;
    }
}

TEST(ExternalSessionPromptTexts, StopTitleCountsProcesses) {
    const Action::Stoppable one{.process = ProcessRef::local(1), .startedAt = now};
    const Action::Stoppable two{.process = ProcessRef::remote(studio, 2), .startedAt = now};
    EXPECT_EQ(Action(Action::StopAndResume{{one}}).title(), QStringLiteral("Stop It and Resume Here…"));
    EXPECT_EQ(Action(Action::StopAndResume{{one, two}}).title(),
              QStringLiteral("Stop Them and Resume Here…"));
}

TEST(UnansweredMachinePromptTexts, TitleAndMessage) {
    const QString tail =
        ", so Corvane can't check whether this conversation is already running there.\n\nStarting "
        "it again while it runs would put two agents in one conversation. ";
    const QString unanswered = tail + "Try Again once studio answers.";
    const QString inPart = tail + "Try Again in a moment. If it says the same, what can't be read there stays so: "
                                  "make sure the conversation isn't running on studio, then resume it in a terminal "
                                  "there.";
    struct Case {
        const char* name;
        QString reason;
        bool inPart;
        QString expected;
    };
    const QList<Case> cases{
        {"no answer, no reason", "", false, "studio didn't answer just now" + unanswered},
        {"white space only", " \n\t ", false, "studio didn't answer just now" + unanswered},
        {"in part, trimmed reason", "\n 1 of 3 processes could not be read \n", true,
         "studio answered, but not all of what runs there could be read (1 of 3 processes could not be read)" +
             inPart},
    };
    for (const auto& c : cases) {
        const UnansweredMachinePrompt value{.session = prompt({}).session,
                                            .machineName = "studio",
                                            .reason = c.reason,
                                            .answeredInPart = c.inPart};
        EXPECT_EQ(value.title(), QStringLiteral("Corvane can't tell whether this is running on studio"))
            << c.name;
        EXPECT_EQ(value.message(), c.expected) << c.name;
    }
}

} // namespace prompt_texts_tests
