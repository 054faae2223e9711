// The words about a computer itself: its choice and notes, its settings line, its checklist, its icon, sizes and
// the question before it is removed.
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace corvane;
namespace {

namespace W = MachineWording;
using Verdict = W::Verdict;
using AttentionKind = MachineAttention::Kind;

class ComputerWordsTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

const MachineState unreachableNow = MachineState::unreachable(Date(), "timed out");
const MachineState signIn = MachineState::needsYou({AttentionKind::signIn, ""});
const MachineState otherAccount = MachineState::needsYou({AttentionKind::differentMachine, ""});
const HostKeyChange changedKey{.host = "[studio]:2222", .keyType = "ED25519", .fingerprint = "SHA256:abc",
                               .knownHosts = "/home/me/.ssh/known_hosts", .line = 3};
const MachineState hostKeyChanged =
    MachineState::needsYou({AttentionKind::hostKeyChanged, "its host key has changed, which may be an attack: …",
                            changedKey});

MachineStatus wordStatus(MachineState state, std::optional<MachineFacts> facts = std::nullopt) {
    return MachineStatus{.machine = Machine("linux:w:uid:1", "Studio", "studio", "pc", true, {}, Date()),
                         .state = std::move(state),
                         .facts = std::move(facts)};
}

SessionKey wordKey(const char* text) {
    return *SessionKey::fromRaw(QString::fromUtf8(text));
}

} // namespace

TEST_F(ComputerWordsTest, ChoiceAndSessionNotesFollowTheState) {
    struct Case {
        std::optional<MachineState> state;
        QString choice;
        QString cantStart;
    };
    const QString so = ", so a session can't start there now.";
    const Case cases[] = {
        {std::nullopt, "Studio \u00B7 not connected",
         "Studio is not connected" + so + " Connect it in Settings \u203A Remote Computers."},
        {MachineState::off(), "Studio \u00B7 not connected",
         "Studio is not connected" + so + " Connect it in Settings \u203A Remote Computers."},
        {signIn, "Studio \u00B7 needs you to sign in",
         "Studio needs you to sign in" + so + " Settings \u203A Remote Computers has Sign In\u2026"},
        {otherAccount, "Studio \u00B7 needs you", "Studio needs you in Settings \u203A Remote Computers" + so},
        {hostKeyChanged, "Studio \u00B7 needs you", "Studio needs you in Settings \u203A Remote Computers" + so},
        {unreachableNow, "Studio \u00B7 unreachable", "Studio is unreachable" + so},
        {MachineState::connecting(), "Studio \u00B7 connecting", "Studio is still connecting" + so},
        {MachineState::connected(), "Studio", "Studio is not connected" + so},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(W::machineChoice("Studio", c.state), c.choice);
        EXPECT_EQ(W::cantStartThere("Studio", c.state), c.cantStart);
    }
    EXPECT_EQ(W::notCopiedYet("Studio", MachineState::connecting()),
              "Studio is still connecting, so this transcript has not been copied yet.");
    EXPECT_EQ(W::agentNotFound(ProviderID::codex, "Studio"),
              "Codex was not found. If it is installed, set where in Settings \u203A Remote Computers \u203A Studio.");
    EXPECT_EQ(W::listedButNotStarted("Studio"),
              "Corvane's folder on Studio has a ' or \\ in its path, so sessions there can be listed but not started.");

    const QString opening = "Not kept running: this session ends when the connection to Studio does.";
    EXPECT_EQ(W::notKeptRunning("Studio", {RemoteTmuxSupport::Holds{"3.4", "/usr/bin/tmux", {}}}), std::nullopt);
    EXPECT_EQ(W::notKeptRunning("Studio", {RemoteTmuxSupport::TooOld{"2.9"}}),
              opening + " Its tmux, 2.9, is too old to keep sessions running (3.2a or later).");
    EXPECT_EQ(W::notKeptRunning("Studio", {RemoteTmuxSupport::Unusable{"3.3", "no sockets"}}),
              opening + " Its tmux can't keep sessions running: no sockets.");
    EXPECT_EQ(W::notKeptRunning("Studio", {RemoteTmuxSupport::Unusable{"3.3", ""}}),
              opening + " Its tmux can't keep sessions running.");
    EXPECT_EQ(W::notKeptRunning("Studio", {RemoteTmuxSupport::Missing{}}),
              opening + " Install tmux there to keep sessions running.");
}

TEST_F(ComputerWordsTest, TheStateLineNamesTheProgramsFoundOnAConnectedComputer) {
    MachineFacts both;
    both.tools = {{ProviderID::codex, {.path = "/bin/codex", .version = "0.45.0"}},
                  {ProviderID::claudeCode, {.path = "/bin/claude", .version = "2.0.1"}}};
    MachineFacts unversioned;
    unversioned.tools = {{ProviderID::claudeCode, {.path = "/bin/claude"}}, {ProviderID::codex, {}}};
    MachineFacts pathless;
    pathless.tools = {{ProviderID::codex, {.version = "1"}}};
    struct Case {
        MachineStatus status;
        QString line;
    };
    const Case cases[] = {
        {wordStatus(MachineState::connected(), both), "Connected \u00B7 Claude Code 2.0.1 \u00B7 Codex 0.45.0"},
        {wordStatus(MachineState::connected(), unversioned), "Connected \u00B7 Claude Code"},
        {wordStatus(MachineState::connected(), pathless), "Connected"},
        {wordStatus(MachineState::connected()), "Connected"},
        {wordStatus(MachineState::off()), "Off"},
        {wordStatus(MachineState::connecting()), "Connecting\u2026"},
        {wordStatus(unreachableNow), "Unreachable: timed out"},
        {wordStatus(MachineState::unreachable(Date(), "")), "Unreachable"},
        {wordStatus(MachineState::needsYou({AttentionKind::signIn, "key refused"})), "Needs you to sign in: key refused"},
        {wordStatus(signIn), "Needs you to sign in"},
        {wordStatus(otherAccount), "Needs you: Studio now reaches a different computer or account"},
        {wordStatus(hostKeyChanged), "Needs you: possible attack, host key changed"},
        {wordStatus(MachineState::needsYou({AttentionKind::unsupported, "BusyBox"})), "Needs you: BusyBox"},
        {wordStatus(MachineState::needsYou({AttentionKind::unsafeControlFolder, ""})), "Needs you"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(W::stateLine(c.status), c.line);
        // A row of the list says it in full, but for the one too long for a row.
        if (c.status.state != hostKeyChanged) EXPECT_EQ(W::rowStateLine(c.status), c.line);
    }
    EXPECT_EQ(W::rowStateLine(wordStatus(hostKeyChanged)), "Needs you: host key changed");
}

// A changed host key: it may be an attack, where the old key is, the key shown, and the question before
// the old one is forgotten.
TEST_F(ComputerWordsTest, AChangedHostKeyIsCalledAPossibleAttack) {
    EXPECT_EQ(W::needsYouTooltip("Studio", hostKeyChanged.attention),
              "Studio \u00B7 needs you: possible attack, host key changed");
    EXPECT_EQ(W::folderStaysBecause("Studio", hostKeyChanged), "Studio needs you in Settings \u203A Remote Computers");
    EXPECT_EQ(W::hostKeyChanged("Studio", changedKey, "/home/me"),
              "The key Studio showed is not the one ssh keeps for it. Someone may be between this computer and "
              "Studio, or Studio was set up anew. ssh keeps the old key in ~/.ssh/known_hosts, line 3. Ask whoever "
              "looks after Studio for its host key\u2019s fingerprint, and only when it is the one shown here, "
              "forget the old key and sign in again.");
    EXPECT_TRUE(W::hostKeyChanged("Studio", HostKeyChange{.fingerprint = "SHA256:abc"}, "/home/me")
                    .endsWith("remove the old key with ssh-keygen -R and connect again."));
    EXPECT_EQ(W::shownHostKey(changedKey), "The key it shows: ED25519 SHA256:abc");
    EXPECT_EQ(W::shownHostKey(HostKeyChange{}), "ssh did not say which key it showed");
    const W::ForgetHostKeyDialog dialog = W::forgetHostKeyDialog("Studio", changedKey, "/home/me");
    EXPECT_EQ(dialog.title, "Forget the old host key of Studio?");
    EXPECT_EQ(dialog.message,
              "Forget it only if whoever looks after Studio says this is its host key. Every key ssh keeps for [studio]:2222 "
              "leaves ~/.ssh/known_hosts, as ssh-keygen -R does; the file as it was stays beside it, ending in .old. "
              "Signing in then asks you to accept the key Studio shows.");
    EXPECT_EQ(dialog.confirm, "Forget Old Key");
}

TEST_F(ComputerWordsTest, EveryChecklistLineHasItsVerdictAndText) {
    using C = MachineCheck;
    using namespace std::chrono_literals;
    const auto addedAs = [](const MachineID&) -> std::optional<QString> { return QStringLiteral("Old box"); };
    const auto noName = [](const MachineID&) -> std::optional<QString> { return std::nullopt; };
    const MachineID other = *MachineID::fromRaw("0123456789ab");
    const QString ends = "sessions there end when the connection does";
    struct Case {
        MachineCheck check;
        Verdict verdict;
        QString text;
        bool named = true;
    };
    const Case cases[] = {
        {{C::Pending{C::Item::tmux}}, Verdict::pending, ""},
        {{C::Reachable{"me", 50ms, "/home/me"}}, Verdict::passed, "Signed in as me (0.05 s)"},
        {{C::Reachable{"me", 100ms, {}}}, Verdict::passed, "Signed in as me (0.1 s)"},
        {{C::Reachable{"me", 1234ms, {}}}, Verdict::passed, "Signed in as me (1.2 s)"},
        {{C::Unreachable{"ssh: Could not resolve hostname", false}}, Verdict::failed, "ssh: Could not resolve hostname"},
        {{C::System{"darwin", "macOS 14.5"}}, Verdict::passed, "macOS 14.5"},
        {{C::System{"darwin", "Darwin 23.5"}}, Verdict::passed, "macOS \u00B7 Darwin 23.5"},
        {{C::System{"linux", "Ubuntu 24.04 LTS"}}, Verdict::passed, "Linux \u00B7 Ubuntu 24.04 LTS"},
        {{C::System{"linux", ""}}, Verdict::passed, "Linux"},
        {{C::System{"FreeBSD", "FreeBSD 14"}}, Verdict::passed, "FreeBSD 14"},
        {{C::UnsupportedSystem{"sunos", true}}, Verdict::failed, "Studio's tools are BusyBox's, which Corvane can't use yet."},
        {{C::UnsupportedSystem{"sunos", false}}, Verdict::failed, "Studio runs sunos, which Corvane can't use yet."},
        {{C::ThisMacUnknown{"no id"}}, Verdict::failed, "Corvane can't tell whether this is this computer: no id."},
        {{C::AlreadyAdded{other}}, Verdict::failed, "That's Old box, which is already added."},
        {{C::AlreadyAdded{other}}, Verdict::failed, "That's Studio, which is already added.", false},
        {{C::Tmux{{RemoteTmuxSupport::Holds{"3.4", "/usr/bin/tmux", {}}}}}, Verdict::passed,
         "3.4 \u00B7 sessions keep running when the connection drops"},
        {{C::Tmux{{RemoteTmuxSupport::Holds{"3.3a", "/usr/bin/tmux", {RemoteTmuxSupport::TmuxLoss::links}}}}},
         Verdict::passed,
         "3.3a \u00B7 sessions keep running when the connection drops. Links the agents print can't be clicked "
         "(tmux 3.4 doesn't have this)."},
        {{C::Tmux{{RemoteTmuxSupport::TooOld{"2.9"}}}}, Verdict::caution,
         "2.9 is too old (3.2a or later) \u00B7 " + ends + "."},
        {{C::Tmux{{RemoteTmuxSupport::Unusable{"3.3", "odd"}}}}, Verdict::caution, "3.3 \u00B7 odd \u00B7 " + ends + "."},
        // A tmux that did not say which it is: what it said, and what to put where.
        {{C::Tmux{{RemoteTmuxSupport::Unusable{"", "it said \u201Cx\u201D"}}}}, Verdict::caution,
         "it said \u201Cx\u201D \u00B7 " + ends + ". Put tmux 3.2a or later first on the login shell's PATH on "
         "Studio to keep them running."},
        {{C::Tmux{{RemoteTmuxSupport::Missing{}}}}, Verdict::caution,
         "Not found \u00B7 " + ends + ". Install tmux on Studio to keep them running."},
        {{C::Files{{RemoteFileSupport::Editable{true}}}}, Verdict::passed, "Files can be edited here"},
        {{C::Files{{RemoteFileSupport::Editable{false}}}}, Verdict::passed,
         "Files can be edited here \u00B7 access lists aren't kept by a save "
         "(no\u00A0cp\u00A0\u2011\u2011attributes\u2011only)"},
        {{C::Files{{RemoteFileSupport::ReadOnly{ReadOnlyCause::noDigestTool}}}}, Verdict::caution,
         "sha256sum, shasum or openssl was not found \u00B7 files here open read-only"},
        {{C::Files{{RemoteFileSupport::ReadOnly{ReadOnlyCause::noBase64Decoder}}}}, Verdict::caution,
         "base64 can't decode \u00B7 files here open read-only"},
        {{C::Files{{RemoteFileSupport::ReadOnly{ReadOnlyCause::noRuntimeFolder}}}}, Verdict::caution,
         "Corvane's folder there couldn't be made \u00B7 files here open read-only"},
        {{C::Files{{RemoteFileSupport::Unreadable{}}}}, Verdict::caution,
         "Can't be read \u00B7 its find, stat or realpath isn't one Corvane can use"},
        {{C::Awk{{RemoteAwkSupport::Works{"/home/me/bin/mawk", "mawk 1.3.4"}}}}, Verdict::passed,
         "~/bin/mawk \u00B7 mawk 1.3.4"},
        {{C::Awk{{RemoteAwkSupport::Works{"awk", ""}}}}, Verdict::passed, "awk"},
        // An awk that answers wrong: which, what it said, what it costs and what to put where.
        {{C::Awk{{RemoteAwkSupport::Unusable{"Corvane can't use the awk there: /bin/awk said nothing when asked its version"}}}},
         Verdict::caution,
         "Corvane can't use the awk there: /bin/awk said nothing when asked its version \u00B7 new sessions and files "
         "there aren't followed. Put mawk or gawk first on the login shell's PATH on Studio."},
        {{C::Tool{ProviderID::claudeCode, {}}}, Verdict::caution, "Not found on the login shell's PATH"},
        {{C::Tool{ProviderID::codex, {.path = "/home/me/bin/codex", .version = "0.45", .runsInBackgroundService = true}}},
         Verdict::passed, "~/bin/codex \u00B7 0.45 \u00B7 runs sessions in its background service"},
        {{C::Tool{ProviderID::claudeCode, {.path = "/opt/claude", .version = "", .runsInBackgroundService = true}}},
         Verdict::passed, "/opt/claude \u00B7 "},
        {{C::Clock{60}}, Verdict::passed, "In step"},
        {{C::Clock{-61}}, Verdict::caution,
         "1 minute behind this computer. Times on its sessions will be off by that much."},
        {{C::Clock{7300}}, Verdict::caution, "2 hours ahead of this computer. Times on its sessions will be off by that much."},
        {{C::RuntimeFolder{"/home/me/.corvane", true}}, Verdict::passed, "~/.corvane"},
        {{C::RuntimeFolder{"/home/o'me", false}}, Verdict::caution,
         "Its path has a ' or \\ in it, so sessions there can be listed but not opened live."},
        {{C::NotThisMac{}}, Verdict::passed, "\u2014"},
        {{C::IsThisMac{}}, Verdict::failed, "That's this computer."},
        {{C::NotAddedYet{}}, Verdict::passed, "\u2014"},
    };
    for (const Case& c : cases) {
        const auto [verdict, text] =
            W::line(c.check, "Studio", c.named ? std::function(addedAs) : std::function(noName), "/home/me");
        EXPECT_EQ(verdict, c.verdict) << c.text.toStdString();
        EXPECT_EQ(text, c.text);
    }
    // The elapsed time keeps its point in a locale that writes a comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(W::line({C::Reachable{"me", 1234ms, {}}}, "Studio", noName, {}).second, "Signed in as me (1.2 s)");
    EXPECT_EQ(W::title(C::Item::thisMac), "This computer?");
    EXPECT_EQ(W::title(C::Item::runtimeFolder), "Runtime folder");
    EXPECT_EQ(W::title(C::Item::awk), "awk");
}

TEST_F(ComputerWordsTest, LossesJoinAsOneSentenceWithItsNote) {
    using L = RemoteTmuxSupport::TmuxLoss;
    EXPECT_EQ(W::lossesSentence({}), "");
    EXPECT_EQ(W::lossesSentence({L::themeQueries, L::deadPaneLine}),
              "The agents can't tell whether the theme is light or dark, and a session that ended shows a line from "
              "tmux under its last screen (tmux 3.4 has both).");
    EXPECT_EQ(W::lossesSentence({L::links, L::themeQueries, L::deadPaneLine}),
              "Links the agents print can't be clicked, the agents can't tell whether the theme is light or dark, "
              "and a session that ended shows a line from tmux under its last screen (tmux 3.4 has none of these).");
}

TEST_F(ComputerWordsTest, SizesCountInPowersOfAThousandAsTheLocaleWrites) {
    const std::pair<qint64, QString> english[] = {
        {-5, "0 bytes"},     {0, "0 bytes"},        {1, "1 byte"},          {2, "2 bytes"},
        {999, "999 bytes"},  {1000, "1 KB"},        {999499, "999 KB"},     {999999, "1,000 KB"},
        {1000000, "1.0 MB"}, {12345678, "12.3 MB"}, {1260000000, "1.3 GB"}, {1500000000000000, "1,500.0 TB"},
    };
    for (const auto& [bytes, text] : english)
        EXPECT_EQ(W::size(bytes), text) << bytes;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(W::size(999999), "1.000 KB");
    EXPECT_EQ(W::size(12345678), "12,3 MB");
}

TEST_F(ComputerWordsTest, IconNamesFoldersAndSentences) {
    EXPECT_EQ(W::iconName("circle.grid.2x2"), "Four circles");
    EXPECT_EQ(W::iconName("questionmark.square.dashed"), "Unknown computer");
    EXPECT_EQ(W::iconName("star"), "star");
    EXPECT_EQ(W::folder("/srv", std::nullopt), "/srv");
    EXPECT_EQ(W::folder("/srv", "Studio"), "Studio: /srv");
    EXPECT_EQ(W::unsavedFilesClose(1, "Studio"), "1 file on Studio has unsaved edits; removing it closes that file.");
    EXPECT_EQ(W::unsavedFilesClose(2, "Studio"), "2 files on Studio have unsaved edits; removing it closes them.");
    EXPECT_EQ(W::busyTerminals({"vim"}, "Studio"),
              "\u201Cvim\u201D is running in a terminal on Studio, and removing Studio ends it.");
    EXPECT_EQ(W::busyTerminals({"vim", "top"}, "Studio"),
              "\u201Cvim\u201D and \u201Ctop\u201D are running in terminals on Studio, and removing Studio ends them.");
    EXPECT_EQ(W::mirrorSentence("Studio", 1000),
              "Corvane keeps a copy of Studio's Claude Code and Codex transcripts on this computer (1 KB) so that it "
              "can list and search them. Removing Studio deletes it.");
    EXPECT_EQ(W::mirrorSentence("Studio", 0),
              "There is no copy of Studio's Claude Code and Codex transcripts on this computer.");
}

TEST_F(ComputerWordsTest, TheRemovalQuestionSaysWhatGoesAndWhatStays) {
    const QString kept = " Nothing of Claude Code's or Codex's on Studio is touched. Renames, pins, themes and "
                         "favourites are kept, and come back if Studio is added again.";
    const auto named = [](const SessionKey& key) -> std::optional<QString> {
        if (key.prefix() == u"claude") return QStringLiteral("Fix login");
        return std::nullopt;
    };
    const SessionKey claude = wordKey("claude:11111111-1111-1111-1111-111111111111");
    const SessionKey launch = wordKey("launch:22222222-2222-2222-2222-222222222222");

    const W::RemovalDialog reachable = W::removalDialog(
        "Studio", {.sessionCount = 3, .mirrorBytes = 12345678, .isReachable = true, .state = MachineState::connected()},
        named);
    EXPECT_EQ(reachable.title, "Remove Studio?");
    EXPECT_EQ(reachable.confirm, "Remove");
    EXPECT_EQ(reachable.message, "Its 3 sessions leave the list, and the 12.3 MB copy of its transcripts on this "
                                 "computer is deleted, along with Corvane's folder on Studio." + kept);

    const W::RemovalDialog offline = W::removalDialog(
        "Studio", {.sessionCount = 1, .mirrorBytes = 4096, .running = {claude}, .isReachable = false,
                   .state = MachineState::off()},
        named);
    EXPECT_EQ(offline.confirm, "Remove Anyway");
    EXPECT_EQ(offline.message,
              "\u201CFix login\u201D may still be running on Studio, and can't be stopped while it is not connected "
              "and didn't answer just now. To stop it first, Cancel and connect Studio. Its one session leaves the "
              "list, and the 4 KB copy of its transcripts on this computer is deleted. Corvane's folder on Studio, a "
              "few kilobytes, stays until it is deleted by hand, because Studio is not connected, and didn't answer "
              "just now." + kept);
    const W::RemovalDialog copiedAway = W::removalDialog(
        "Studio", {.sessionCount = 2, .mirrorBytes = 457, .isReachable = false, .state = MachineState::off()}, named);
    EXPECT_EQ(copiedAway.message, "Its 2 sessions leave the list, and the 457 bytes copy of its transcripts on this "
                                  "computer is deleted. Corvane's folder on Studio, a few kilobytes, stays until it "
                                  "is deleted by hand, because Studio is not connected, and didn't answer just now." +
                                      kept);
    // Listed sessions are read from their copies here: two of them come with the copy that goes.
    const W::RemovalDialog twoCopied = W::removalDialog(
        "Studio", {.sessionCount = 2, .mirrorBytes = 3'100'000, .isReachable = true, .state = MachineState::connected()},
        named);
    EXPECT_EQ(twoCopied.message, "Its 2 sessions leave the list, and the 3.1 MB copy of its transcripts on this "
                                 "computer is deleted, along with Corvane's folder on Studio." + kept);
    // Nothing copied yet, nothing listed: no copy is named.
    const W::RemovalDialog nothingCopied = W::removalDialog(
        "Studio", {.sessionCount = 0, .isReachable = true, .state = MachineState::connected()}, named);
    EXPECT_EQ(nothingCopied.message, "Its 0 sessions leave the list, and Corvane's folder on Studio is deleted. There "
                                     "is no copy of its transcripts on this computer." + kept);

    const W::RemovalDialog unreachable = W::removalDialog(
        "Studio", {.running = {launch, launch}, .isReachable = false, .state = otherAccount}, named);
    EXPECT_TRUE(unreachable.message.startsWith(
        "a new session and a new session may still be running on Studio, and can't be stopped while it needs you "
        "in Settings \u203A Remote Computers. Its 0 sessions leave the list. There is no copy of its transcripts on "
        "this computer. Corvane's folder on Studio, a few kilobytes, stays until it is deleted by hand, because"))
        << unreachable.message.toStdString();
    EXPECT_TRUE(unreachable.message.contains("because Studio now reaches a different computer or account."));

    const W::RemovalDialog busy = W::removalDialog(
        "Studio",
        {.running = {claude}, .isReachable = true, .state = MachineState::connected(), .busyShells = {"vim"}}, named);
    EXPECT_EQ(busy.confirm, "Stop Them and Remove");
    EXPECT_TRUE(busy.message.startsWith(
        "Corvane is running \u201CFix login\u201D on Studio, and it is stopped first. \u201Cvim\u201D is running in a "
        "terminal on Studio, and removing Studio ends it. Its 0 sessions leave the list"))
        << busy.message.toStdString();
}
