/*
 * Tests how folders on a remote computer become ProjectRefs. script() writes one shell script for
 * a batch of folders, answers() reads its output back by index, and resolve() turns one answer
 * into a ref and a flag for whether it is final. The first tests call these functions directly,
 * one of them with local shells; the SSH fixture drives a whole resolver. There connected() hands
 * over a runner and a git path, projects() returns placeholders or remembered refs at once, and a
 * callback later reports what changed. A counting runner sits between resolver and SSH, so tests
 * can tell a remembered answer from a new ask.
 */
#include "CorvaneCore/Machines/RemoteChannelKind.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectResolver.h"
#include "../RemoteScripts/HostingShells.h"
#include "support/Coroutines.h"
#include "support/GitRun.h"
#include "support/HostileNames.h"
#include "support/LocalSshd.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

using Answer = RemoteProjectResolver::Answer;

const MachineID resolverMachine = MachineID::fromIdentity("resolver test");

TEST(RemoteProjectResolverAnswers, readsOnlyWholeAnswersAndIgnoresBrokenLines) {
    struct Case {
        QByteArray output;
        // nullopt means that the output as a whole was refused; an empty map is a good answer
        // about no folders.
        std::optional<RemoteProjectResolver::Answers> expected;
    };
    const QString mark = "CORVANE_0123";
    // Closes git's output with a line feed, the mark, a tab and the status. That first line feed
    // is not part of git's bytes: "0\tgit\n" followed by closed("0") reads as an empty output with
    // status 0. The mark is spelled out here and must match the one above.
    const auto closed = [](const char* status) { return "\nCORVANE_0123\t" + QByteArray(status) + "\n"; };
    // The output counts only if its last line is exactly "end" with one line feed, so "end",
    // "xend" and a blank line after it are all refused. In the last case index 1 is tried four
    // times and never stored: an extra field, an empty status, one too large for a 32-bit integer
    // and one that is no number. Index 4 is first unknown, then missing, and the later line stays.
    const Case cases[] = {
        {"end\n", RemoteProjectResolver::Answers{}},
        {"0\tmissing\nend", std::nullopt},
        {"0\tmissing\n", std::nullopt},
        {"0\tmissing\nend\n\n", std::nullopt},
        {"0\tmissing\nxend\n", std::nullopt},
        {"0\tgit\n" + closed("0") + "end\n", RemoteProjectResolver::Answers{{0, Answer::git(0, {})}}},
        {"0\tmissing\n1\tunknown\n2\tno-git\nend\n",
         RemoteProjectResolver::Answers{{0, Answer::missing()}, {1, Answer::unknown()}, {2, Answer::noGit()}}},
        // git's bytes as they are, line feeds, tabs, another mark and invalid UTF-8 among them, without the final
        // line feeds.
        {"3\tgit\n/r\n/r/.git\n/r/.git\n" + closed("128") + "end\n",
         RemoteProjectResolver::Answers{{3, Answer::git(128, "/r\n/r/.git\n/r/.git")}}},
        {"0\tgit\n/a\nb\n\n5\tmissing\nCORVANE_9\t0\n\xff\tend\n\n" + closed("0") + "end\n",
         RemoteProjectResolver::Answers{{0, Answer::git(0, "/a\nb\n\n5\tmissing\nCORVANE_9\t0\n\xff\tend")}}},
        // An answer of git's that is not closed leaves the whole output unread.
        {"0\tgit\n/r\nend\n", std::nullopt},
        {"0\tgit\n/r\n1\tmissing\nend\n", std::nullopt},
        // Broken lines are left out; a later line of an index replaces an earlier one.
        {"0\n\tmissing\nx\tmissing\n-1\tmissing\n1\tgit\t0\n1\tgit\n" + closed("") + "1\tgit\n" +
             closed("99999999999") + "1\tgit\n" + closed("x") + "2\tmaybe\n4\tunknown\n4\tmissing\nend\n",
         RemoteProjectResolver::Answers{{4, Answer::missing()}}},
    };
    for (const Case& one : cases)
        EXPECT_EQ(RemoteProjectResolver::answers(one.output, mark), one.expected) << one.output.constData();
}

TEST(RemoteProjectResolverAnswers, resolvesEachAnswerAndTellsWhichAreFinal) {
    const QString key = "/w/app";
    // The ref of a folder that stands for itself: what projects() hands out before the computer
    // has answered.
    const ProjectRef stands = RemoteProjectResolver::placeholder(key, resolverMachine);
    ProjectRef gone = stands;
    gone.isMissing = true;
    const ProjectRef repository{.path = key,
                                .repositoryRoot = "/w",
                                .gitDirectory = "/w/.git",
                                .commonGitDirectory = "/w/.git",
                                .machine = resolverMachine};
    using Result = std::optional<std::pair<ProjectRef, bool>>;
    // The bool says whether the answer is final. git's three lines fill repositoryRoot,
    // gitDirectory and commonGitDirectory in that order. A missing folder and the usage error 129
    // are not final and may be asked again, while git's 128 is final whatever its reason. An
    // unknown answer gives no result at all.
    const std::pair<Answer, Result> cases[] = {
        {Answer::missing(), std::pair{gone, false}},
        {Answer::unknown(), std::nullopt},
        {Answer::noGit(), std::pair{stands, true}},
        {Answer::git(0, "/w\n/w/.git\n/w/.git\n"), std::pair{repository, true}},
        // As the script's command substitution gives it, without the last line feed.
        {Answer::git(0, "/w\n/w/.git\n/w/.git"), std::pair{repository, true}},
        {Answer::git(0, {}), std::pair{stands, true}},
        {Answer::git(128, "fatal: not a git repository (or any of the parent directories): .git"),
         std::pair{stands, true}},
        {Answer::git(128, "fatal: detected dubious ownership in repository at '/w'"), std::pair{stands, true}},
        {Answer::git(129, "error: unknown option `path-format=absolute'"), std::pair{stands, false}},
    };
    for (const auto& [answer, expected] : cases)
        EXPECT_EQ(RemoteProjectResolver::resolve(key, answer, resolverMachine), expected) << answer.output.constData();
}

TEST(RemoteProjectResolverAnswers, foldersTravelOnlyInTheHereDocument) {
    // Holds both kinds of quotes, both forms of command substitution and a trailing backslash. The
    // quoted delimiter of the here-document keeps the shell from expanding any of them.
    const QString hostile = "/h/it's $(touch PWNED) `x` \"q\" \\";
    const RemoteScript made = RemoteProjectResolver::script({hostile, "/h/b"}, "/opt/g'it");
    const qsizetype documentAt = made.body.indexOf("done <<'CORVANE_EOF_");
    ASSERT_GT(documentAt, 0);
    EXPECT_FALSE(made.body.left(documentAt).contains("/h/")) << made.body.toStdString();
    EXPECT_TRUE(made.body.mid(documentAt).contains(hostile + "\n/h/b\n"));
    // Inside single quotes a quote has to be closed, escaped and opened again, so g'it becomes
    // g'\''it.
    EXPECT_TRUE(made.body.startsWith("VQ_GIT='/opt/g'\\''it'\n"));
    // The here-document is the loop's standard input, so without </dev/null git could read the
    // folders still waiting there. 2>&1 brings git's error text into the answer, and LC_ALL='C'
    // keeps that text untranslated.
    EXPECT_TRUE(made.body.contains("GIT_NO_LAZY_FETCH='1' GIT_OPTIONAL_LOCKS='0' GIT_TERMINAL_PROMPT='0' LC_ALL='C' "
                                   "\"$VQ_GIT\" -C \"$vq_d\" 'rev-parse' '--path-format=absolute' "
                                   "'--show-toplevel' '--absolute-git-dir' '--git-common-dir' 2>&1 </dev/null\n"));
    // Printed last, so its presence tells the reader that the script ran to its end.
    EXPECT_TRUE(made.body.endsWith("printf 'end\\n'\n"));
    EXPECT_TRUE(made.startMark.startsWith("CORVANE_"));
}

// git's own bytes come back whatever they hold: a repository reached through a link, its real name holding line
// feeds, tabs, an "end" line, a mark-like word and invalid UTF-8, read by each shell.
TEST(RemoteProjectResolverAnswers, gitsBytesComeBackAsGitPrintedThemInEveryShell) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    HostileNames::removeAtExit(QFile::encodeName(home.path()));
    // Built as bytes and passed to mkdir directly, since a QString can't carry the lone \xff.
    const QByteArray real = QFile::encodeName(home.path()) + "/re\npo\tx\nend\nCORVANE_0\t0\n\xff" + "$(touch PWNED)";
    ASSERT_EQ(::mkdir(real.constData(), 0700), 0);
    // Folders are sent one to a line, so the real name with its line feeds could not be sent. The
    // link has a plain name, and git answers with the real path behind it.
    const QString link = home.path() + "/link";
    ASSERT_EQ(::symlink(real.constData(), QFile::encodeName(link).constData()), 0);
    runGit(link, {"init", "-q"});
    const QString plain = home.path() + "/plain";
    ASSERT_TRUE(QDir().mkpath(plain));
    QByteArray expected = runGit(link, {"rev-parse", "--path-format=absolute", "--show-toplevel", "--absolute-git-dir",
                                        "--git-common-dir"});
    // Guards the premise: had git quoted the name or printed the link's path, the comparisons
    // below would prove little.
    ASSERT_TRUE(expected.startsWith(real + '\n')) << expected.constData();
    // The shell's command substitution strips the final line feed, so the expected bytes lose
    // theirs too.
    expected.chop(1);

    // The position in this list is the index in the answers: 0 the repository, 1 the missing
    // folder, 2 the plain one.
    const QStringList keys{link, home.path() + "/missing", plain};
    for (const PosixShell& shell : posixShells()) {
        const RemoteScript made = RemoteProjectResolver::script(keys, "/usr/bin/git");
        const ShellRun run = runScript(shell.command, made, home.path(), scriptEnvironment(home.path()));
        ASSERT_TRUE(run.finished) << shell.name;
        const auto read = RemoteProjectResolver::answers(run.output, made.startMark);
        ASSERT_TRUE(read) << shell.name << ": " << run.output.toStdString();
        EXPECT_EQ(read->value(0), Answer::git(0, expected)) << shell.name;
        EXPECT_EQ(read->value(1), Answer::missing()) << shell.name;
        // git searches upwards from the folder, so this holds only while the temporary folder is
        // not itself inside a repository.
        EXPECT_EQ(read->value(2).status, 128) << shell.name << ": " << read->value(2).output.toStdString();
        EXPECT_TRUE(read->value(2).output.startsWith("fatal: not a git repository")) << shell.name;
        EXPECT_FALSE(read->value(2).output.endsWith('\n')) << shell.name;
    }
    EXPECT_FALSE(HostileNames::pwnedUnder(home.path()));
}

// Counts the scripts sent through it; optionally cuts each answer's last line.
class ResolverRunner final : public RemoteRunning {
public:
    explicit ResolverRunner(std::shared_ptr<RemoteRunning> real)
        : m_real(std::move(real)) {}

    // A QCoro::Task starts running when it is called, so the body is stored and running raised
    // before the caller goes on. Tests rely on that when they look at the counters right after
    // projects().
    QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                     qint64 outputLimit) override {
        bodies.append(script.body);
        ++running;
        // This copy keeps the real runner alive while the coroutine is suspended. The counters are
        // members, though, so this object has to outlive the run as well; the fixture's own
        // pointer sees to that.
        auto real = m_real;
        auto inner = real->run(script, timeout, outputLimit);
        RemoteRunResult result;
        try {
            result = co_await std::move(inner);
        } catch (...) {
            // A failed run is counted as ended too, or a test waiting on ended would run into its
            // timeout.
            --running;
            ++ended;
            throw;
        }
        --running;
        ++ended;
        // Removes the four bytes of "end\n", which makes answers() refuse the whole output. The
        // flag is read after the run, so it must still be set when the answer arrives.
        if (cutsEnd && result.output.endsWith("end\n")) result.output.chop(4);
        co_return result;
    }
    QCoro::Task<std::shared_ptr<RemoteChannel>> open(const RemoteScript& script) override { return m_real->open(script); }
    // Returns this object instead of a lease from the real runner, so leased scripts still pass
    // through the counters. shared_from_this needs a shared_ptr as owner, which make_shared in
    // SetUp provides.
    std::shared_ptr<RemoteRunning> leasing(RemoteChannelKind kind) override {
        kinds.append(kind);
        return shared_from_this();
    }
    std::shared_ptr<RemoteChannelBudget> channelBudget() const override { return m_real->channelBudget(); }

    QStringList bodies;
    QList<RemoteChannelKind> kinds;
    int running = 0;
    int ended = 0;
    bool cutsEnd = false;

private:
    std::shared_ptr<RemoteRunning> m_real;
};

// Over a private sshd whose /bin/sh is dash, then BusyBox.
class ResolverOverSsh : public ::testing::TestWithParam<QString> {
protected:
    void SetUp() override {
        sshd = HostingSshds::with(GetParam());
        ASSERT_TRUE(sshd) << "the sshd fixture did not start";
        base = sshd->home() + "/" + QString::fromUtf8(HostileNames::hostileFolderName()) + "-"
             + QUuid::createUuid().toString(QUuid::Id128).left(8);
        ASSERT_TRUE(QDir().mkpath(base));
        runner = std::make_shared<ResolverRunner>(std::make_shared<SSHCommandRunner>(
            SSHTransport{sshd->sshProgram(), LocalSshd::host(), sshd->controlFolder(), {}},
            std::make_shared<SystemCommandRunner>(500ms)));
        // A new resolver for each test starts without remembered answers.
        resolver = std::make_shared<RemoteProjectResolver>(resolverMachine);
    }
    void TearDown() override {
        if (sshd) { EXPECT_FALSE(HostileNames::pwnedUnder(sshd->home())); }
    }

    // Tests compare the returned path with the root git reports. git resolves symbolic links, so
    // the two agree only if the sshd's home is reached without one.
    QString repository(const QString& relative) const {
        const QString folder = base + "/" + relative;
        EXPECT_TRUE(QDir().mkpath(folder));
        runGit(folder, {"init", "-q"});
        return folder;
    }
    // A git program on the computer that gives a made-up location for every folder.
    QString fakeGit() const {
        const QString path = base + "/fake-git";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Prints the three lines the resolver expects and ignores its arguments. Should such an
        // answer ever be kept, it would show as the root /fake.
        file.write("#!/bin/sh\nprintf '/fake\\n/fake/.git\\n/fake/.git\\n'\n");
        // Closing writes out the buffered script. It also has to come before the script is run,
        // because Linux refuses to execute a file that is open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // nullopt stands for a computer without git. Calling this again acts as a new connection,
    // possibly with another git.
    void connect(std::optional<QString> git = QStringLiteral("/usr/bin/git")) {
        runTask(resolver->connected(runner, std::move(git)));
    }
    // What the callback was given, each call in turn.
    MachineProjectResolving::Answered recorder() {
        // The callback holds its own share of the list and no pointer to the fixture, so it stays
        // valid however long the resolver keeps it.
        return [calls = calls](MachineProjectResolving::Projects changes) { calls->append(changes); };
    }
    // Turns the event loop until no ask is left, and gives false after 60 seconds. It uses the
    // resolver, so it can't be called once a test has reset that.
    bool settled() { return runUntil([&] { return !resolver->isAsking(); }, 60s); }

    LocalSshd* sshd = nullptr;
    QString base;
    std::shared_ptr<ResolverRunner> runner;
    std::shared_ptr<RemoteProjectResolver> resolver;
    std::shared_ptr<QList<MachineProjectResolving::Projects>> calls =
        std::make_shared<QList<MachineProjectResolving::Projects>>();
};

TEST_P(ResolverOverSsh, answersAtOnceThenReportsWhatTheComputerSaid) {
    const QString root = repository("repo");
    const QString inner = root + "/src";
    ASSERT_TRUE(QDir().mkpath(inner));
    const QString plain = base + "/plain";
    ASSERT_TRUE(QDir().mkpath(plain));
    const QString missing = base + "/missing";
    // A line feed would split this name into two lines of the here-document, so it is never sent
    // and keeps its placeholder.
    const QString broken = base + "/line\nfeed";
    connect();

    // The trailing slash is dropped from the key: the result is looked up under inner without it.
    const auto first = resolver->projects({inner + "/", plain, missing, broken}, recorder());
    for (const QString& folder : {inner, plain, missing, broken})
        EXPECT_EQ(first.value(folder), RemoteProjectResolver::placeholder(folder, resolverMachine))
            << folder.toStdString();
    // A second request while the ask runs does not queue the folders again.
    resolver->projects({inner, plain}, recorder());
    ASSERT_TRUE(settled());
    ASSERT_EQ(runner->bodies.size(), 1);
    EXPECT_FALSE(runner->bodies.first().contains("line\nfeed"));
    EXPECT_EQ(runner->kinds, QList{RemoteChannelKind::script});

    // The plain folder stands for itself as before, so only the repository and the missing folder change.
    ASSERT_EQ(calls->size(), 1);
    const auto& changes = calls->first();
    // The keys come sorted, and "missing" sorts before "repo/src".
    EXPECT_EQ(changes.keys(), (QStringList{missing, inner}));
    EXPECT_EQ(changes.value(inner).repositoryRoot, root);
    EXPECT_EQ(changes.value(inner).gitDirectory, root + "/.git");
    EXPECT_EQ(changes.value(inner).machine, resolverMachine);
    EXPECT_TRUE(changes.value(missing).isMissing);

    // Final answers come from memory; the missing folder is asked again and, once a repository, reported.
    runGit(base, {"init", "-q", missing});
    const auto second = resolver->projects({inner, plain, missing}, recorder());
    EXPECT_EQ(second.value(inner), changes.value(inner));
    // The old ref is served until the new ask has ended; the repository made just before is not
    // seen yet.
    EXPECT_TRUE(second.value(missing).isMissing);
    ASSERT_TRUE(settled());
    ASSERT_EQ(runner->bodies.size(), 2);
    // The missing folder is the last line before the delimiter, and the plain folder, whose answer
    // was final, is not sent again.
    EXPECT_TRUE(runner->bodies[1].contains("/missing\nCORVANE_EOF_"));
    EXPECT_FALSE(runner->bodies[1].contains("/plain"));
    ASSERT_EQ(calls->size(), 2);
    EXPECT_EQ(calls->at(1).keys(), QStringList{missing});
    EXPECT_EQ(calls->at(1).value(missing).repositoryRoot, missing);
    EXPECT_FALSE(calls->at(1).value(missing).isMissing);
}

TEST_P(ResolverOverSsh, aRepositoryOfAnotherAccountIsRefusedForGood) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the repository away";
    const QString root = repository("theirs");
    // git refuses a repository owned by another account with status 128, which resolve() treats as
    // final.
    ASSERT_EQ(QProcess::execute("chown", {"-R", "65534", root}), 0);
    connect();
    LogCapture log;
    resolver->projects({root}, recorder());
    ASSERT_TRUE(settled());
    // git's refusal is final and leaves the folder standing for itself: nothing to report, nothing to ask.
    EXPECT_TRUE(calls->isEmpty());
    resolver->projects({root}, recorder());
    EXPECT_FALSE(resolver->isAsking());
    EXPECT_EQ(runner->bodies.size(), 1);
    QProcess::execute("chown", {"-R", QString::number(::getuid()), root});
}

TEST_P(ResolverOverSsh, withoutGitFoldersStandForThemselvesUntilAConnectionHasOne) {
    const QString root = repository("repo");
    connect(std::nullopt);
    resolver->projects({root}, recorder());
    ASSERT_TRUE(settled());
    EXPECT_TRUE(calls->isEmpty());
    resolver->projects({root}, recorder());
    // Without a new connection the no-git answer is remembered, so the second request sends no
    // script.
    EXPECT_EQ(runner->bodies.size(), 1);

    connect();
    resolver->projects({root}, recorder());
    ASSERT_TRUE(settled());
    EXPECT_EQ(runner->bodies.size(), 2);
    ASSERT_EQ(calls->size(), 1);
    EXPECT_EQ(calls->first().value(root).repositoryRoot, root);
}

TEST_P(ResolverOverSsh, anAskBegunUnderAnotherGitStoresNothingAndIsAskedAgain) {
    const QString root = repository("repo");
    connect(fakeGit());
    resolver->projects({root}, recorder());
    // The test has a point only if the fake git's ask is still under way when the connection
    // changes.
    ASSERT_TRUE(resolver->isAsking());
    connect();
    // No further projects() call is made: the resolver sends the folder again by itself once it
    // has the other git.
    ASSERT_TRUE(runUntil([&] { return runner->bodies.size() == 2; }, 60s));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(runner->bodies[1].startsWith("VQ_GIT='/usr/bin/git'"));
    // A single report with the true root shows that the fake location never reached the callback.
    ASSERT_EQ(calls->size(), 1);
    EXPECT_EQ(calls->first().value(root).repositoryRoot, root);
}

TEST_P(ResolverOverSsh, anAnswerWithoutItsEndWaitsForTheNextConnection) {
    const QString root = repository("repo");
    connect();
    runner->cutsEnd = true;
    LogCapture log;
    resolver->projects({root}, recorder());
    ASSERT_TRUE(settled());
    EXPECT_TRUE(calls->isEmpty());
    EXPECT_EQ(log.count(resolverMachine.description()
                        + "'s folders could not be resolved now; they stand for themselves"),
              1);
    // The unreadable answer is not retried on the same connection.
    EXPECT_EQ(runner->bodies.size(), 1);

    runner->cutsEnd = false;
    connect();
    // Connecting is enough to repeat the ask, and its result reaches the callback given before.
    ASSERT_TRUE(settled());
    EXPECT_EQ(runner->bodies.size(), 2);
    ASSERT_EQ(calls->size(), 1);
    EXPECT_EQ(calls->first().value(root).repositoryRoot, root);
}

TEST_P(ResolverOverSsh, aResolverDestroyedWhileItAsksIsLeftAlone) {
    const QString root = repository("repo");
    connect();
    resolver->projects({root}, recorder());
    ASSERT_EQ(runner->running, 1);
    // The run is still suspended here. The fixture's pointer keeps the runner alive, so the run
    // can end with no resolver left to receive it.
    resolver.reset();
    ASSERT_TRUE(runUntil([&] { return runner->ended == 1; }, 60s));
    EXPECT_TRUE(calls->isEmpty());

    // Destroyed by its own callback, which first asked about another folder: that ask ends against nothing.
    resolver = std::make_shared<RemoteProjectResolver>(resolverMachine);
    connect();
    const QString other = repository("other");
    bool called = false;
    // Captures by reference, so called, other and the fixture must last until the wait below is
    // over. The reset destroys the resolver in the middle of its own call, so nothing after the
    // callback may touch it.
    resolver->projects({root}, [&](MachineProjectResolving::Projects) {
        called = true;
        resolver->projects({other}, recorder());
        resolver.reset();
    });
    // The three ends are the ask abandoned above, the one that led to this callback, and the one
    // about the other folder, whose recorder must stay silent.
    ASSERT_TRUE(runUntil([&] { return called && runner->ended == 3; }, 60s));
    EXPECT_EQ(runner->bodies.size(), 3);
    EXPECT_TRUE(calls->isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Shells, ResolverOverSsh, ::testing::Values(QString(), QStringLiteral("/bin/busybox")),
                         [](const auto& shell) { return shell.param.isEmpty() ? "dash" : "busybox"; });

} // namespace
