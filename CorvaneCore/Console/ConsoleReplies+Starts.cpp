// The console's answers about resuming a session, starting one, and making a folder for it.

#include "CorvaneCore/Console/ConsoleReplies.h"

#include <QStringBuilder>

namespace corvane::ConsoleReplies {

// The apostrophes here are fixed, whereas `titled` leaves them out around a code span. The name
// goes in as passed.
QString alreadyRunning(QStringView name) {
    return u"Already running. It's '" % name % u"' in your Code list.";
}

QString resuming(QStringView name) {
    return u"Starting. It should be back in your Code list in a moment, as '" % name % u"'.";
}

// Only the title is made literal here; the folder and the name go in as passed, so callers make
// them safe first. Title Fix, folder ~/app and name app give "Resumed 'Fix' (~/app). It's back in
// your Code list as 'app'."
QString resumed(QStringView title, QStringView folder, QStringView name) {
    return u"Resumed " % titled(title) % u" (" % folder % u"). It's back in your Code list as '" % name %
           u"'.";
}

QString resumedUnderItsName(QStringView title, QStringView folder) {
    return u"Resumed " % titled(title) % u" (" % folder %
           u"). It's back in your Code list under the name it already had.";
}

QString resumedInNewEntry(QStringView title, QStringView folder) {
    return u"Resumed " % titled(title) % u" (" % folder % u"). It's in your Code list now.";
}

QString runningOutsideCorvane(QStringView title) {
    return titled(title) % u" is running in a terminal Corvane didn't start. Continue it there, or from its "
                           u"own entry in your Code "
                           u"list.";
}

// The text before the reason closes its own sentence, and `sentence` closes the reason, so no full
// stop is added after it.
QString cannotResume(QStringView title, QStringView reason) {
    return titled(title) % u" can't be resumed. " % sentence(reason);
}

QString folderGone(QStringView title) {
    return u"The folder of " % titled(title) %
           u" is gone. Locate Folder\u2026 or Resume in Another Folder\u2026 is at the computer.";
}

QString notAnswering(QStringView machine) {
    return machine % u" isn't answering.";
}

QString resumeFailed(QStringView title, QStringView reason) {
    return u"Couldn't resume " % titled(title) % u". " % sentence(reason);
}

QString started(QStringView place, std::optional<PromptFate> prompt) {
    // Each tail brings its own full stop, and the final line adds none. Without a prompt the bare
    // full stop remains. The view points at string literals, which outlive the switch.
    QStringView tail = u".";
    if (prompt) {
        // There is no default case, so a new `PromptFate` needs its own case here, or its reply
        // would read as if no prompt had been given.
        switch (*prompt) {
        case PromptFate::sent:
            tail = u", working on your prompt.";
            break;
        case PromptFate::waiting:
            tail = u", and your prompt goes in as soon as it's ready.";
            break;
        case PromptFate::failed:
            tail = u", but your prompt couldn't be typed into it. Write it there.";
            break;
        }
    }
    // The place already carries its "in". For "in ~/app" and a sent prompt this gives "Started in
    // ~/app. It's in your Code list now, working on your prompt."
    return u"Started " % place % u". It's in your Code list now" % tail;
}

QString starting(QStringView place, bool hasPrompt, bool screenUnseen) {
    QString text = u"Starting " % place % u". It should be in your Code list in a moment";
    // Both endings close the sentence, which lets the screen note follow as a sentence of its own,
    // beginning with a space.
    text += hasPrompt ? u", and your prompt goes in once it's up." : u".";
    if (screenUnseen)
        text +=
            u" Its screen can't be read from here, so if Claude Code asks something first, it waits at the "
            u"computer.";
    return text;
}

QString couldNotStop(QStringView in) {
    return u"The launch in " % in % u" couldn't be stopped from here, so it's still waiting at the computer.";
}

// The ten minutes are fixed words, not an argument, so they have to be kept in step with the wait
// that leads here.
QString notUpInTime(QStringView in) {
    return u"The session starting in " % in % u" wasn't up after ten minutes, so it was stopped.";
}

QString endedAtStart(QStringView in) {
    return u"The session in " % in % u" ended as soon as it started. Its tab at the computer says why.";
}

QString startFailed(QStringView in, QStringView reason) {
    return u"Couldn't start a session in " % in % u". " % sentence(reason);
}

// The project is named twice and opens the reply, so it goes in exactly as passed, with no capital
// added.
QString projectHasNoFolders(QStringView project) {
    return project % u" has no folders yet. Start with \"new\" and a folder's name, and add it to " %
           project % u" at the computer.";
}

QString folderMissing(QStringView folder) {
    return folder % u" isn't there any more, so nothing was started.";
}

QString folderDidNotAnswer(QStringView folder) {
    return folder % u" didn't answer, so nothing was started.";
}

QString machineNotConnected(QStringView machine) {
    return machine % u" isn't connected, so nothing was started there.";
}

QString madeFolder(QStringView name, QStringView parent) {
    return u"Made " % name % u" in " % parent % u'.';
}

// The name also stands inside the suggested command, so any quoting the caller gave it shows there
// too. Name app and parent ~/code give: app already exists in ~/code. Use "new app".
QString folderExists(QStringView name, QStringView parent) {
    return name % u" already exists in " % parent % u". Use \"new " % name % u"\".";
}

// Name and parent go in as passed; only the reason is reworked, to be trimmed and ended as a
// sentence.
QString folderNotMade(QStringView name, QStringView parent, QStringView reason) {
    return u"Couldn't make " % name % u" in " % parent % u". " % sentence(reason);
}

} // namespace corvane::ConsoleReplies
