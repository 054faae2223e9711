#pragma once

// The hostile account of another computer, for the test sshd (LocalSshd.h): a login shell that prints around
// every command it runs, on both of its outputs, what start-up and logout files of every sort print (a banner,
// a line of 1 MiB, NUL bytes, bytes that are not UTF-8, a start mark of no script of ours and a prompt without
// a line feed); and stand-ins for tmux, git, awk and mawk, first on the account's search path, that run the real
// program until they are told to answer garbage, nothing, or hang. Header-only, as LocalSshd is.
//
//     test::HostileAccount hostile;
//     test::LocalSshd sshd({.path = hostile.standIns() + ":/usr/bin:/bin", .loginShell = hostile.loginShell()});
//     hostile.answer(test::HostileAccount::Tool::git, test::HostileAccount::Answer::hang);

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::test {

class HostileAccount {
public:
    enum class Tool { tmux, git, awk, mawk };
    static constexpr Tool allTools[] = {Tool::tmux, Tool::git, Tool::awk, Tool::mawk};
    enum class Answer {
        // The program itself.
        real,
        // `garbage()` on standard output, whatever it was asked, and status 0.
        garbage,
        // No output, status 0.
        nothing,
        // Never ends, until the account goes.
        hang,
    };

    HostileAccount() {
        char pattern[] = "/tmp/chostile-XXXXXX";
        if (!::mkdtemp(pattern)) return;
        m_folder = QString::fromUtf8(pattern);
        ::chmod(pattern, 0755);
        write(QStringLiteral("noise"), noise());
        write(QStringLiteral("garbage"), garbage());
        QDir().mkpath(m_folder + QStringLiteral("/answers"));
        QDir().mkpath(standIns());
        const QByteArray folder = m_folder.toUtf8();
        // Not exec: the shell's last words come after the command's.
        program(QStringLiteral("login-shell"),
                "#!/bin/sh\n"
                "cat '" + folder + "/noise'; cat '" + folder + "/noise' >&2\n"
                "/bin/bash \"$@\"\n"
                "status=$?\n"
                "cat '" + folder + "/noise'; cat '" + folder + "/noise' >&2\n"
                "exit \"$status\"\n");
        // Its own command line names the folder, so that the account's end finds it.
        program(QStringLiteral("hang"), "#!/bin/sh\nwhile :; do sleep 1; done\n");
        for (const Tool tool : allTools) {
            const QString name = toolName(tool);
            const QString real = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
            const QByteArray answer = "'" + folder + "/answers/" + name.toUtf8() + "'";
            program(QStringLiteral("stand-ins/") + name,
                    "#!/bin/sh\n"
                    "case $(cat " + answer + " 2>/dev/null) in\n"
                    "garbage) cat '" + folder + "/garbage'; exit 0 ;;\n"
                    "nothing) exit 0 ;;\n"
                    "hang) exec '" + folder + "/hang' ;;\n"
                    "esac\n"
                    "exec '" + real.toUtf8() + "' \"$@\"\n");
        }
    }
    ~HostileAccount() {
        if (m_folder.isEmpty()) return;
        endHangs();
        QDir(m_folder).removeRecursively();
    }
    HostileAccount(const HostileAccount&) = delete;
    HostileAccount& operator=(const HostileAccount&) = delete;

    bool isReady() const { return !m_folder.isEmpty() && QFileInfo(loginShell()).isExecutable(); }
    const QString& folder() const { return m_folder; }
    // The account's login shell, for `LocalSshd::Options::loginShell`.
    QString loginShell() const { return m_folder + QStringLiteral("/login-shell"); }
    // The folder of the stand-ins, to lead the account's search path.
    QString standIns() const { return m_folder + QStringLiteral("/stand-ins"); }

    // How the stand-in for `tool` answers from now on.
    void answer(Tool tool, Answer how) {
        const QString file = QStringLiteral("answers/") + toolName(tool);
        switch (how) {
        case Answer::real: QFile::remove(m_folder + u'/' + file); break;
        case Answer::garbage: write(file, "garbage\n"); break;
        case Answer::nothing: write(file, "nothing\n"); break;
        case Answer::hang: write(file, "hang\n"); break;
        }
        if (how != Answer::hang) endHangs();
    }

    static QString toolName(Tool tool) {
        switch (tool) {
        case Tool::tmux: return QStringLiteral("tmux");
        case Tool::git: return QStringLiteral("git");
        case Tool::awk: return QStringLiteral("awk");
        case Tool::mawk: return QStringLiteral("mawk");
        }
        return {};
    }

    // What the login shell prints before and after every command.
    static QByteArray noise() {
        QByteArray bytes = "Welcome to the orchard. Authorised use only; every session is recorded.\n";
        bytes += QByteArray(1024 * 1024, 'x') + '\n';
        bytes += QByteArray("nul:\0\0\0 bytes\n", 14);
        bytes += "not utf-8: \xff\xfe\xc3\x28 \xed\xa0\x80\n";
        // A start mark of no script of ours.
        bytes += "CORVANE_0123456789abcdef0123456789abcdef\n";
        bytes += "orchard$ ";
        return bytes;
    }
    // What a stand-in answers when it answers garbage: what no version of the tool says, records of the
    // program's own reports among them.
    static QByteArray garbage() {
        QByteArray bytes = "\x1b[31m\xff\xfe";
        bytes += QByteArray("\0\0", 2);
        bytes += " segmentation fault (core dumped)\x1b]0;owned\x07\n";
        bytes += "end\tok\n";
        bytes += "?? 3\t\t\t\n";
        bytes += QByteArray(64 * 1024, '#') + '\n';
        bytes += "no line feed";
        return bytes;
    }

    // Ends every stand-in that hangs.
    void endHangs() const {
        const QByteArray hang = (m_folder + QStringLiteral("/hang")).toUtf8();
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool isPid = false;
            const int pid = entry.toInt(&isPid);
            if (!isPid || pid == ::getpid()) continue;
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains(hang)) ::kill(pid, SIGKILL);
        }
    }

private:
    bool write(const QString& name, const QByteArray& bytes) const {
        QFile file(m_folder + u'/' + name);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }
    void program(const QString& name, const QByteArray& text) const {
        write(name, text);
        ::chmod(QFile::encodeName(m_folder + u'/' + name).constData(), 0755);
    }

    QString m_folder;
};

} // namespace corvane::test
