/*
 * Checks which prompt texts are taken as typed by a person, and the small value types around
 * queries, queued prompts and conversation turns. The rule tests are tables of text and expected
 * answer, with near misses beside the matches to show where each rule ends. The rest pins
 * defaults, a time limit and raw texts.
 */
#include "CorvaneModel/Providers/PromptRules.h"
#include "CorvaneModel/Providers/UserQuery.h"
#include "CorvaneModel/Sessions/ConversationTurn.h"
#include "CorvaneModel/Sessions/QueuedPrompt.h"
#include "support/TestSupport.h"

using namespace corvane;

TEST(PromptRules, ExcludesWhatThePersonDidNotType) {
    struct Case {
        const char* text;
        bool excluded;
    };
    // Surrounding white space is ignored before matching. A slash command is dropped only when it
    // stands alone, and a wrapper tag counts only at the start of the text and only when its name
    // is properly ended, so the cut-off task-notification is kept.
    const Case cases[] = {
        {"", true},
        {"  \n\t \r\n", true},
        {"   /clear\n", true},
        {"/clear now", false},
        {"[Request interrupted by user for tool use]", true},
        {"<system-reminder>be brief</system-reminder>", true},
        {"<agent-message from=\"x\">hi</agent-message>", true},
        {"<bash-input>ls</bash-input>", true},
        {"please run <bash-input>ls</bash-input>", false},
        {"\n<command-name>/model</command-name>", true},
        {"fix the build", false},
        {"<task-notification", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PromptRules::isExcluded(QString::fromUtf8(c.text)), c.excluded) << c.text;
    EXPECT_EQ(PromptRules::wrapperTags().size(), 9);
}

TEST(PromptRules, BareSlashCommands) {
    struct Case {
        const char* text;
        bool bare;
    };
    // A name is a letter followed by letters, digits, hyphens, colons or underscores. Letters,
    // digits and combining marks outside ASCII count too. Nothing is trimmed here, so " /clear"
    // fails, though isExcluded accepts the same command with spaces around it.
    const Case cases[] = {
        {"/", false},        {"/c", true},
        {"/1abc", false},    {"/a1-b:c_d", true},
        {"/clear/x", false}, {" /clear", false},
        {"/clear ", false},  {"/clear.", false},
        {"clear", false},    {"/\u00e9t\u00e9", true},
        {"/e\u0301", true},  {"/a\u0663", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PromptRules::isBareSlashCommand(QString::fromUtf8(c.text)), c.bare) << c.text;
}

TEST(UserQuery, SearchTextDefaultsToThePreview) {
    EXPECT_EQ(UserQuery(1, QStringLiteral("hello")).searchText(), QStringLiteral("hello"));
    // An empty text passed on purpose is kept; the preview steps in only when the argument is left
    // out.
    EXPECT_EQ(UserQuery(1, QStringLiteral("hello"), QString()).searchText(), QString());
    EXPECT_TRUE(UserQuery(1, QStringLiteral("hello"), QString()).searchText().isEmpty());
}

// Four hours are 14400 seconds, and the limit is exclusive: an age of 14399 still waits, 14400
// does not. A time in the future waits as well, and a prompt without a time waits however late it
// is.
TEST(QueuedPrompt, WaitsForFourHours) {
    const Date now(100'000);
    EXPECT_TRUE((QueuedPrompt{1, QStringLiteral("x"), now.addingSeconds(-14399)}).isWaiting(now));
    EXPECT_FALSE((QueuedPrompt{1, QStringLiteral("x"), now.addingSeconds(-14400)}).isWaiting(now));
    EXPECT_TRUE((QueuedPrompt{1, QStringLiteral("x"), now.addingSeconds(60)}).isWaiting(now));
    EXPECT_TRUE((QueuedPrompt{1, QStringLiteral("x"), std::nullopt}).isWaiting(Date(1e12)));
}

TEST(ConversationTurns, NoneIsEmptyAndComplete) {
    EXPECT_TRUE(ConversationTurns::none().turns.isEmpty());
    EXPECT_TRUE(ConversationTurns::none().isComplete);
    EXPECT_EQ(fromRaw<ConversationTurn::Role>(QStringLiteral("assistant")),
              ConversationTurn::Role::assistant);
    // Raw texts are matched with their case, so "User" is no role.
    EXPECT_EQ(fromRaw<ConversationTurn::Role>(QStringLiteral("User")), std::nullopt);
}
