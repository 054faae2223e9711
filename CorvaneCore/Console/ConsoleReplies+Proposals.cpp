// The console's proposal lines, the tool results about them, and the answers to yes and no.

#include "CorvaneCore/Console/ConsoleReplies.h"

#include <QStringBuilder>

namespace corvane::ConsoleReplies {

namespace {

QString withFirstPrompt(const QString& line, const std::optional<QString>& prompt) {
    if (!prompt) return line % u'.';
    return line % u", with this first prompt:\n" % quoted(*prompt);
}

constexpr QStringView heldTail =
    u"Nothing happens until the person replies yes, and only once your reply, with these "
    u"words in it, has ended. End your reply with these words, copied exactly:\n";

} // namespace

QString proposeResume(QStringView title, QStringView folder) {
    return u"Reply yes to resume " % titled(title) % u" (" % folder % u").";
}

QString proposeStart(QStringView place, QStringView path, const std::optional<QString>& prompt) {
    return withFirstPrompt(u"Reply yes to start a session " % place % u" (" % literalPath(path) % u')',
                           prompt);
}

QString proposeNewFolder(QStringView name, QStringView parent, const std::optional<QString>& prompt) {
    return withFirstPrompt(
        u"Reply yes to make the folder " % name % u" in " % parent % u" and start a session there", prompt);
}

QString held(QStringView line, bool replacing) {
    const QStringView lead =
        replacing ? u"Held, in place of what was held before: end your reply with this line, not that one. "
                  : u"Held. ";
    return lead % heldTail % line;
}

QString proposeRunning(QStringView text) {
    return u"Nothing was held: that session is already running. Tell the person: " % text;
}

QString toolRefused(QStringView reason) {
    return u"That call couldn't be read: " % reason;
}

QString notYetShown(QStringView line) {
    return u"Nothing has been done yet. Here is what yes will do:\n" % line;
}

QString listAgain(QStringView listing) {
    return u"Nothing has been done yet. Here is the list a number goes by:\n" % listing;
}

} // namespace corvane::ConsoleReplies
