/*
 * Exercises settings kept in a JSON defaults file, the splitting of extra arguments into words,
 * and two small pieces of state: whether the first stop has been explained, and which actions wait
 * for the index to settle. The settings tests write raw values to the store and read them through
 * the settings object, or go the other way and check what was stored and who was told. A recurring
 * rule is that a call which changes nothing stores nothing and notifies nobody.
 */
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/AppServices/FirstStop.h"
#include "CorvaneUI/AppServices/IndexStatus.h"
#include "support/Coroutines.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Each test has its own temporary folder, so stored values do not leak from one test to the next.
class Settings : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    QString path() const { return folder.filePath(QStringLiteral("defaults.json")); }

    // The folder must be declared before the defaults: members are initialised in this order, and
    // path() already reads the folder when the defaults are made.
    QTemporaryDir folder;
    UserDefaults defaults{path()};
};

// The first block reads an empty store. The later ones store values of a wrong type, spelling or
// emptiness, which must give the same result as no value at all.
TEST_F(Settings, MissingOrMistypedValuesReadAsTheirDefaults) {
    {
        AppSettings settings(defaults, QStringLiteral("/home/p"));
        EXPECT_EQ(settings.optionAsMeta(), AppSettings::OptionAsMeta::left);
        EXPECT_TRUE(settings.programsMayCopy());
        EXPECT_TRUE(settings.foldsEarlierSessions());
        EXPECT_FALSE(settings.ordersOpenSessionsByActivity());
        EXPECT_FALSE(settings.fadesIdleOpenSessions());
        EXPECT_TRUE(settings.phoneConsole());
        EXPECT_EQ(settings.newFoldersParent(), "/home/p/Corvane/Projects");
        EXPECT_TRUE(settings.executableOverrides().isEmpty());
        EXPECT_TRUE(settings.extraArgumentsText().isEmpty());
    }
    // Spelling is matched exactly: "Right" with a capital is unknown and falls back to left, as
    // the empty text does.
    const struct {
        QString text;
        AppSettings::OptionAsMeta read;
    } metas[] = {{"right", AppSettings::OptionAsMeta::right},
                 {"both", AppSettings::OptionAsMeta::both},
                 {"neither", AppSettings::OptionAsMeta::neither},
                 {"Right", AppSettings::OptionAsMeta::left},
                 {"", AppSettings::OptionAsMeta::left}};
    for (const auto& meta : metas) {
        defaults.setValue(QStringLiteral("OptionAsMeta"), meta.text);
        EXPECT_EQ(AppSettings(defaults, "/h").optionAsMeta(), meta.read) << meta.text.toStdString();
    }
    // Values are not converted between types: the text "false" does not switch copying off, and
    // the number 1 does not switch ordering on. Only the real boolean on the next line is taken
    // over. The empty parent folder gives the default below the home, and the empty Codex path
    // leaves Codex out of the overrides.
    defaults.setValue(QStringLiteral("ProgramsMayCopy"), QStringLiteral("false"));
    defaults.setValue(QStringLiteral("OrdersOpenSessionsByActivity"), 1);
    defaults.setValue(QStringLiteral("FadesIdleOpenSessions"), true);
    defaults.setValue(QStringLiteral("PhoneConsole.NewFoldersParent"), QString());
    defaults.setValue(QStringLiteral("Executable.claude"), QStringLiteral("/opt/claude"));
    defaults.setValue(QStringLiteral("Executable.codex"), QString());
    defaults.setValue(QStringLiteral("ExtraArguments.codex"), QStringLiteral("--model o3"));
    AppSettings settings(defaults, "/h");
    EXPECT_TRUE(settings.programsMayCopy());
    EXPECT_FALSE(settings.ordersOpenSessionsByActivity());
    EXPECT_TRUE(settings.fadesIdleOpenSessions());
    EXPECT_EQ(settings.newFoldersParent(), "/h/Corvane/Projects");
    EXPECT_EQ(settings.executableOverrides(), (AppSettings::ProviderPaths{{ProviderID::claudeCode, "/opt/claude"}}));
    EXPECT_EQ(settings.extraArguments(),
              (AppSettings::ProviderArguments{{ProviderID::codex, {"--model", "o3"}}}));
}

// A setter compares against the value in effect, default included, so setting a default explicitly
// on an empty store writes no key.
TEST_F(Settings, WritesAndCallsBackOnlyOnARealChange) {
    AppSettings settings(defaults, "/h");
    QStringList calls;
    settings.onOrdersOpenSessionsByActivityChange = [&](bool on) {
        // Written before the callback runs.
        calls.append(QStringLiteral("orders %1 stored %2")
                         .arg(on)
                         .arg(defaults.boolValue(QStringLiteral("OrdersOpenSessionsByActivity"))));
    };
    settings.onOptionAsMetaChange = [&](AppSettings::OptionAsMeta) { calls.append(QStringLiteral("meta")); };
    int changedKeys = 0;
    QObject::connect(&defaults, &UserDefaults::changed, [&] { ++changedKeys; });

    settings.setOrdersOpenSessionsByActivity(false);
    settings.setOptionAsMeta(AppSettings::OptionAsMeta::left);
    // The trailing slash makes no difference: the path still equals the default parent, so it is
    // not stored.
    settings.setNewFoldersParent(QStringLiteral("/h/Corvane/Projects/"));
    EXPECT_EQ(changedKeys, 0);
    EXPECT_TRUE(calls.isEmpty());

    settings.setOrdersOpenSessionsByActivity(true);
    settings.setOptionAsMeta(AppSettings::OptionAsMeta::both);
    settings.setFoldsEarlierSessions(false);
    // The boolean prints as 1, so "stored 1" shows that the callback already found the new value
    // in the store.
    EXPECT_EQ(calls, (QStringList{"orders 1 stored 1", "meta"}));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("OptionAsMeta")), "both");
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("FoldsEarlierSessions"), true));
    // Three setters changed something, so three keys were written: ordering, the meta key and
    // folding. Folding has no callback here, which is why the call list holds two entries.
    EXPECT_EQ(changedKeys, 3);
}

// The revision follows the stored text, not the arguments parsed from it. It lets a receiver tell
// newer arguments from older ones, so it must step once for each stored change and stay put
// otherwise.
TEST_F(Settings, ExtraArgumentsStepTheRevisionOnlyForAStoredChange) {
    AppSettings settings(defaults, "/h");
    QList<qint64> revisions;
    AppSettings::ProviderArguments last;
    settings.onExtraArgumentsChange = [&](const AppSettings::ProviderArguments& arguments, qint64 revision) {
        revisions.append(revision);
        last = arguments;
    };
    // Nothing is stored for Claude yet, so clearing it is no change and the revision stays at 0.
    settings.setExtraArguments(QString(), ProviderID::claudeCode);
    EXPECT_EQ(settings.extraArgumentsRevision(), 0);

    // Text that cannot be split is still stored as typed, so it takes revision 1, but it yields no
    // arguments and the callback gets an empty map.
    settings.setExtraArguments(QStringLiteral("--name 'unclosed"), ProviderID::claudeCode);
    EXPECT_EQ(settings.extraArgumentsRevision(), 1);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("ExtraArguments.claude")), "--name 'unclosed");
    EXPECT_TRUE(last.isEmpty());
    // The same text again takes no revision. The blanks for Codex are new text and take revision
    // 2, although they split into no words and Codex stays out of the arguments. Clearing Claude
    // afterwards removes its key and takes revision 3.
    settings.setExtraArguments(QStringLiteral("--name 'unclosed"), ProviderID::claudeCode);
    settings.setExtraArguments(QStringLiteral("   "), ProviderID::codex);
    EXPECT_FALSE(settings.extraArguments().contains(ProviderID::codex));
    settings.setExtraArguments(QString(), ProviderID::claudeCode);
    EXPECT_FALSE(defaults.contains(QStringLiteral("ExtraArguments.claude")));
    EXPECT_EQ(revisions, (QList<qint64>{1, 2, 3}));

    // The delivery hands over the present arguments, then each later change.
    QList<qint64> delivered;
    // This takes revision 4 before the delivery is set up, so 4 is the first revision handed over.
    settings.setExtraArguments(QStringLiteral("-v"), ProviderID::codex);
    runTask(settings.deliverExtraArguments([&](AppSettings::ProviderArguments arguments, qint64 revision) -> QCoro::Task<> {
        delivered.append(revision);
        EXPECT_EQ(arguments.value(ProviderID::codex), QStringList{"-v"});
        co_return;
    }));
    settings.setExtraArguments(QStringLiteral("-v"), ProviderID::codex);
    // The added blank changes the stored text but not the words, so revision 5 is delivered with
    // the same arguments. The identical text on the line before delivers nothing.
    settings.setExtraArguments(QStringLiteral("-v "), ProviderID::codex);
    EXPECT_EQ(delivered, (QList<qint64>{4, 5}));
}

// The overrides found when the settings object is made stay in effect for its lifetime. A later
// change is stored and reported as pending as long as it differs from them.
TEST_F(Settings, ExecutableOverridesApplyAtTheNextStart) {
    defaults.setValue(QStringLiteral("Executable.codex"), QStringLiteral("/opt/codex"));
    AppSettings settings(defaults, "/h");
    int observed = 0;
    QObject::connect(&settings, &AppSettings::executableOverridesChanged, [&] { ++observed; });
    // Claude has no override to remove, so this neither signals nor makes a change pending.
    settings.setExecutable(std::nullopt, ProviderID::claudeCode);
    EXPECT_FALSE(settings.executableChangeIsPending());
    settings.setExecutable(QStringLiteral("/new/codex"), ProviderID::codex);
    EXPECT_TRUE(settings.executableChangeIsPending());
    EXPECT_EQ(settings.executableOverridesInEffect().value(ProviderID::codex), "/opt/codex");
    // Going back to the path in effect ends the pending state, yet it is a stored change like the
    // one before, so the signal count reaches 2.
    settings.setExecutable(QStringLiteral("/opt/codex"), ProviderID::codex);
    EXPECT_FALSE(settings.executableChangeIsPending());
    EXPECT_EQ(observed, 2);
    EXPECT_EQ(AppSettings::executableOverrides(defaults).value(ProviderID::codex), "/opt/codex");
}

// A missing result means that the text cannot be split: a quote left open or a backslash with
// nothing after it. That differs from an empty list, which blank text gives, and from a list
// holding one empty word, which a pair of quotes gives.
TEST(ExtraArguments, SplitsAsAShellSplitsWords) {
    const struct {
        QString text;
        std::optional<QStringList> words;
    } cases[] = {
        {"--model opus", QStringList{"--model", "opus"}},
        {"--name 'my project'", QStringList{"--name", "my project"}},
        {"a\\ b", QStringList{"a b"}},
        {"'it''s'", QStringList{"its"}},
        {"''", QStringList{""}},
        {"'unclosed", std::nullopt},
        {"path\\", std::nullopt},
        {"\"open \\", std::nullopt},
        {"\"unclosed", std::nullopt},
        {"", QStringList{}},
        {" \t\r\n ", QStringList{}},
        {"\"a \\\"b\\\" \\$x \\n\"", QStringList{"a \"b\" $x \\n"}},
        {"'a\\b\"c'", QStringList{"a\\b\"c"}},
        {"x'y'\"z\"w", QStringList{"xyzw"}},
        {"#not-a-comment ~ $HOME", QStringList{"#not-a-comment", "~", "$HOME"}},
        {"one\r\ntwo", QStringList{"one", "two"}},
        {"a\\\r\nb", QStringList{"a\r\nb"}},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(AppSettings::arguments(testCase.text), testCase.words) << testCase.text.toStdString();
}

// The mark is kept in the defaults, so a second object over the same store finds it. The repeated
// call writes nothing, which leaves one change. With no store at all the stop counts as already
// explained.
TEST_F(Settings, FirstStopIsExplainedOnce) {
    {
        FirstStop first(&defaults);
        EXPECT_FALSE(first.hasExplained());
        int changes = 0;
        QObject::connect(&defaults, &UserDefaults::changed, [&] { ++changes; });
        first.explained();
        first.explained();
        EXPECT_TRUE(first.hasExplained());
        EXPECT_EQ(changes, 1);
    }
    EXPECT_TRUE(FirstStop(&defaults).hasExplained());
    EXPECT_TRUE(FirstStop(nullptr).hasExplained());
}

// Actions wait only while the index is unsettled. One handed over after settling is not run,
// neither at once nor by a repeated settled(), and the same holds for a status that starts out
// settled. The list therefore stays at its first two entries.
TEST(IndexSettling, RunsTheWaitingActionsOnceInOrder) {
    IndexStatus status(false);
    QStringList ran;
    status.whenSettled([&] { ran.append("first"); });
    status.whenSettled([&] { ran.append("second"); });
    status.settled();
    status.whenSettled([&] { ran.append("late"); });
    status.settled();
    EXPECT_TRUE(status.hasSettled());
    EXPECT_EQ(ran, (QStringList{"first", "second"}));
    IndexStatus already(true);
    already.whenSettled([&] { ran.append("never"); });
    already.settled();
    EXPECT_EQ(ran.size(), 2);
}

} // namespace
