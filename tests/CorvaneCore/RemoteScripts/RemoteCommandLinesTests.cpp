/*
 * Pins the exact ssh command lines for a remote session: argument lists that the program starts
 * itself, and a single line of text for a person to paste into a shell. In the lists the last
 * argument is read by the other computer's shell alone, so its words are quoted once. The pasted
 * line is read first by the local shell and then by the remote one, so its remote words may need
 * quoting twice. The cases compare whole results, because one lost or misplaced quote changes
 * which words tmux receives.
 */
#include "CorvaneCore/RemoteScripts/RemoteCommandLines.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

SSHTransport transport(const QString& destination = QStringLiteral("build-box")) {
    return SSHTransport{QStringLiteral("/usr/bin/ssh"), destination, QStringLiteral("/run/user/1000/corvane/c/"), {}};
}

RemoteHeldTmux held() {
    return RemoteHeldTmux{.executable = QStringLiteral("/usr/bin/tmux"),
                          .socket = QStringLiteral("/home/dev/.cache/corvane/7f3a/tmux.sock"),
                          .configuration = QStringLiteral("/home/dev/.cache/corvane/7f3a/tmux.conf"),
                          .version = QStringLiteral("tmux 3.4")};
}

// `ControlMaster=no` with a control path makes ssh join a running master. Should that master be
// gone, ssh would open a connection of its own; the proxy command `/usr/bin/false` makes that
// attempt fail instead. `-e none` turns off ssh's escape character, so a typed tilde reaches the
// session. The `=` before the name makes tmux match it exactly rather than by prefix.
TEST(RemoteSessionLines, ViewerRidesTheMasterAndAttachesByExactName) {
    const QStringList expected{
        "-o", "ControlMaster=no", "-o", "ControlPath=/run/user/1000/corvane/c/8ae84a3b-%C", "-o", "ProxyCommand=/usr/bin/false",
        "-o", "BatchMode=yes", "-o", "LogLevel=ERROR", "-t", "-e", "none", "--", "build-box",
        "exec '/usr/bin/tmux' '-u' '-S' '/home/dev/.cache/corvane/7f3a/tmux.sock' 'attach' '-t' '=vq-0c5e'"};
    EXPECT_EQ(RemoteSessionLines::viewerArguments(transport(), held(), QStringLiteral("vq-0c5e")), expected);
    // Spaces are fine between single quotes.
    EXPECT_TRUE(RemoteSessionLines::viewerArguments(transport(), held(), QStringLiteral("my work"))
                    .last()
                    .endsWith(QStringLiteral("'=my work'")));
}

// `ControlPath=none` keeps this session off any shared master, so it needs its own limits: 15
// seconds to connect, and about 30 seconds of silence (3 unanswered probes, 10 seconds apart)
// before ssh gives up. The `--` lets a destination such as "-odd host" be read as a host and not
// as options.
TEST(RemoteSessionLines, DirectSessionHasAConnectionOfItsOwn) {
    const QStringList expected{"-o", "ControlMaster=no", "-o", "ControlPath=none", "-o", "ServerAliveInterval=10",
                               "-o", "ServerAliveCountMax=3", "-o", "BatchMode=yes", "-o", "ConnectTimeout=15",
                               "-t", "-e", "none", "--", "-odd host",
                               "exec '/bin/sh' '/home/dev/.cache/corvane/7f3a/launches/x/run'"};
    EXPECT_EQ(RemoteSessionLines::directSessionArguments(transport(QStringLiteral("-odd host")),
                                                         QStringLiteral("/home/dev/.cache/corvane/7f3a/launches/x/run")),
              expected);
}

TEST(RemoteSessionLines, AWordThatCannotBeQuotedRefusesTheFirstOffender) {
    using RemoteQuoting::Refusal;
    // Gives no value when nothing is thrown, so a line that was built despite a bad word fails the
    // comparison.
    const auto refusalOf = [](const std::function<void()>& make) -> std::optional<Refusal> {
        try {
            make();
        } catch (const RemoteQuoting::RefusalError& error) {
            return error.refusal();
        }
        return std::nullopt;
    };
    // Both words are bad here: the socket has a backslash and the session a single quote. The
    // socket stands earlier in the command, so its refusal is the one expected.
    RemoteHeldTmux tmux = held();
    tmux.socket = QStringLiteral("/tmp/a\\b");
    EXPECT_EQ(refusalOf([&] { RemoteSessionLines::viewerArguments(transport(), tmux, QStringLiteral("it's")); }),
              Refusal::backslash);
    EXPECT_EQ(refusalOf([&] { RemoteSessionLines::viewerArguments(transport(), held(), QStringLiteral("it's")); }),
              Refusal::singleQuote);
    EXPECT_EQ(refusalOf([&] { RemoteSessionLines::viewerArguments(transport(), held(), QStringLiteral("a\nb")); }),
              Refusal::lineBreak);
    EXPECT_EQ(refusalOf([&] { RemoteSessionLines::directSessionArguments(transport(), QStringLiteral("/tmp/x!")); }),
              Refusal::exclamationMark);
    EXPECT_EQ(refusalOf([&] {
                  RemoteSessionLines::directSessionArguments(transport(), QStringLiteral("/tmp/x") + QChar(u'\0'));
              }),
              Refusal::nul);
}

// For the session "my work" the remote shell must read `'my work'`, so the local shell is given
// that text quoted again, each inner quote written as `'\''`. The destination is read by the local
// shell alone and is quoted once. In `\~/` the local shell removes the backslash, and the remote
// one then expands the tilde to its own home.
TEST(RemoteAttachCommand, WritesEachWordForTheTwoShellsThatReadIt) {
    struct Case {
        const char* what;
        QString destination, tmux, socket, home, session;
        QString expected;
    };
    // Below "/home/dev", so the plain case shortens it to a tilde path.
    const QString sock = QStringLiteral("/home/dev/.cache/corvane/7f3a/tmux.sock");
    // Some cases guard an edge. An empty home would be a prefix of every absolute path, so
    // "/.cache/t.sock" must stay as it is. A leading `=` is quoted because zsh would expand the
    // word to a command's path. An empty session becomes a quoted pair of quotes, since ssh joins
    // its words with spaces and a bare empty word would vanish, leaving `-t` without a value. The
    // `--` appears just for a destination that begins with a dash.
    const std::vector<Case> cases{
        {"the plain case", "build-box", "/usr/bin/tmux", sock, "/home/dev", "vq-0c5e",
         "ssh -t build-box /usr/bin/tmux -u -S \\~/.cache/corvane/7f3a/tmux.sock attach -t vq-0c5e"},
        {"a session name with a space", "build-box", "/usr/bin/tmux", sock, "/home/dev", "my work",
         "ssh -t build-box /usr/bin/tmux -u -S \\~/.cache/corvane/7f3a/tmux.sock attach -t ''\\''my work'\\'''"},
        {"a socket outside home", "dev@10.0.0.2:22", "/usr/bin/tmux", "/tmp/s.sock", "/home/dev", "vq-1",
         "ssh -t dev@10.0.0.2:22 /usr/bin/tmux -u -S /tmp/s.sock attach -t vq-1"},
        {"a socket that is home and a slash", "h", "/usr/bin/tmux", "/home/dev/", "/home/dev", "vq-1",
         "ssh -t h /usr/bin/tmux -u -S /home/dev/ attach -t vq-1"},
        {"a socket in a folder with a space", "h", "/usr/bin/tmux", "/home/dev/my cache/t.sock", "/home/dev", "vq-1",
         "ssh -t h /usr/bin/tmux -u -S ''\\''/home/dev/my cache/t.sock'\\''' attach -t vq-1"},
        {"an empty home", "h", "/usr/bin/tmux", "/.cache/t.sock", "", "vq-1",
         "ssh -t h /usr/bin/tmux -u -S /.cache/t.sock attach -t vq-1"},
        {"a destination beginning with =", "=box", "/usr/bin/tmux", "/tmp/t", "/home/dev", "vq-1",
         "ssh -t '=box' /usr/bin/tmux -u -S /tmp/t attach -t vq-1"},
        {"a destination with a space", "my box", "/usr/bin/tmux", "/tmp/t", "/home/dev", "vq-1",
         "ssh -t 'my box' /usr/bin/tmux -u -S /tmp/t attach -t vq-1"},
        {"a destination beginning with -", "-oProxyCommand=touch", "/usr/bin/tmux", "/tmp/t", "/home/dev", "vq-1",
         "ssh -t -- -oProxyCommand=touch /usr/bin/tmux -u -S /tmp/t attach -t vq-1"},
        {"a session beginning with =", "h", "/usr/bin/tmux", "/tmp/t", "/home/dev", "=x",
         "ssh -t h /usr/bin/tmux -u -S /tmp/t attach -t ''\\''=x'\\'''"},
        {"a quote in the tmux path", "h", "/opt/it's/tmux", "/tmp/t", "/home/dev", "vq-1",
         "ssh -t h ''\\''/opt/it'\\''\\'\\'''\\''s/tmux'\\''' -u -S /tmp/t attach -t vq-1"},
        {"a non-ASCII letter stays bare", "h", "/usr/bin/tmux", "/tmp/t", "/home/dev", "vq-straße",
         "ssh -t h /usr/bin/tmux -u -S /tmp/t attach -t vq-straße"},
        {"an empty session", "h", "/usr/bin/tmux", "/tmp/t", "/home/dev", "",
         "ssh -t h /usr/bin/tmux -u -S /tmp/t attach -t ''\\'''\\'''"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemoteAttachCommand::make(c.destination, c.tmux, c.socket, c.home, c.session), c.expected) << c.what;
}

TEST(RemoteAttachCommand, PlainWordsAreLettersMarksNumbersAndTenSigns) {
    EXPECT_TRUE(RemoteAttachCommand::isPlain(QStringLiteral("aZ09@%+=:,./-_")));
    // A combining mark, an Arabic-Indic digit and a letter beyond the first Unicode plane. The
    // last takes two UTF-16 units, neither of which is a letter by itself, so the text has to be
    // judged by code point.
    EXPECT_TRUE(RemoteAttachCommand::isPlain(QStringLiteral("e\u0301\u0663\U0001D400")));
    for (const char* text : {"a b", "a'b", "a\"b", "a$b", "a~b", "a*b", "a;b", "a\tb", "a\\b", "a#b"})
        EXPECT_FALSE(RemoteAttachCommand::isPlain(QString::fromUtf8(text))) << text;
}

} // namespace
} // namespace corvane
