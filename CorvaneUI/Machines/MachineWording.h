#pragma once

#include "CorvaneCore/Machines/MachineCheck.h"
#include "CorvaneCore/Machines/MachineState.h"
#include "CorvaneCore/Machines/MachineStatus.h"
#include "CorvaneModel/Files/ProjectFileError.h"
#include "CorvaneModel/Files/ReadOnlyCause.h"
#include "CorvaneModel/Files/SaveLoss.h"
#include "CorvaneModel/Projects/GitKeptReading.h"
#include "CorvaneModel/Projects/GitStatus.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneUI/Machines/MachineCopying.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace corvane {

// How the program words things about a computer.
namespace MachineWording {

// The path with the computer's home folder written "~": the home itself is "~", a path below it "~/" and the
// rest. No home, an empty one or "/" leaves the path as it is; a trailing "/" on the home is ignored.
QString abbreviated(const QString& path, const std::optional<QString>& home);

// The computer's name followed by what keeps it from being used now: " needs you in Settings ›
// Remote Computers", " needs you to sign in", " is unreachable", " is still connecting", else (also
// without a state) " is not connected".
QString notConnectedClause(const QString& name, const std::optional<MachineState>& state);

// The state to speak of after a computer failed to answer: one that counts as connected is still connecting.
std::optional<MachineState> unanswered(const std::optional<MachineState>& state);

// Why a save on the computer failed.
QString whyNotSaved(const ProjectFileError& error, const QString& name);
// Why the computer could not be asked at all.
QString cantBeAsked(const ProjectFileError& error, const QString& name,
                    const std::optional<MachineState>& state);
// Why a file on the computer cannot be opened.
QString cantOpen(const ProjectFileError& error, const QString& name,
                 const std::optional<MachineState>& state);
// Why a new file or folder cannot be made there: "Can't create it: " and the reason.
QString cantCreate(const ProjectFileError& error, const QString& name,
                   const std::optional<MachineState>& state);
// Why a rename, move or removal was refused, as a clause; `entry` names the item in the way.
QString whyNotChanged(const ProjectFileError& error, const QString& entry, const QString& name,
                      const std::optional<MachineState>& state);
// "Choose another name." for a taken name; none otherwise.
std::optional<QString> createRefusedRecovery(const std::optional<ProjectFileError>& error);
// "There is already a file called " and the entry's name and " there."
QString alreadyExists(const QString& entry);
QString insideAgentData(const QString& name);
// Why every file of the computer opens read-only.
QString readOnlyFiles(ReadOnlyCause cause, const QString& name);
// "This file is read-only on " and the name.
QString readOnlyThere(const QString& name);
// "Saved on " and the name, with what the save newly lost.
QString saved(const QString& name, SaveLoss newlyLost);
// A refusal message made into a clause.
QString refusal(const QString& message);
// A sentence made to fit inside another: its first letter lower-cased unless it starts an abbreviation.
QString lowered(const QString& text);
// What the person reads after a save refused there.
QString saveRefusedRecovery();
QString protectedThere(const QString& name);
// "Not saved: ", why the computer could not be asked, ". Your edits are kept."
QString notSaved(const QString& name, const ProjectFileError& error, const std::optional<MachineState>& state);
QString checkingSave(const QString& name);
QString saveDidNotLand(const QString& name);
QString saveAnswerLostAndChanged(const QString& name);

// Why a file of the computer was not saved when the program quit; `file` is the file's name.
QString quitSaveChangedThere(const QString& file, const QString& name);
QString quitSaveAsksAboutAccessList(const QString& file, const QString& name);
QString quitSaveUnknown(const QString& file, const QString& name);
QString quitSaveRefused(const QString& file, const QString& name, const ProjectFileError& error,
                        const std::optional<MachineState>& state);
// The unsaved-files question about files of a computer that cannot be saved now.
QString unsavedFile(const QString& file, const QString& name);
QString quitTitle(const QString& unsaveable, const QString& name);
QString quitBody(const QString& name, const std::optional<MachineState>& state);
QString cantBeSaved(const QString& name, const std::optional<MachineState>& state);
QString quitNoneCanBeSaved();
QString quitSomeCantBeSaved();
QString saveOthers();

// A file changed or deleted on the computer while open here, and the questions about saving it.
QString changedThere(const QString& name);
QString changedQuestion(const QString& file, const QString& name);
QString keepingYours(const QString& name);
QString deletedThere(const QString& file, const QString& name);
QString reloadHelp(const QString& name);
QString keepMineHelp(const QString& name);
QString compareHelp(const QString& name);
// The label of the computer's side of a comparison.
QString compareSide(const QString& name);
QString accessListQuestion(const QString& file, const QString& name);
QString accessListExplanation();
QString deleteForGood(const QString& name);
QString replacedForGood(const QString& name);

// The file panel's root: the name and the path without its trailing "/".
QString panelRootHelp(const QString& path, const QString& name);
QString folderCantBeRead(const QString& reason, const QString& name);
QString filesAsLastSeen(const QString& name, const std::optional<MachineState>& state);
QString cantBeReadWhileAway(const QString& name, const std::optional<MachineState>& state);
QString tooManyTerminals(const QString& name);
QString openFilePrompt(const QString& name);
QString listingFiles(const QString& name);

// The help of a git reading on the computer, one line per fact.
QString gitDetail(const GitStatus& status, const QString& name);
// A reading kept from earlier: its detail, then its age and why it is not current.
QString gitKept(const GitKeptReading& kept, const QString& name, Date now);

// A listing's notice made to name the computer; with `kept`, that the files shown are those listed before.
std::optional<QString> listingNotice(const std::optional<QString>& notice, const QString& name, bool kept);
// "1 name can't be shown", else the grouped count and " names can't be shown".
QString namesCantBeShown(qint64 count, const QLocale& locale = QLocale());
// The refresh cadence of a folder too large to be followed by its watch.
QString refreshedEvery(int seconds, qint64 entries, const QLocale& locale = QLocale());

// The title and description of a computer's empty session list.
struct EmptyList {
    QString title;
    QString description;
    bool operator==(const EmptyList&) const = default;
};
// While a copy runs, its progress; once the first copy is done, that its sessions are being read; else what
// its connection state keeps from happening.
EmptyList emptyList(const QString& name, const std::optional<MachineState>& state,
                    const std::optional<MachineCopying>& copying, bool firstSyncDone);

// The grade of one checklist line.
enum class Verdict { pending, passed, caution, failed };

// The texts of the question asked before a computer is removed.
struct RemovalDialog {
    QString title;
    QString message;
    // The confirm button's label.
    QString confirm;
    bool operator==(const RemovalDialog&) const = default;
};

// The texts of the question asked before a changed host key's old key is forgotten.
struct ForgetHostKeyDialog {
    QString title;
    QString message;
    QString confirm;
    bool operator==(const ForgetHostKeyDialog&) const = default;
};

// The computer's name as a choice of where a session starts, with what keeps it from being used now.
QString machineChoice(const QString& name, const std::optional<MachineState>& state);
// Why a session can't start on the computer now, and where to put that right.
QString cantStartThere(const QString& name, const std::optional<MachineState>& state);
QString notCopiedYet(const QString& name, const std::optional<MachineState>& state);
// The badge tooltip of a computer that needs the person.
QString needsYouTooltip(const QString& name, const MachineAttention& attention);
// The connection line under a computer in the settings: for a connected one, the agent programs found there.
QString stateLine(const MachineStatus& status);
// The state line as a row of the settings list says it, shorter where the whole line is too long for a row:
// "Needs you: host key changed"; the pane and the row's tooltip say the rest.
QString rowStateLine(const MachineStatus& status);
// What the settings say of a changed host key under the state line; `home` is this computer's home folder.
QString hostKeyChanged(const QString& name, const HostKeyChange& change, const std::optional<QString>& home);
// The key the computer showed, its type and fingerprint.
QString shownHostKey(const HostKeyChange& change);
ForgetHostKeyDialog forgetHostKeyDialog(const QString& name, const HostKeyChange& change,
                                        const std::optional<QString>& home);
// Why the program's folder on the computer outlives the computer's removal.
QString folderStaysBecause(const QString& name, const MachineState& state);
QString agentNotFound(ProviderID provider, const QString& name);
QString listedButNotStarted(const QString& name);
QString cantResumeYet(const QString& name);
QString welcomeSentence();
// None when the computer's tmux holds sessions.
std::optional<QString> notKeptRunning(const QString& name, const RemoteTmuxSupport& tmux);

// A checklist item's title.
QString title(MachineCheck::Item item);
// One checklist line. `addedAs` names an already added computer, when it can.
std::pair<Verdict, QString> line(const MachineCheck& check, const QString& name,
                                 const std::function<std::optional<QString>(const MachineID&)>& addedAs,
                                 const std::optional<QString>& home);
std::pair<Verdict, QString> tmux(const RemoteTmuxSupport& support, const QString& name);
std::pair<Verdict, QString> files(const RemoteFileSupport& support);
// The awk line; `name` names the computer in what to do.
std::pair<Verdict, QString> awk(const RemoteAwkSupport& support, const QString& name, const std::optional<QString>& home);
// What the person does for an awk there that cannot be used.
QString awkRemedy(const QString& name);
// What a tmux older than 3.4 loses, as one sentence; empty with no loss.
QString lossesSentence(const QList<RemoteTmuxSupport::TmuxLoss>& losses);

// The readable name of a computer icon; an unknown symbol name is its own name.
QString iconName(const QString& symbol);
// The path, after the computer's name and ": " when one is given.
QString folder(const QString& path, const std::optional<QString>& name);
// A byte count in powers of 1000, the numbers as the locale writes them.
QString size(qint64 bytes);
// What the copy of the computer's transcripts takes here; with nothing copied, that there is none.
QString mirrorSentence(const QString& name, qint64 bytes);
// The programs busy in terminals on the computer, which its removal ends.
QString busyTerminals(const QStringList& programs, const QString& name);
QString unsavedFilesClose(qint64 count, const QString& name);
// `sessionName` gives a session's display name, when it has one.
RemovalDialog removalDialog(const QString& name, const MachineRemoval& removal,
                            const std::function<std::optional<QString>(const SessionKey&)>& sessionName);

} // namespace MachineWording

} // namespace corvane
