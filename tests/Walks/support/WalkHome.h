#pragma once

// The home a walk starts the program in: HOME, the XDG folders and the agents' data folders inside a
// temporary folder; a login shell that gives a search path holding only tmux, git and the agents the walk
// installs (the scripted agent as `claude` and `codex`); the walks' transcripts placed where the agents keep
// them. The program's tmux server is ended when the home goes.

#include "support/TestSupport.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane::test {

class WalkHome : public TemporaryHome {
public:
    enum class Agents { none, both };

    explicit WalkHome(Agents agents);
    ~WalkHome();

    // Lets the program find the scripted Codex while it runs, as it finds Codex, so that a Codex it starts
    // takes its session's key. Before the program starts. Off by default: the key change rebuilds the
    // workspace, whose terminal then loses its screen today, which walks other than the one that waits for
    // the change would meet at random.
    void letCodexBeFound(const QString& agent = QStringLiteral("scripted"));
    // The twelve sessions of the walks' fixtures in five folders, four of which are made.
    void placeTranscripts();
    // A folder under the person's home, made when asked.
    QString folder(const QString& relative, bool make = false) const;
    // The folder work/orchard as a git repository with README.md and src/main.c committed; its path, empty when
    // git failed.
    QString orchardRepository() const;
    QString home() const { return filePath(QStringLiteral("home")); }
    QString tmuxSocket() const { return filePath(QStringLiteral("data/Corvane/tmux.sock")); }
    QString database() const { return filePath(QStringLiteral("data/Corvane/corvane.sqlite")); }

    // One value of the index database, through the sqlite3 program (read only).
    QString query(const QString& sql) const;
    // The pane of the program's tmux server that runs in `folder`, as the screen shows it (with colours);
    // empty when there is none.
    QString capturePane(const QString& folder, bool colours = true) const;
    // Every pane of the program's tmux server: "<pane id> <folder> <command>" a line.
    QStringList panes() const;
    // What the program's tmux server answers to `arguments`, trimmed; empty when it does not answer in 20 s.
    QString tmux(const QStringList& arguments) const;
    // The server's pid; empty when no server answers.
    QString tmuxServerPid() const;
    // The live pane running in `folder`: its pane id and its program's pid; none when no live pane runs there.
    struct LivePane {
        QString id;
        QString pid;
    };
    std::optional<LivePane> livePane(const QString& folder) const;
    // The screen of the live pane running in `folder`; empty when none runs there.
    QString liveScreen(const QString& folder) const;
    // The visible screen of the pane that runs in `folder`, as `capture-pane -p -e -N` gives it, with the
    // pane's size; none when no pane runs there.
    struct PaneScreen {
        QString captured;
        int columns = 0;
        int lines = 0;
    };
    std::optional<PaneScreen> paneScreen(const QString& folder) const;

    // The fixture's text with its placeholders filled in for this home.
    QByteArray filled(QByteArray text) const;

private:
    QString m_loginPath;
};

} // namespace corvane::test
