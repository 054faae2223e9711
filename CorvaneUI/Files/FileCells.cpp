/*
 * Supplies what a file row shows: the sentence of a notice, the destination of a symbolic link and
 * a 16-pixel icon. For an icon, a node is reduced to a folder mark or a file extension, that key
 * is looked up in a shared cache, and on a miss the desktop theme is asked before a shape is drawn
 * by hand. Links take the icon so found, paint an emblem over it and store the result in the same
 * cache under a key of its own.
 */
#include "CorvaneUI/Files/FileCells.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>

#include <sys/stat.h>

namespace corvane {

QString FileNoticeText::text(const FileNotice& notice, const std::optional<MachineBadge>& badge,
                             const std::optional<MachineState>& state, const QLocale& locale) {
    // The notice holds its folder weakly, so the folder may be gone by now. A badge's name wins
    // without it; with neither badge nor folder the wording falls to "another computer".
    const std::shared_ptr<FileNode> folder = notice.folder.lock();
    const QString name = badge                       ? badge->name
                         : folder && !folder->machine ? QStringLiteral("this computer")
                                                      : QStringLiteral("another computer");
    using Case = FileNotice::Kind::Case;
    switch (notice.kind.kind) {
    case Case::cantBeRead:
        return QStringLiteral("Can't be read: ") + MachineWording::refusal(notice.kind.text) +
               QStringLiteral(" on ") + name + u'.';
    case Case::namesCantBeShown: {
        // Named as `ls -b` writes them, so that the person can find each in a terminal.
        QString text = MachineWording::namesCantBeShown(notice.kind.count, locale);
        if (notice.kind.names.isEmpty()) return text;
        text += QStringLiteral(": ") + notice.kind.names.join(QStringLiteral(", "));
        // The count may exceed the names passed along: a count of 5 with 3 names ends in "and 2
        // more", while a count of 3 with 3 names gets no tail.
        if (const qint64 more = notice.kind.count - notice.kind.names.size(); more > 0)
            text += QStringLiteral(" and ") + locale.toString(more) + QStringLiteral(" more");
        return text;
    }
    case Case::listingNotice:
        return notice.kind.text;
    case Case::unreadWhileAway:
        // The state is consulted only when there is a badge; without one the clause is built from
        // the name alone.
        return QStringLiteral("Can't be read while ") +
               MachineWording::notConnectedClause(name,
                                                  badge ? MachineWording::unanswered(state) : std::nullopt) +
               u'.';
    case Case::tooManyTerminals:
        return name + QStringLiteral(" has too many open terminals for its files to be read; close one.");
    }
    return {};
}

std::optional<QString> SymbolicLink::target(const QString& entry, const std::optional<QString>& root,
                                            const QString& home) {
    const QString standardized = FilePaths::standardized(entry);
    struct stat status;
    // lstat looks at the link itself, where stat would follow it and report the target's type. An
    // entry that can't be examined gives none, just as a plain file does.
    if (::lstat(QFile::encodeName(standardized).constData(), &status) != 0 || !S_ISLNK(status.st_mode))
        return std::nullopt;
    const QString resolved = FilePaths::resolved(standardized);
    if (root) {
        // The resolved path has its links followed, so a root reached through a link matches only
        // in its canonical form. With root /home/a/p leading to /data/p, a target /data/p/src/x
        // becomes "src/x".
        for (const QString& base : {FilePaths::canonicalDirectory(*root), *root}) {
            // The added slash keeps /data/p2/x from counting as inside /data/p. A link to the root
            // itself doesn't match either and goes on to the home or full form.
            const QString prefix = FilePaths::key(base) + u'/';
            if (resolved.startsWith(prefix)) return resolved.mid(prefix.size());
        }
    }
    const QString homeKey = FilePaths::key(FilePaths::canonicalDirectory(home));
    if (resolved == homeKey) return QStringLiteral("~");
    // The cut leaves the slash in place: with home /home/a, the path /home/a/notes/x becomes
    // "~/notes/x".
    if (resolved.startsWith(homeKey + u'/')) return u'~' + resolved.mid(homeKey.size());
    return resolved;
}

QString SymbolicLink::help(const QString& name, const QString& target) {
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D is a link to ") + target +
           QStringLiteral(". Edits are saved to ") + target + u'.';
}

namespace {

// Keys are "/folder", a lowercase extension (empty for a file without one), or "link:" followed by
// either. Nothing here removes an entry, so an icon stays as it was first made, and there is no
// lock, so calls must stay on one thread.
QHash<QString, QIcon>& cache() {
    static QHash<QString, QIcon> icons;
    return icons;
}

// A page with a folded corner: the file of a machine without an icon theme.
void paintPage(QPainter& painter, const QRectF& box, const QColor& color) {
    const qreal w = box.width();
    const qreal h = box.height();
    const QPointF o = box.topLeft();
    // The corners are fractions of the box: at 16 by 16 the page runs from 3.2 to 13.12 across and
    // from 1.28 to 14.72 down.
    QPolygonF page{{o.x() + w * 0.2, o.y() + h * 0.08},
                   {o.x() + w * 0.6, o.y() + h * 0.08},
                   {o.x() + w * 0.82, o.y() + h * 0.3},
                   {o.x() + w * 0.82, o.y() + h * 0.92},
                   {o.x() + w * 0.2, o.y() + h * 0.92}};
    painter.setPen(QPen(color, 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(page);
    painter.drawPolyline(QPolygonF{{o.x() + w * 0.6, o.y() + h * 0.08},
                                   {o.x() + w * 0.6, o.y() + h * 0.3},
                                   {o.x() + w * 0.82, o.y() + h * 0.3}});
}

QPixmap drawn(bool isDirectory) {
    QPixmap pixmap(16, 16);
    // A new pixmap's contents are undefined until filled, so without this the area around the
    // shape could show garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color(0x6e, 0x6e, 0x73);
    if (isDirectory)
        SymbolIcons::paintDrawn(painter, QRectF(0, 0, 16, 16), QStringLiteral("folder"), color);
    else
        paintPage(painter, QRectF(0, 0, 16, 16), color);
    return pixmap;
}

QIcon linked(const QIcon& base, const QString& key) {
    const QString linkKey = QStringLiteral("link:") + key;
    if (const auto found = cache().constFind(linkKey); found != cache().cend()) return *found;
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    base.paint(&painter, QRect(0, 0, 16, 16));
    // The emblem small in the lower left corner, so that the icon under it still tells a folder from a file.
    const QIcon emblem = QIcon::fromTheme(QStringLiteral("emblem-symbolic-link"));
    if (!emblem.isNull())
        emblem.paint(&painter, QRect(0, 8, 8, 8));
    else
        SymbolIcons::paintDrawn(painter, QRectF(0, 8, 8, 8), QStringLiteral("arrow.up.forward"),
                                QColor(0x1d, 0x1d, 0x1f));
    // Painting must be finished before the icon takes the pixmap.
    painter.end();
    QIcon made(pixmap);
    cache().insert(linkKey, made);
    return made;
}

} // namespace

// Outside a desktop that names its theme, Qt looks in hicolor alone, which holds no icons of file types:
// the desktop's common theme is the fallback then, as the file managers there fall back to it.
static void lookInACommonTheme() {
    const QString theme = QIcon::themeName();
    // A named theme or a fallback already set is left alone. Once set below, the fallback also
    // ends later calls here, which come with each cache miss.
    if (!(theme.isEmpty() || theme == u"hicolor") || !QIcon::fallbackThemeName().isEmpty()) return;
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

QIcon FileIcons::icon(bool isDirectory, const QString& pathExtension) {
    // Lowercasing lets "PNG" and "png" share one icon. A file name can't hold a slash, so no
    // extension taken from one equals the folder key.
    const QString key = isDirectory ? QStringLiteral("/folder") : pathExtension.toLower();
    if (const auto found = cache().constFind(key); found != cache().cend()) return *found;
    lookInACommonTheme();
    QIcon themed;
    if (isDirectory) {
        themed = QIcon::fromTheme(QStringLiteral("folder"));
    } else {
        // MatchExtension judges by the name alone, so the made-up file "x.png" need not exist.
        const QMimeType type =
            QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + key, QMimeDatabase::MatchExtension);
        themed = QIcon::fromTheme(type.iconName());
        // The specific icon is tried first, then the broader one of its family, and only then the
        // drawn page.
        if (themed.isNull()) themed = QIcon::fromTheme(type.genericIconName());
    }
    QIcon made = themed.isNull() ? QIcon(drawn(isDirectory)) : QIcon(themed.pixmap(16, 16));
    cache().insert(key, made);
    return made;
}

QIcon FileIcons::icon(const FileNode& node) {
    const QString name = node.name();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot in first place starts a hidden name, not an extension: ".bashrc" gives none,
    // "a.tar.gz" gives "gz".
    const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
    const QIcon base = icon(node.isDirectory(), extension);
    if (!node.entry.isSymbolicLink) return base;
    // This must be the key the base icon was cached under, or one linked icon would stand for
    // different bases. A linked folder named "x.d" therefore uses the folder key, not "d".
    return linked(base, node.isDirectory() ? QStringLiteral("/folder") : extension.toLower());
}

// A linked kind counts beside its plain one: showing only a link to a PNG file adds two.
int FileIcons::cachedCount() {
    return static_cast<int>(cache().size());
}

} // namespace corvane
