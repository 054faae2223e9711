#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/RemoteFiles/RemoteFileScripts.h"

namespace corvane::RemoteFileScripts {

namespace {

using RemoteQuoting::singleQuoted;

QString trimmedOnce(QString text) {
    if (text.size() > 1 && text.endsWith(u'/')) text.chop(1);
    return text;
}

const QString lowerCasing = QStringLiteral(" | tr '[:upper:]' '[:lower:]')");

} // namespace

QString patternLiteral(const QString& text, bool foldingCase) {
    if (!foldingCase) return singleQuoted(text);
    QString pattern;
    QString pending;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool letter = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
        if (!letter) {
            pending += c;
            continue;
        }
        if (!pending.isEmpty()) pattern += singleQuoted(std::exchange(pending, QString()));
        pattern += u'[' + c.toLower() + c.toUpper() + u']';
    }
    if (!pending.isEmpty()) pattern += singleQuoted(pending);
    return pattern;
}

QString protectedPatterns(const QStringList& roots, bool foldingCase) {
    QStringList alternatives;
    for (const QString& root : roots) {
        if (!root.startsWith(u'/')) continue;
        if (root == u"/") {
            alternatives << QStringLiteral("/*");
            continue;
        }
        const QString literal = patternLiteral(FilePathText::trimmed(root), foldingCase);
        alternatives << literal << literal + QStringLiteral("/*");
    }
    if (alternatives.isEmpty()) return QStringLiteral("'\nnothing protected'");
    return alternatives.join(u'|');
}

QString entryChecks(const QString& path, const QStringList& protectedRoots, const RemoteFileDialect& dialect) {
    QStringList held;
    for (const QString& root : protectedRoots)
        if (root.startsWith(u'/')) held << root;
    for (const auto& extra : {dialect.home, dialect.corvaneFolder})
        if (extra && extra->startsWith(u'/')) held << *extra;

    const QString trimmedPath = FilePathText::trimmed(path);
    const qsizetype slash = trimmedPath.lastIndexOf(u'/');
    const QString parent = slash <= 0 ? QStringLiteral("/") : trimmedPath.left(slash);
    const QString name = trimmedPath.mid(slash + 1);
    const bool folding = !dialect.isCaseSensitive;

    // A folder cd can enter is resolved by "cd -P" in the shell itself, where the resolver starts a process
    // or two; the shell then goes back to where it was. Anything else is left to the resolver.
    const QString quotedParent = singleQuoted(parent);
    QString lines = QStringLiteral("if [ -d ") + quotedParent + QStringLiteral(" ] && cd -P -- ") + quotedParent +
                    QStringLiteral(" 2>/dev/null; then\n  vq_r=$PWD; cd -- \"$OLDPWD\" 2>/dev/null\nelse\n  vq_resolve ") +
                    quotedParent + QStringLiteral(" || { printf 'denied\\t\\n'; exit 0; }\nfi\n");
    lines += QStringLiteral("vq_f=${vq_r%/}/") + singleQuoted(name) + u'\n';
    lines += QStringLiteral("case $vq_f in */../*|*/./*) printf 'denied\\t\\n'; exit 0 ;; esac\n");
    lines += QStringLiteral("case $vq_f in ") + protectedPatterns(protectedRoots, folding) +
             QStringLiteral(") printf 'protected\\n'; exit 0 ;; esac\n");
    lines += folding ? QStringLiteral("vq_h=$(printf '%s' \"$vq_f\"") + lowerCasing + u'\n'
                     : QStringLiteral("vq_h=$vq_f\n");
    lines += QStringLiteral("vq_held() {\n");
    // A folder's real path can be at or under the entry only when the entry is a folder itself, not a link:
    // so for any other entry a held folder needs no resolving (one tool less each), unless its path as
    // written already lies under the entry. Folded names may meet other entries; they are always resolved.
    if (!folding)
        lines += QStringLiteral("  case ${1%/}/ in \"$vq_h\"/*) ;; *) if [ -d \"$1\" ] && "
                                "{ [ ! -d \"$vq_f\" ] || [ -h \"$vq_f\" ]; }; then return 1; fi ;; esac\n");
    lines += QStringLiteral("  if vq_resolve \"$1\"; then vq_x=${vq_r%/}; else vq_x=${1%/}; fi\n");
    lines += folding ? QStringLiteral("  vq_x=$(printf '%s' \"$vq_x\"") + lowerCasing + u'\n' : QStringLiteral("  :\n");
    lines += QStringLiteral("  case $vq_x/ in \"$vq_h\"/*) return 0 ;; esac\n"
                            "  return 1\n"
                            "}\n");
    for (const QString& h : held)
        lines += QStringLiteral("vq_held ") + singleQuoted(h) + QStringLiteral(" && { printf 'protected\\n'; exit 0; }\n");
    lines += u'\n';
    return lines;
}

bool isHomeOrAbove(const QString& path, const std::optional<QString>& home) {
    if (!home || home->isEmpty()) return false;
    const QString h = trimmedOnce(*home);
    const QString p = trimmedOnce(path);
    if (h == p) return true;
    return h.startsWith(p == u"/" ? p : p + u'/');
}

} // namespace corvane::RemoteFileScripts
