#include "CorvaneCore/Machines/MachinesTestSupport.h"
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/Machines/RemoteScriptEnd.h"
#include "support/HostileNames.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace corvane;
using namespace corvane::test;
using Refusal = RemoteQuoting::Refusal;

namespace {

QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<unreadable>";
    return file.readAll();
}

} // namespace

TEST(RemoteScriptFraming, textIsOneBraceGroupReadFromNull) {
    const QString end = QString::fromLatin1(RemoteScriptFrame::endMark("CORVANE_m"));
    const QString tail = ")\nvq_framed=$?\nprintf '%s\\n' '" + end + "'\nexit \"$vq_framed\"\n";
    const RemoteScript one{.startMark = "CORVANE_m", .body = "echo hi"};
    EXPECT_EQ(one.text(), "{\nprintf '%s\\n' 'CORVANE_m'\n(\necho hi\n" + tail + "} </dev/null\n");
    const RemoteScript ended{.startMark = "CORVANE_m", .body = "echo hi\n"};
    EXPECT_EQ(ended.text(), one.text());
    const RemoteScript empty{.startMark = "CORVANE_m", .body = ""};
    EXPECT_EQ(empty.text(), "{\nprintf '%s\\n' 'CORVANE_m'\n(\n\n" + tail + "} </dev/null\n");
    const RemoteScript reading{.startMark = "CORVANE_m", .body = "cat", .readsInput = true};
    EXPECT_EQ(reading.text(), "{\nprintf '%s\\n' 'CORVANE_m'\n(\ncat\n" + tail + "}\n");
    // The end mark is a token of its own, which no body that knows its start mark prints by chance.
    EXPECT_TRUE(end.startsWith("CORVANE_END_")) << end.toStdString();
    EXPECT_EQ(end.size(), 12 + 32);
    EXPECT_FALSE(end.contains("CORVANE_m"));
    EXPECT_NE(RemoteScriptFrame::endMark("CORVANE_n"), RemoteScriptFrame::endMark("CORVANE_m"));
    // The bytes sent are the text in UTF-8, however the body ends and whatever it holds.
    const RemoteScript accented{.startMark = "CORVANE_m", .body = QStringLiteral("printf '%s' 'é ✓ \U0001F600'")};
    for (const RemoteScript& script : {one, ended, empty, accented})
        EXPECT_EQ(script.data(), script.text().toUtf8()) << script.body.toStdString();
}

TEST(RemoteScriptFraming, outputFollowsTheFirstMarkAndLineFeed) {
    const struct {
        QByteArray output;
        std::optional<QByteArray> answer;
    } cases[] = {
        {"Welcome, no line feedM\nanswer\n", QByteArray("answer\n")},
        {"M\n", QByteArray()},
        {"banner\nM", std::nullopt},
        {"banner\nMM", std::nullopt},
        {"M\nfirst\nM\nsecond", QByteArray("first\nM\nsecond")},
        {"", std::nullopt},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(RemoteScript::output(item.output, "M"), item.answer) << item.output.toStdString();
    }
}

TEST(RemoteScriptFraming, theAnswerEndsAtTheEndMark) {
    const QByteArray end = RemoteScriptFrame::endMark("M");
    const struct {
        QByteArray output;
        QByteArray answer;
        bool isWhole;
    } cases[] = {
        // A login shell's last words after the script are not the script's.
        {"banner\nM\nanswer\n" + end + "\nlogout\n" + end + "\n", "answer\n", true},
        {"M\nno line feed" + end + "\n", "no line feed", true},
        {"M\n" + end + "\n", "", true},
        // Cut before its end, a run's answer is all that came, and says so.
        {"M\ncut" + end.left(10), "cut" + end.left(10), false},
        {"M\n", "", false},
    };
    for (const auto& item : cases) {
        const auto answer = RemoteScriptFrame::answer(item.output, "M");
        ASSERT_TRUE(answer) << item.output.toStdString();
        EXPECT_EQ(answer->bytes, item.answer) << item.output.toStdString();
        EXPECT_EQ(answer->isWhole, item.isWhole) << item.output.toStdString();
    }
    // An end mark before the start mark ends nothing.
    EXPECT_EQ(RemoteScriptFrame::answer(end + "\nM\nafter\n", "M")->bytes, QByteArray("after\n"));
}

TEST(RemoteScriptFraming, theEndIsFoundInPiecesHoldingBackOnlyWhatMayBeginIt) {
    const QByteArray end = RemoteScriptFrame::endMark("M");
    const QByteArray output = "records\nCORVANE_ but not the end\nlast" + end + "\nafter the end\n";
    // Every split of the output in two gives the same answer, and a piece holds back only a tail that begins
    // the mark.
    for (qsizetype at = 0; at <= output.size(); ++at) {
        RemoteScriptEnd cut("M");
        const QByteArray first = cut.take(QByteArrayView(output).first(at));
        if (!QByteArrayView(output).first(at).contains(QByteArrayView(end).first(1)))
            EXPECT_EQ(first, output.left(at)) << at;
        QByteArray answer = first + cut.take(QByteArrayView(output).sliced(at));
        EXPECT_TRUE(cut.hasEnded()) << at;
        answer += cut.rest();
        EXPECT_EQ(answer, "records\nCORVANE_ but not the end\nlast") << at;
        EXPECT_TRUE(cut.take("more").isEmpty());
    }
    // Output that ends without the mark gives back what it held.
    RemoteScriptEnd cut("M");
    EXPECT_EQ(cut.take("tail CORVANE_EN"), QByteArray("tail "));
    EXPECT_EQ(cut.rest(), QByteArray("CORVANE_EN"));
    EXPECT_FALSE(cut.hasEnded());
}

TEST(RemoteScriptFraming, shellsRunTheFrameAndNothingReadsTheScript) {
    QTemporaryDir folder;
    // `cat` would swallow the rest of the script if the group's input were not the null device.
    const RemoteScript script{.startMark = RemoteToken::make("CORVANE_"), .body = "cat\nprintf 'done\\n'"};
    for (const auto& shell : posixShells()) {
        const auto run = runScript(shell.command, script, folder.path(), scriptEnvironment(folder.path()));
        EXPECT_EQ(run.output, "done\n") << shell.name;
        EXPECT_EQ(run.exitCode, 0) << shell.name;
    }
}

TEST(RemoteScriptFraming, theEndMarkFollowsTheBodyHoweverItEnds) {
    QTemporaryDir folder;
    const struct {
        QString body;
        QByteArray answer;
        int status;
    } cases[] = {
        {"printf 'a\\n'", "a\n", 0},
        {"printf 'b'\nexit 3", "b", 3},
        {"exec printf 'c'", "c", 0},
        {"cd /corvane-nowhere 2>/dev/null || exit 125", "", 125},
        {"kill -TERM $(exec sh -c 'echo $PPID')", "", 128 + 15},
    };
    for (const auto& shell : posixShells()) {
        for (const auto& item : cases) {
            const RemoteScript script{.startMark = RemoteToken::make("CORVANE_"), .body = item.body};
            const auto run = runShell(shell.command, {"-s"}, script.data() + "echo after the script\n", folder.path(),
                                      scriptEnvironment(folder.path()));
            const auto answer = RemoteScriptFrame::answer(run.output, script.startMark);
            ASSERT_TRUE(answer) << shell.name << ": " << item.body.toStdString();
            EXPECT_TRUE(answer->isWhole) << shell.name << ": " << item.body.toStdString();
            EXPECT_EQ(answer->bytes, item.answer) << shell.name << ": " << item.body.toStdString();
            EXPECT_EQ(run.exitCode, item.status) << shell.name << ": " << item.body.toStdString();
        }
    }
}

TEST(RemoteScriptFraming, exactTextAndHeldLines) {
    EXPECT_EQ(RemoteScript::exactText(""), QString());
    EXPECT_EQ(RemoteScript::exactText(QByteArray("a\0b", 3)), QString::fromUtf8(QByteArray("a\0b", 3)));
    // A leading byte-order mark is text like any other.
    EXPECT_EQ(RemoteScript::exactText("\xef\xbb\xbfx").value_or("").toUtf8(), "\xef\xbb\xbfx");
    for (const QByteArray& bad : {QByteArray("bad\xff"), QByteArray("\xc0\xaf"), QByteArray("\xed\xa0\x80"),
                                 QByteArray("cut\xe2\x82")}) {
        EXPECT_FALSE(RemoteScript::exactText(bad)) << bad.toHex().toStdString();
    }
    EXPECT_TRUE(RemoteScript::holdsLine("TAG", "a\nTAG\nb"));
    EXPECT_TRUE(RemoteScript::holdsLine("TAG", "a\nTAG"));
    EXPECT_FALSE(RemoteScript::holdsLine("TAG", "a\nTAG \nxTAG"));
    EXPECT_FALSE(RemoteScript::holdsLine("TAG", "a\r\nTAG\r\n"));
    EXPECT_FALSE(RemoteScript::holdsLine("", "a\n\nb"));
}

TEST(RemoteScriptFraming, hereDocumentDrawsAnotherTagWhileTheTextHoldsIt) {
    QStringList drawn{"CORVANE_EOF_1", "CORVANE_EOF_2", "CORVANE_EOF_3"};
    auto next = [&] { return drawn.takeFirst(); };
    const auto document = RemoteScript::hereDocument("x\nCORVANE_EOF_1\nCORVANE_EOF_2", false, next);
    EXPECT_EQ(document.redirection, "<<'CORVANE_EOF_3'");
    EXPECT_EQ(document.lines, "x\nCORVANE_EOF_1\nCORVANE_EOF_2\nCORVANE_EOF_3\n");
    drawn = QStringList{"CORVANE_EOF_1", "CORVANE_EOF_2"};
    const auto base64 = RemoteScript::hereDocument("CORVANE_EOF_1", true, next);
    EXPECT_EQ(base64.redirection, "<<'CORVANE_EOF_1'");
}

TEST(RemoteQuoting, everyHostileNameSurvivesEveryShell) {
    TemporaryHome home;
    QString body;
    const auto names = HostileNames::texts();
    for (const auto& name : names) body += "printf '%s\\0' " + RemoteQuoting::singleQuoted(name) + "\n";
    const RemoteScript script{.startMark = RemoteToken::make("CORVANE_"), .body = body};
    for (const auto& shell : posixShells()) {
        const auto run = runScript(shell.command, script, home.path(), scriptEnvironment(home.path()));
        auto printed = run.output.split('\0');
        ASSERT_EQ(printed.takeLast(), QByteArray()) << shell.name;
        ASSERT_EQ(printed.size(), names.size()) << shell.name;
        for (qsizetype index = 0; index < names.size(); ++index) {
            EXPECT_EQ(printed[index], names[index].toUtf8()) << shell.name << " " << index;
        }
    }
    EXPECT_FALSE(HostileNames::pwnedUnder(home.path()));
    EXPECT_EQ(RemoteQuoting::singleQuoted(""), "''");
    EXPECT_EQ(RemoteQuoting::singleQuoted("a'b'c"), "'a'\\''b'\\''c'");
}

TEST(RemoteQuoting, portableNames) {
    for (const QString good : {"A", "_", "a1", "PATH", "_x_9"}) EXPECT_TRUE(RemoteQuoting::isPortableName(good));
    for (const QString bad : {"", "1A", "A-B", "A B", "é", "A=", "A.B"}) {
        EXPECT_FALSE(RemoteQuoting::isPortableName(bad)) << bad.toStdString();
    }
}

TEST(RemoteQuoting, terminalWordsRefuseTheFirstOffender) {
    const std::pair<QString, std::optional<Refusal>> cases[] = {
        {"", std::nullopt},
        {"plain $(x) `y` *", std::nullopt},
        {"a!b'c", Refusal::exclamationMark},
        {"q'uote", Refusal::singleQuote},
        {"ends\r", Refusal::lineBreak},
        {"line\nfeed", Refusal::lineBreak},
        {"back\\slash", Refusal::backslash},
        {QString("n") + QChar(u'\0') + "'", Refusal::nul},
    };
    for (const auto& [text, refusal] : cases) {
        EXPECT_EQ(RemoteQuoting::terminalRefusal(text), refusal) << text.toStdString();
    }
    EXPECT_EQ(RemoteQuoting::terminalCommandLine({"tmux"}), "exec 'tmux'");
    try {
        RemoteQuoting::terminalCommandLine({"ok", "a\\b", "c'd"});
        ADD_FAILURE() << "accepted a backslash";
    } catch (const RemoteQuoting::RefusalError& error) {
        EXPECT_EQ(error.refusal(), Refusal::backslash);
        EXPECT_STREQ(error.what(), "a backslash");
    }
    EXPECT_EQ(RemoteQuoting::description(Refusal::nul), "a NUL byte");
    EXPECT_EQ(RemoteQuoting::description(Refusal::exclamationMark), "an exclamation mark");
    EXPECT_EQ(RemoteQuoting::description(Refusal::lineBreak), "a line break");
    EXPECT_EQ(RemoteQuoting::description(Refusal::singleQuote), "a single quote");
}

TEST(RemoteQuoting, acceptedTerminalWordsReachTheProgramUnchanged) {
    TemporaryHome home;
    const QList<QStringList> shells{{"/usr/bin/dash", "-c"}, {"/usr/bin/bash", "-c"}, {"/usr/bin/busybox", "sh", "-c"}};
    for (const auto& name : HostileNames::texts()) {
        if (RemoteQuoting::terminalRefusal(name)) continue;
        const auto line = RemoteQuoting::terminalCommandLine({"printf", "%s", name});
        for (const auto& shell : shells) {
            const auto run = runShell(shell.mid(0, 1), shell.mid(1) + QStringList{line}, {}, home.path(),
                                      scriptEnvironment(home.path()));
            EXPECT_EQ(run.output, name.toUtf8()) << shell.first().toStdString();
        }
    }
    EXPECT_FALSE(HostileNames::pwnedUnder(home.path()));
}

TEST(RemoteScriptCommandLine, buildsTheLineAsTheShellRunsIt) {
    const Command plain{.executable = "/bin/echo", .arguments = {"a b"}};
    EXPECT_EQ(RemoteScript::commandLine(plain), "exec '/bin/echo' 'a b'");
    Command sorted{.executable = "/bin/true", .environment = {{"ZED", "z"}, {"ALPHA", "a'"}}};
    EXPECT_EQ(RemoteScript::commandLine(sorted), "export ALPHA='a'\\'''\nexport ZED='z'\nexec '/bin/true'");

    TemporaryHome home;
    const auto environment = scriptEnvironment(home.path());
    for (const auto& shell : posixShells()) {
        // Inherited: the login environment stays and the command's lies over it.
        const Command inherited{.executable = "/bin/sh",
                                .arguments = {"-c", "printf '%s|%s|%s' \"$B\" \"$A\" \"$HOME\""},
                                .environment = {{"B", "b $(touch PWNED)"}, {"A", "a\nline"}}};
        auto run = runScript(shell.command, RemoteScript::running(inherited, "CORVANE_m"), home.path(), environment);
        EXPECT_EQ(run.output, "b $(touch PWNED)|a\nline|" + home.path().toUtf8()) << shell.name;

        // Not inherited: exactly the command's environment.
        const Command bare{.executable = "/usr/bin/env", .environment = {{"ONLY", "x y"}}, .inheritsEnvironment = false};
        run = runScript(shell.command, RemoteScript::running(bare, "CORVANE_m"), home.path(), environment);
        EXPECT_EQ(run.output, "ONLY=x y\n") << shell.name;

        const Command missing{.executable = "/bin/true", .workingDirectory = home.filePath("gone 'here'")};
        run = runScript(shell.command, RemoteScript::running(missing, "CORVANE_m"), home.path(), environment);
        EXPECT_EQ(run.exitCode, 125) << shell.name;

        const Command there{.executable = "/bin/pwd", .workingDirectory = home.path()};
        run = runScript(shell.command, RemoteScript::running(there, "CORVANE_m"), "/", environment);
        EXPECT_EQ(run.output, home.path().toUtf8() + "\n") << shell.name;

        for (const QByteArray& input : {QByteArray("one\ntwo"), QByteArray("one\ntwo\n"), QByteArray("")}) {
            const Command fed{.executable = "/bin/cat", .standardInput = input};
            run = runScript(shell.command, RemoteScript::running(fed, "CORVANE_m"), home.path(), environment);
            EXPECT_EQ(run.output, input.endsWith('\n') ? input : input + "\n") << shell.name;
        }
    }
    EXPECT_FALSE(HostileNames::pwnedUnder(home.path()));
}

TEST(RemoteScriptCommandLine, refusesNamesBeforeInput) {
    const auto refusal = [](const Command& command) -> std::optional<RemoteScript::CommandLineRefusal> {
        try {
            RemoteScript::commandLine(command);
        } catch (const RemoteScript::CommandLineRefusal& refused) {
            return refused;
        }
        return std::nullopt;
    };
    const auto nameRefused = refusal({.executable = "x", .environment = {{"1A", ""}, {"B-C", ""}}});
    ASSERT_TRUE(nameRefused);
    EXPECT_EQ(*nameRefused, RemoteScript::CommandLineRefusal::unportableName("1A"));
    EXPECT_EQ(nameRefused->description(), "1A is not a name a POSIX shell can export");
    const auto both = refusal({.executable = "x", .environment = {{"A-B", ""}}, .standardInput = QByteArray("\xff")});
    EXPECT_EQ(both, RemoteScript::CommandLineRefusal::unportableName("A-B"));
    for (const QByteArray& input : {QByteArray("\xff"), QByteArray("a\0b", 3)}) {
        const auto inputRefused = refusal({.executable = "x", .standardInput = input});
        EXPECT_EQ(inputRefused, RemoteScript::CommandLineRefusal::unportableInput());
    }
    EXPECT_STREQ(RemoteScript::CommandLineRefusal::unportableInput().what(),
                 "a command's standard input is sent to a computer only as text");
}

TEST(RemoteScriptWriteFile, everyShellWritesTheExactBytes) {
    TemporaryHome home;
    const QByteArray contents[] = {"no final line feed", QByteArray("nul\0inside\n", 11), "bad \xff\xfe utf-8", "",
                                   QByteArray(200, 'x') + "\nCORVANE_EOF_\n", QByteArray(1000, '\xfe')};
    const QString target = home.filePath(QString::fromUtf8(HostileNames::hostileFolderName()) + " file");
    for (const auto& shell : posixShells()) {
        for (const auto& data : contents) {
            for (const bool privately : {false, true}) {
                // A file of another mode stands there first; the new one takes the umask's mode.
                writeFile(target, "old");
                ::chmod(QFile::encodeName(target).constData(), 0666);
                const RemoteScript script{.startMark = "CORVANE_m",
                                          .body = RemoteScript::writeFile(data, target, privately) + "printf ok"};
                const auto run = runScript(shell.command, script, home.path(), scriptEnvironment(home.path()));
                EXPECT_EQ(run.output, "ok") << shell.name << run.error.toStdString();
                EXPECT_EQ(readBytes(target), data) << shell.name << " " << data.toHex().left(40).toStdString();
                struct stat info {};
                ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
                if (privately) { EXPECT_EQ(info.st_mode & 0777, 0600u) << shell.name; }
            }
        }
    }
    EXPECT_TRUE(RemoteScript::writeFile("text", "/t", false).contains("exec head -c 4 > '/t'"));
    EXPECT_TRUE(RemoteScript::writeFile("\xff", "/t", true).contains("(umask 077 && exec base64 --decode > '/t')"));
}
