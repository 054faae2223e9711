#pragma once

// Walks on another computer: a private sshd on loopback that an earlier run added as a computer (its record
// in the home's index, reached through the sshd's own ssh program), the scripted agent on its search path.

#include "Walks/support/Walk.h"

#include "support/LocalSshd.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

namespace corvane::test {

// The name the earlier run gave the other computer.
inline const QString remoteComputerName = QStringLiteral("Orchard Box");

// Whether the agent's echo of `line` is on the screen (as `capture-pane -e` gives it: colours in between).
bool echoes(const QString& screen, const QString& line);

class RemoteWalk : public Walk {
protected:
    void TearDown() override;

    // The other computer, its PATH the home's (tmux, git and the scripted agent as `claude`), and the
    // program told to reach it through the fixture's ssh. After the home is made.
    bool makeComputer();
    LocalSshd& sshd() { return *m_sshd; }
    // A folder under the home there, made when asked.
    QString folderThere(const QString& relative) const;

    // An earlier run made the home's index; the computer added then is in it, as `remoteComputerName`.
    bool addedInAnEarlierRun();

    // The program's tmux sockets there, one per runtime folder.
    QStringList programsSockets() const;
    static QString tmuxThere(const QStringList& arguments, const QProcessEnvironment& environment = {});
    // The screen of the pane there that runs in `folder`, as `capture-pane -p -e` gives it; empty when none.
    static QString screenOf(const QStringList& server, const QString& folder,
                            const QProcessEnvironment& environment = {});
    QString programsScreen(const QString& folder) const;

    // The person's own tmux there, found as they find it: by TMUX_TMPDIR, which their login sets.
    void usePersonsTmux();
    QProcessEnvironment personsEnvironment() const;
    QString personsTmux(const QStringList& arguments) const;

    // Gives the terminal the keyboard with a click in it, then types.
    void typeInTerminal(const QString& text);

private:
    std::unique_ptr<LocalSshd> m_sshd;
    QString m_persons;
    // The home's search path, kept: the tmux servers there are ended after the home has gone.
    QString m_searchPath;
};

} // namespace corvane::test
