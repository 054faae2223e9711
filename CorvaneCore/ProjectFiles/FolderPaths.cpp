// Whether a typed text is a folder path, and its pieces.
#include "CorvaneCore/ProjectFiles/FolderPaths.h"

namespace corvane::FolderPaths {

std::optional<Typed> parse(const QString& text) {
    const QString trimmed = text.trimmed();
    Typed typed;
    QString rest;
    if (trimmed == u"~") {
        typed.start.kind = Typed::Start::Kind::home;
        return typed;
    }
    if (trimmed.startsWith(u"~/")) {
        typed.start.kind = Typed::Start::Kind::home;
        rest = trimmed.mid(2);
    } else if (trimmed.startsWith(u'/')) {
        typed.start.kind = Typed::Start::Kind::root;
        rest = trimmed.mid(1);
    } else if (const qsizetype slash = trimmed.indexOf(u'/'); slash > 0 && !trimmed.startsWith(u'~')) {
        // A relative path needs a name before its first slash: "src/lib/co" starts at "src" and
        // leaves "lib/co", while "src" alone and "~name/x" end in nullopt.
        const QString head = trimmed.first(slash);
        if (head == u"." || head == u"..") return std::nullopt;
        typed.start = Typed::Start{.kind = Typed::Start::Kind::named, .name = head};
        rest = trimmed.mid(slash + 1);
    } else {
        return std::nullopt;
    }
    QStringList pieces = rest.split(u'/');
    // split keeps empty pieces and gives one even for an empty rest, so takeLast has something to
    // take. For "~/a//./b" the last piece is "b" and the middle is just "a"; a ".." stays in as a
    // name.
    typed.last = pieces.takeLast();
    if (typed.last == u".") typed.last.clear();
    for (const QString& piece : pieces)
        if (!piece.isEmpty() && piece != u".") typed.middle.append(piece);
    return typed;
}

} // namespace corvane::FolderPaths
