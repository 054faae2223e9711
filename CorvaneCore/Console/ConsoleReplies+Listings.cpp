// The console's answers to listing commands, to the place-finding tool, and its help.

#include "CorvaneCore/Console/ConsoleReplies.h"

#include <QStringBuilder>

namespace corvane::ConsoleReplies {

namespace {

QString inQuotes(QStringView words) {
    return u'"' % words.toString() % u'"';
}

} // namespace

QString list(const QList<ConsoleRow>& rows, int numberedFrom, bool hasMore) {
    if (rows.isEmpty())
        return QStringLiteral(R"(Nothing is running, and nothing is recent. "new" starts a session.)");
    return page(std::nullopt, rows, numberedFrom, hasMore, Footer::sessions());
}

QString listIn(QStringView place, const QList<ConsoleRow>& rows, int numberedFrom, bool hasMore) {
    if (rows.isEmpty()) return place % u" has no sessions yet. \"new " % place % u"\" starts one there.";
    return page(place.toString(), rows, numberedFrom, hasMore, Footer::sessions());
}

QString search(QStringView words, const QList<ConsoleRow>& rows, int numberedFrom, bool hasMore) {
    if (rows.isEmpty()) return u"No session matches " % inQuotes(words) % u". \"list\" shows what is recent.";
    return page(u"Sessions matching " % inQuotes(words) % u':', rows, numberedFrom, hasMore,
                Footer::sessions());
}

QString newList(const QList<ConsoleRow>& rows, int numberedFrom, bool hasMore, QStringView parentFolder,
                bool withPrompt) {
    if (rows.isEmpty())
        return u"There's nowhere to start yet. \"new folder\" and a name makes a folder in " % parentFolder %
               u" and starts there.";
    return page(std::nullopt, rows, numberedFrom, hasMore,
                Footer::startPlaces(parentFolder.toString(), withPrompt));
}

QString places(QStringView matching, bool isNear, const QList<ConsoleRow>& rows, int numberedFrom,
               bool hasMore, const Footer& footer) {
    const QString title = isNear
                              ? QString(u"Nothing is called " % inQuotes(matching) % u". These come close:")
                              : QString(u"Several are called " % inQuotes(matching) % u':');
    return page(title, rows, numberedFrom, hasMore, footer);
}

QString found(QStringView words, const QList<ConsoleRow>& rows, int numberedFrom, bool hasMore,
              QStringView parentFolder) {
    return page(u"Places matching " % inQuotes(words) % u':', rows, numberedFrom, hasMore,
                Footer::startPlaces(parentFolder.toString(), false));
}

QString nothingCalled(QStringView words, const Footer& footer) {
    const QStringView next = footer.kind == Footer::Kind::startPlaces
                                 ? u"\"new\" lists where a session can start."
                                 : u"\"list\" shows what is recent.";
    return u"No project or folder is called " % inQuotes(words) % u". " % next;
}

QString foundNothing(QStringView words, QStringView parentFolder) {
    return u"No project, and no folder Claude Code has been used in, has " % inQuotes(words) %
           u" in its name. A folder Claude Code has never been used in isn't known to Corvane. "
           u"propose_new_folder makes a new folder in " %
           parentFolder % u'.';
}

QString foundFolder(QStringView path, QStringView lastUsed) {
    return literalPath(path) % u", last used " % lastUsed;
}

QString foundProject(QStringView startsIn, QStringView path) {
    return u"project, starts in " % startsIn % u" (" % literalPath(path) % u')';
}

QString listingIsOld(QStringView listing) {
    return u"That list is old. Here it is again:\n" % listing;
}

QString noSuchNumber(int number, qsizetype shown) {
    if (shown <= 0)
        return QStringLiteral(R"(The last list had nothing in it. "list" shows what is there now.)");
    return QStringLiteral("There's no %1 in the last list, which went up to %2.").arg(number).arg(shown);
}

QString notAPlace(int number) {
    return QStringLiteral(
               R"(Number %1 of the last list is a session, not a place to start. "new" lists where a )"
               R"(session can start.)")
        .arg(number);
}

QString help(QStringView parentFolder) {
    const QStringList lines{
        QStringLiteral("Write to Corvane:"),
        QStringLiteral("list \u2014 what is running, then what is recent"),
        QStringLiteral("list acme \u2014 the sessions of a project or a folder"),
        QStringLiteral("3 \u2014 resume number 3 of the last list"),
        QStringLiteral("resume login redirect \u2014 resume the one session that matches"),
        QStringLiteral("new \u2014 where a session can start"),
        QStringLiteral("new acme: fix the login \u2014 start a session there, with a first prompt"),
        u"new folder invoice-tool \u2014 make a folder in " % parentFolder % u" and start there",
        QStringLiteral("more \u2014 the next ten of the last list"),
        QStringLiteral("search login \u2014 search your sessions"),
        QStringLiteral(R"(Or ask in your own words, such as "start a session in the project called acme".)"),
    };
    return lines.join(u'\n');
}

} // namespace corvane::ConsoleReplies
