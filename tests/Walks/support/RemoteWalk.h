#pragma once

// Walks on another computer: a private sshd on loopback that an earlier run added as a computer (its record
// in the home's index, reached through the sshd's own ssh program), the scripted agent on its search path.

#include "Walks/support/Walk.h"

#include "support/LocalSshd.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace corvane {
class MachinesSettingsView;
class SettingsView;
}

namespace corvane::test {

// The other computer's own machine id, when it must not read as this one.
inline const QString otherMachineId = QStringLiteral("5eed0f0ca5e1a1b0c0ffee0ddba11abe");

// The name the earlier run gave the other computer.
inline const QString remoteComputerName = QStringLiteral("Orchard Box");

// Whether the agent's echo of `line` is on the screen (as `capture-pane -e` gives it: colours in between).
bool echoes(const QString& screen, const QString& line);

// A conversation there, in the agent's own format; its session is "Prune the pear trees before the frost".
QByteArray pearsTranscript(const QString& home, const QString& id);

class RemoteWalk : public Walk {
protected:
    void TearDown() override;

    // The other computer, its PATH the home's (tmux, git and the scripted agent as `claude`), and the
    // program told to reach it through the fixture's ssh. After the home is made.
    bool makeComputer();
    // The other computer's machine id, so that it reads as a computer other than this one (one the add sheet
    // can add); empty: this computer's own. Set before `makeComputer`.
    QString computersMachineId;
    // The account's login shell there; empty: the account's own. A folder to lead the search path there, before
    // the home's programs. Set before `makeComputer`.
    QString computersLoginShell;
    QString computersPathFirst;
    // ssh has not met the other computer: no host key is known for it and ssh asks about it. After
    // `makeComputer`.
    bool forgetHostKey();
    // The other computer no longer takes this one's key, as when the person's key is not in its
    // authorized_keys; `takeKey` puts it back. After `makeComputer`.
    bool refuseKey();
    bool takeKey();
    // ssh holds another key for the other computer than the one it shows, as when it was set up anew; the
    // person's `ssh-keygen -R` is `forgetChangedHostKey`, which leaves ssh asking about the key. After
    // `makeComputer`.
    bool changeHostKey();
    bool forgetChangedHostKey();
    LocalSshd& sshd() { return *m_sshd; }
    // A folder under the home there, made when asked.
    QString folderThere(const QString& relative) const;

    // The folder work/pears there as a git repository whose README.md has a change, and the conversation of
    // `pearsTranscript` in it. After `makeComputer`.
    bool pearsRepositoryThere(const QString& id = QStringLiteral("b2000000-0000-4000-8000-000000000003"));
    // The conversation of `pearsTranscript` filed under work/pears there, as Claude Code files it.
    bool pearsTranscriptThere(const QString& id);

    // An earlier run made the home's index; the computer added then is in it, as `remoteComputerName`.
    bool addedInAnEarlierRun();
    // The computer's Codex as it waits for a person to sign in: it writes no transcript and holds no thread;
    // with `endsOnInterrupt`, Ctrl+C ends it with status 0.
    bool codexWaitingForSignIn(bool endsOnInterrupt);

    // The program's tmux sockets there, one per runtime folder.
    QStringList programsSockets() const;
    static QString tmuxThere(const QStringList& arguments, const QProcessEnvironment& environment = {});
    // The screen of the pane there that runs in `folder`, as `capture-pane -p -e -N` gives it; empty when none.
    static QString screenOf(const QStringList& server, const QString& folder,
                            const QProcessEnvironment& environment = {});
    QString programsScreen(const QString& folder) const;

    // The person's own tmux there, found as they find it: by TMUX_TMPDIR, which their login sets.
    void usePersonsTmux();
    QProcessEnvironment personsEnvironment() const;
    QString personsTmux(const QStringList& arguments) const;

    // Lets the program there find the scripted Claude Code among the processes, as it finds Claude Code: by
    // an executable that names it. Under /bin/sh the process is the shell's, which the computer's process
    // table never reports as an agent. After `makeComputer`, before the agent starts.
    void letClaudeBeFoundThere();

    // Whether the session's line in the list is drawn with the mark of a session running outside the
    // program: its state dot in teal, in the window's grab.
    bool markedRunningOutside(const QString& session);

    // Gives the terminal the keyboard with a click in it, then types.
    void typeInTerminal(const QString& text);

    // Picks the item of that whole text from the visible menu button (a drop-down list) of that accessible
    // name, with the mouse, once the item is offered and enabled (a computer's item is enabled once it is
    // connected); false when it is not within `limit`.
    bool pickFromDropDown(const QString& accessibleName, const QString& item,
                          std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Waits for the folder's line in the session list and, when the session's line is not under it (a folder
    // where nothing ran lately starts folded), unfolds it with a click; true once the session is listed.
    bool showInFolder(const QString& folder, const QString& session,
                      std::chrono::milliseconds limit = std::chrono::seconds(90));
    // In the open New Session sheet: the computer picked in "Run on", the folder there typed into the sheet
    // that "Choose…" shows and chosen once the computer has found it, the agent's button clicked and, once
    // enabled, "Start Session".
    ::testing::AssertionResult startThere(const QString& folder, const QString& agent);
    // Starts the program, selects the pears session there (`pearsTranscriptThere`'s title) with the mouse once
    // its computer shows, and opens the file panel.
    ::testing::AssertionResult openPearsWithFilePanel();
    static inline const QString pearsTitle = QStringLiteral("Prune the pear trees before the frost");

    // Settings and its Remote Computers tab, once open.
    SettingsView* settings() const;
    MachinesSettingsView* page() const;
    // Opens Settings by the keyboard and its Remote Computers tab with the mouse; true once the tab shows.
    bool openTab();
    // The state line of the tab's computer row `row`; empty when there is no such row.
    QString stateLine(int row = 0) const;

private:
    std::unique_ptr<LocalSshd> m_sshd;
    QString m_persons;
    // The home's search path, kept: the tmux servers there are ended after the home has gone.
    QString m_searchPath;
};

} // namespace corvane::test
