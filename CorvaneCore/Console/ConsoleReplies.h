#pragma once

// Every text the console answers with. Replies are Markdown: lines joined by one line feed, none after
// the last; what the system did not write itself goes through `literal` or `literalPath` first, and
// reasons from elsewhere end through `sentence`. All pure functions of their arguments.

#include "CorvaneCore/Console/ConsoleCommand.h"
#include "CorvaneCore/Console/ConsoleRow.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <variant>

namespace corvane::ConsoleReplies {

// ---- Layout

// The closing line of a page.
struct Footer {
    enum class Kind { sessions, startPlaces, listPlaces };
    Kind kind = Kind::sessions;
    // startPlaces: where "new folder" makes folders, as shown; whether "new" came with a prompt.
    QString parentFolder;
    bool withPrompt = false;

    static Footer sessions() { return {}; }
    static Footer listPlaces() { return {Kind::listPlaces, {}, false}; }
    static Footer startPlaces(QString parentFolder, bool withPrompt) {
        return {Kind::startPlaces, std::move(parentFolder), withPrompt};
    }

    QString text(bool hasMore) const;
    bool operator==(const Footer&) const = default;
};

// The characters that make `literal` quote a text.
inline constexpr QStringView markdownMarks = u"\\`*_~[]<>|&";

// The optional title, the rows numbered from `numberedFrom` under their section headings, and the
// footer.
QString page(const std::optional<QString>& title, const QList<ConsoleRow>& rows, int numberedFrom,
             bool hasMore, const Footer& footer);
// The text unchanged, or as a code span when Markdown would read something into it.
QString literal(QStringView text);
// As `literal`, except that a leading "~" alone does not make a path quoted.
QString literalPath(QStringView path);
// Each line after "> ", made literal.
QString quoted(QStringView text);
// A title after `literal`, between apostrophes unless it is a code span.
QString titled(QStringView title);
// The path with the home folder shown as "~".
QString displayPath(QStringView path, QStringView home);
// A space between the two, or a line break when the second has one.
QString joined(QStringView first, QStringView second);
// Trimmed, and ending in a full stop unless it ends in ".", "?", "!" or "…".
QString sentence(QStringView reason);
// "in {folder}", or "in {project}, in {folder}"; both already literal.
QString place(QStringView folder, const std::optional<QString>& project);

// ---- Listings and help

QString list(const QList<ConsoleRow>& rows, int numberedFrom, bool hasMore);
QString listIn(QStringView place, const QList<ConsoleRow>& rows, int numberedFrom, bool hasMore);
QString search(QStringView words, const QList<ConsoleRow>& rows, int numberedFrom, bool hasMore);
QString newList(const QList<ConsoleRow>& rows, int numberedFrom, bool hasMore, QStringView parentFolder,
                bool withPrompt);
QString places(QStringView matching, bool isNear, const QList<ConsoleRow>& rows, int numberedFrom,
               bool hasMore, const Footer& footer);
QString found(QStringView words, const QList<ConsoleRow>& rows, int numberedFrom, bool hasMore,
              QStringView parentFolder);
QString nothingCalled(QStringView words, const Footer& footer);
QString foundNothing(QStringView words, QStringView parentFolder);
QString foundFolder(QStringView path, QStringView lastUsed);
QString foundProject(QStringView startsIn, QStringView path);
inline constexpr QStringView foundProjectWithoutFolders = u"project, with no folders yet";
QString listingIsOld(QStringView listing);
QString noSuchNumber(int number, qsizetype shown);
inline constexpr QStringView nothingMore = u"That's all of the last list.";
QString notAPlace(int number);
inline constexpr QStringView nothingToCancel = u"Nothing is waiting to be cancelled.";
QString help(QStringView parentFolder);

// ---- Proposals

QString proposeResume(QStringView title, QStringView folder);
QString proposeStart(QStringView place, QStringView path, const std::optional<QString>& prompt);
QString proposeNewFolder(QStringView name, QStringView parent, const std::optional<QString>& prompt);
QString held(QStringView line, bool replacing);
QString proposeRunning(QStringView text);
inline constexpr QStringView heldBackForQuestion = u"Nothing was held: a session the person started is "
                                                   u"waiting on a question, and their next message goes to "
                                                   u"it. Tell them to reply to it, or \"cancel\".";
inline constexpr QStringView promptOnlyForNew =
    u"A first prompt goes only into a new session. A session is resumed as it was: propose it without a "
    u"prompt, "
    u"and the person writes to it in its own entry once it is back.";
inline constexpr QStringView promptNotTheirs = u"A first prompt has to be the person's own words, as they "
                                               u"wrote them: pass the part of their message that "
                                               u"is the prompt, unchanged, or no prompt.";
inline constexpr QStringView noListToPick =
    u"There's no list to pick from. Call list_sessions, search_sessions or find_places first.";
inline constexpr QStringView listToPickIsOld =
    u"That list is too old to pick from. Call the tool that made it again.";
QString toolRefused(QStringView reason);
inline constexpr QStringView noToolsNow =
    u"Corvane answered this message itself. Copy its answer exactly, and call no tool.";
QString notYetShown(QStringView line);
QString listAgain(QStringView listing);
inline constexpr QStringView proposalDropped = u"OK. Nothing was done.";
inline constexpr QStringView proposalExpired = u"That was asked too long ago, so nothing was done. Ask "
                                               u"again, or write \"list\" to see where things are.";

// ---- Resuming and starting

// What became of the first prompt of a new session.
enum class PromptFate { sent, waiting, failed };

inline constexpr QStringView sessionGone =
    u"That session isn't there any more. \"list\" shows what is there now.";
QString alreadyRunning(QStringView name);
inline constexpr QStringView alreadyRunningUnnamed =
    u"Already running, in your Code list under the name it already had.";
inline constexpr QStringView alreadyRunningNotInCodeList =
    u"Already running, but it isn't in your Code list right now.";
QString resuming(QStringView name);
inline constexpr QStringView resumingUnderItsName =
    u"Starting. It should be back in your Code list in a moment, under the name it already had.";
inline constexpr QStringView resumingInNewEntry = u"Starting. It should be in your Code list in a moment.";
QString resumed(QStringView title, QStringView folder, QStringView name);
QString resumedUnderItsName(QStringView title, QStringView folder);
QString resumedInNewEntry(QStringView title, QStringView folder);
QString runningOutsideCorvane(QStringView title);
QString cannotResume(QStringView title, QStringView reason);
QString folderGone(QStringView title);
QString notAnswering(QStringView machine);
QString resumeFailed(QStringView title, QStringView reason);

QString started(QStringView place, std::optional<PromptFate> prompt);
QString starting(QStringView place, bool hasPrompt, bool screenUnseen);
QString couldNotStop(QStringView in);
QString notUpInTime(QStringView in);
QString endedAtStart(QStringView in);
QString startFailed(QStringView in, QStringView reason);

inline constexpr QStringView projectGone =
    u"That project isn't there any more. \"new\" lists where a session can start.";
QString projectHasNoFolders(QStringView project);
QString folderMissing(QStringView folder);
QString folderDidNotAnswer(QStringView folder);
QString machineNotConnected(QStringView machine);
QString madeFolder(QStringView name, QStringView parent);
QString folderExists(QStringView name, QStringView parent);
QString folderNotMade(QStringView name, QStringView parent, QStringView reason);

// ---- Start-up questions

// A question read from a start-up screen.
struct Question {
    struct Box {
        QString label;
        // On, as the screen shows it.
        bool ticked = false;
        bool operator==(const Box&) const = default;
    };
    // The labels of a single-choice menu.
    struct Choices {
        QStringList labels;
        bool operator==(const Choices&) const = default;
    };
    // Options to switch on or off.
    struct Boxes {
        QList<Box> boxes;
        bool operator==(const Boxes&) const = default;
    };
    using Options = std::variant<Choices, Boxes>;

    // The label of the folder where the session starts, safe for Markdown.
    QString folder;
    // As read from the screen, one or more lines.
    QString words;
    Options options;

    ConsoleQuestionKind kind() const;
    bool operator==(const Question&) const = default;
};

QString question(const Question& question);
QString answerHelp(ConsoleQuestionKind kind);
QString notAChoice(ConsoleQuestionKind kind);
QString answered(QStringView label);
QString enabled(const QStringList& labels);
inline constexpr QStringView rejectedAll = u"Rejected all of them.";
QString cancelled(QStringView in);
QString questionTimedOut(QStringView in);
QString questionAbandoned(QStringView in);
inline constexpr QStringView questionChanged =
    u"The screen changed before the answer was pressed. Here is what it asks now:";
inline constexpr QStringView screenChanged =
    u"The screen changed before the answer was pressed, so nothing more was.";
QString couldNotPress(QStringView reason);
inline constexpr QStringView questionWaits =
    u"A session you started is waiting on this first. Answer it, or reply \"cancel\".";
inline constexpr QStringView questionCameUp =
    u"That wasn't done: a session you started is waiting on this first.";
inline constexpr QStringView nothingToPress = u"Nothing on that screen can be answered from here. Reply "
                                              u"\"cancel\" to stop it, or answer it at the computer.";
// The screen's last rows, each made safe on its own, between a first and a last line.
QString waitingAtTheMac(QStringView in, QStringView screen);

} // namespace corvane::ConsoleReplies
