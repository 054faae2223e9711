/*
 * Cuts, joins, compares and prints paths as plain strings, so an answer says nothing about whether
 * an entry exists. The functions that take a path apart or join one trim it first, which makes
 * "/a/b/" and "/a/b" give the same answer. quoted and literal share one escaping loop, and a flag
 * makes it stricter for literal.
 */
#include "CorvaneCore/ProjectFiles/FilePathText.h"

#include <QList>

namespace corvane::FilePathText {

QString trimmed(const QString& path) {
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/')
        --end;
    return path.left(end);
}

QString joined(const QString& folder, const QString& name) {
    const QString base = trimmed(folder);
    // After trimming, the root is the only base that still ends in "/", and adding another would
    // give "//x".
    if (base == u"/" || base.isEmpty()) return u'/' + name;
    return base + u'/' + name;
}

QString parent(const QString& path) {
    const QString text = trimmed(path);
    const qsizetype slash = text.lastIndexOf(u'/');
    if (slash < 0) return QStringLiteral(".");
    if (slash == 0) return QStringLiteral("/");
    return text.left(slash);
}

QString name(const QString& path) {
    const QString text = trimmed(path);
    return text.mid(text.lastIndexOf(u'/') + 1);
}

std::optional<QString> relative(const QString& path, const QString& base) {
    const QString p = trimmed(path);
    const QString b = trimmed(base);
    if (p == b) return QString();
    // The closing slash keeps "/a/bc" from counting as below "/a/b"; for "/a/b/c" the five
    // characters of "/a/b/" are cut and "c" is left.
    const QString prefix = b == u"/" ? b : b + u'/';
    if (!p.startsWith(prefix)) return std::nullopt;
    return p.mid(prefix.size());
}

bool isPlainName(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u"..") return false;
    return !name.contains(u'/') && !name.contains(QChar(0));
}

namespace {

QString quotedText(const QString& text, bool whole) {
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    // Going by code points keeps a surrogate pair together, so it is tested and escaped as one
    // character.
    for (const char32_t c : text.toUcs4()) {
        switch (c) {
        case U'"':
            out += u"\\\"";
            break;
        case U'\\':
            out += u"\\\\";
            break;
        case U'\n':
            out += u"\\n";
            break;
        case U'\r':
            out += u"\\r";
            break;
        case U'\t':
            out += u"\\t";
            break;
        case U'\0':
            out += u"\\0";
            break;
        case U'\'':
            out += whole ? QStringView(u"\\'") : QStringView(u"'");
            break;
        default:
            if (c < 0x20 || (c >= 0x7f && c < 0xa0) || (whole && !QChar::isPrint(c)))
                out += QStringLiteral("\\u{%1}").arg(uint(c), 0, 16);
            else
                out += QString::fromUcs4(&c, 1);
        }
    }
    out += u'"';
    return out;
}

} // namespace

QString quoted(const QString& text) { return quotedText(text, false); }

QString literal(const QString& text) { return quotedText(text, true); }

} // namespace corvane::FilePathText
