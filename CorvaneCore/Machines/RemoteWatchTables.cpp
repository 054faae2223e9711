/*
 * Parses the text records of a computer's watch loop into typed tables.
 * RemoteWatchTables::fromItems takes the raw items by section and hands each record to the reader
 * of its type, and those readers rest on a few strict number and word splitters. A record that
 * does not parse gives nothing and is left out of its table, so one bad line does not spoil the
 * rest. The splitters return views into the text they were given, which must outlive them.
 */
#include "CorvaneCore/Machines/RemoteWatchTables.h"

#include "CorvaneModel/Foundation/Hashing.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <limits>

namespace corvane {

namespace watchtables {

// The section's numeric value is the index here, for toRaw and fromRaw alike, so the order of
// these names must follow the enum's.
const std::array<QString, 8>& sectionRaws() {
    static const std::array<QString, 8> raws{QStringLiteral("file"), QStringLiteral("small"), QStringLiteral("pane"),
                                            QStringLiteral("agent"), QStringLiteral("fd"),    QStringLiteral("pid"),
                                            QStringLiteral("dir"),   QStringLiteral("files")};
    return raws;
}

// Digits only, no sign; nothing when empty or beyond 64 bits.
std::optional<quint64> digits(QStringView text) {
    if (text.isEmpty()) return std::nullopt;
    quint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        const quint64 digit = quint64(c.unicode() - u'0');
        // Tested before multiplying, so the value cannot wrap. At 1844674407370955161 a next digit
        // of 5 still fits, giving the largest 64-bit value, while 6 is refused.
        if (value > (std::numeric_limits<quint64>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The text split at every single space, empty pieces kept, into at most `limit` pieces (the last takes the rest).
QList<QStringView> pieces(QStringView text, qsizetype limit) {
    QList<QStringView> result;
    qsizetype from = 0;
    // One place is kept for the rest of the text. With a limit of 5, "41 1 0  my work" gives "41",
    // "1", "0", an empty piece and "my work".
    while (result.size() + 1 < limit) {
        const qsizetype space = text.indexOf(u' ', from);
        if (space < 0) break;
        result.append(text.mid(from, space - from));
        from = space + 1;
    }
    result.append(text.mid(from));
    return result;
}

// Up to N words of the text into `out`; the count, N + 1 when there are more. No allocation, for the stats
// every tick carries by the thousand.
template <size_t N>
size_t fewWords(QStringView text, std::array<QStringView, N>& out) {
    size_t count = 0;
    qsizetype index = 0;
    const qsizetype length = text.size();
    while (index < length) {
        while (index < length && text[index] == u' ') ++index;
        const qsizetype start = index;
        while (index < length && text[index] != u' ') ++index;
        // Only spaces were left, so trailing ones do not count as a word.
        if (index == start) break;
        // One word too many is reported without being stored, so a caller that compares the count
        // with N also refuses longer records.
        if (count == N) return N + 1;
        out[count++] = text.mid(start, index - start);
    }
    return count;
}

} // namespace watchtables

using namespace watchtables;

QString toRaw(RemoteWatchSection section) {
    return sectionRaws()[static_cast<size_t>(section)];
}

template <>
std::optional<RemoteWatchSection> fromRaw<RemoteWatchSection>(const QString& raw) {
    // A name that matches no section gives nothing, not a default.
    for (RemoteWatchSection section : allRemoteWatchSections)
        if (sectionRaws()[static_cast<size_t>(section)] == raw) return section;
    return std::nullopt;
}

namespace RemoteWatchNumbers {

std::optional<qint64> int64(QStringView text) {
    bool negative = false;
    // One leading sign is taken off, plus or minus; a second one fails in digits.
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    const auto magnitude = digits(text);
    if (!magnitude) return std::nullopt;
    // The negative range reaches one further: -9223372036854775808 is accepted, and the same
    // number without its sign is not.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    if (*magnitude > limit) return std::nullopt;
    // The subtraction is done on unsigned values, where it wraps by definition; negating the
    // smallest value as a signed number would overflow.
    return negative ? qint64(0 - *magnitude) : qint64(*magnitude);
}

std::optional<qint32> int32(QStringView text) {
    const auto value = int64(text);
    if (!value || *value < std::numeric_limits<qint32>::min() || *value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(*value);
}

std::optional<quint64> uint64(QStringView text) {
    return digits(text);
}

// Runs of spaces count as one separator and no empty word is returned, unlike pieces, which keeps
// the empty ones.
QList<QStringView> words(QStringView text) {
    QList<QStringView> result;
    qsizetype index = 0;
    const qsizetype length = text.size();
    while (index < length) {
        while (index < length && text[index] == u' ') ++index;
        const qsizetype start = index;
        while (index < length && text[index] != u' ') ++index;
        if (index > start) result.append(text.mid(start, index - start));
    }
    return result;
}

} // namespace RemoteWatchNumbers

using namespace RemoteWatchNumbers;

std::optional<RemoteFileStat> RemoteFileStat::read(QStringView text) {
    std::array<QStringView, 3> parts;
    // Exactly three words, in the order inode, size, modification time; fewer or more refuse the
    // record.
    if (fewWords(text, parts) != 3) return std::nullopt;
    const auto inode = uint64(parts[0]);
    const auto size = int64(parts[1]);
    const auto modified = int64(parts[2]);
    if (!inode || !size || !modified) return std::nullopt;
    return RemoteFileStat{*inode, *size, *modified};
}

size_t qHash(const RemoteFileStat& stat, size_t seed) noexcept {
    return qHashMulti(seed, stat.inode, stat.size, stat.modified);
}

std::optional<RemoteWatchedStat> RemoteWatchedStat::read(QStringView text) {
    std::array<QStringView, 4> parts;
    if (fewWords(text, parts) != 4 || parts[0].size() != 1) return std::nullopt;
    // A letter other than f, d or l is no error: the entry is kept as other.
    Kind kind = Kind::other;
    switch (parts[0].front().unicode()) {
    case u'f': kind = Kind::file; break;
    case u'd': kind = Kind::folder; break;
    case u'l': kind = Kind::symlink; break;
    default: break;
    }
    const auto inode = uint64(parts[1]);
    const auto size = int64(parts[2]);
    if (!inode || !size) return std::nullopt;
    const QStringView time = parts[3];
    const qsizetype dot = time.indexOf(u'.');
    const auto seconds = int64(dot < 0 ? time : time.left(dot));
    if (!seconds) return std::nullopt;
    qint32 nanoseconds = 0;
    if (dot >= 0) {
        // A fraction is digits; a sign there would make the time run backwards.
        const QStringView fraction = time.mid(dot + 1).left(9);
        // Digits past the ninth were cut off, being finer than a nanosecond. A dot with nothing
        // after it refuses the record, because digits takes no empty text.
        const auto value = digits(fraction);
        if (!value) return std::nullopt;
        qint64 scaled = qint64(*value);
        // The fraction is filled up to nine digits: "12.5" is 12 seconds and 500000000
        // nanoseconds.
        for (qsizetype i = fraction.size(); i < 9; ++i) scaled *= 10;
        nanoseconds = qint32(scaled);
    }
    return RemoteWatchedStat{kind, *inode, *size, FileTime{*seconds, nanoseconds}};
}

size_t qHash(const RemoteWatchedStat& stat, size_t seed) noexcept {
    return qHashMulti(seed, static_cast<int>(stat.kind), stat.inode, stat.size, stat.modified);
}

size_t qHash(const RemoteWatchedFolder& folder, size_t seed) noexcept {
    return qHashMulti(seed, qHashOptional(folder.entryCount), qHashOptional(folder.listedSince), folder.isMissing);
}

std::optional<RemotePane> RemotePane::read(const QString& session, QStringView record) {
    // Exactly four pieces at single spaces, without allocating: listings carry panes by the thousand.
    std::array<QStringView, 4> parts;
    qsizetype from = 0;
    for (size_t index = 0; index < parts.size(); ++index) {
        // The last piece looks for no space and takes all that is left, which is why it is checked
        // for a space of its own below.
        const qsizetype space = index + 1 < parts.size() ? record.indexOf(u' ', from) : -1;
        if (index + 1 < parts.size() && space < 0) return std::nullopt;
        parts[index] = space < 0 ? record.mid(from) : record.mid(from, space - from);
        from = space + 1;
    }
    if (parts[3].contains(u' ')) return std::nullopt;
    const auto pid = int32(parts[0]);
    if (!pid) return std::nullopt;
    // An empty or unreadable status leaves deadStatus unset and the pane is still kept; only the
    // pid is required. Anything but "1" counts as not dead.
    RemotePane pane{session, *pid, parts[1] == u"1", int32(parts[2]), std::nullopt};
    if (!parts[3].isEmpty()) pane.deadSignal = parts[3].toString();
    return pane;
}

std::optional<RemotePane> RemotePane::pane(const QString& session, std::optional<qint32> pid,
                                           const QHash<QString, QList<RemotePane>>& panes) {
    const auto found = panes.constFind(session);
    if (found == panes.cend() || found->isEmpty()) return std::nullopt;
    // Without a pid the first pane listed answers for the session. With one, only that very
    // process will do, and there is no falling back to another pane.
    if (!pid) return found->first();
    for (const RemotePane& pane : *found)
        if (pane.pid == *pid) return pane;
    return std::nullopt;
}

size_t qHash(const RemotePane& pane, size_t seed) noexcept {
    return qHashMulti(seed, pane.session, pane.pid, pane.isDead, qHashOptional(pane.deadStatus),
                      qHashOptional(pane.deadSignal));
}

std::optional<RemoteAgent> RemoteAgent::read(qint32 pid, const QHash<QString, QString>& facts) {
    const auto proc = facts.constFind(QStringLiteral("proc"));
    // The proc fact is the one an agent cannot do without: it holds the parent's pid, then after a
    // space the start time.
    if (proc == facts.cend()) return std::nullopt;
    const qsizetype space = proc->indexOf(u' ');
    const QStringView procText(*proc);
    const auto parent = int32(space < 0 ? procText : procText.left(space));
    if (!parent) return std::nullopt;
    RemoteAgent agent;
    agent.pid = pid;
    agent.parent = parent;
    const QString start = space < 0 ? QString() : proc->mid(space + 1);
    if (!start.isEmpty()) {
        // The start time comes in two forms. "812 123456" gives parent 812 and 123456 ticks;
        // anything that is not a plain number is kept as text and also tried as a date, and the
        // text stays even when the date cannot be read.
        if (const auto ticks = uint64(start)) {
            agent.startTicks = ticks;
        } else {
            agent.startedAtText = start;
            agent.startedAt = lstart(start);
        }
    }
    // Keeps a fact that was not reported (nothing) apart from one reported as empty text.
    const auto fact = [&](const char* name) -> std::optional<QString> {
        const auto found = facts.constFind(QString::fromLatin1(name));
        if (found == facts.cend()) return std::nullopt;
        return *found;
    };
    agent.executable = fact("exe");
    agent.workingDirectory = fact("cwd");
    agent.arguments = fact("args");
    if (const auto chain = fact("chain")) {
        // The ancestors keep the order of the chain, and a word that is no 32-bit number is
        // skipped.
        for (QStringView word : words(*chain))
            if (const auto ancestor = int32(word)) agent.ancestors.append(*ancestor);
    }
    agent.openFilesUnreadable = fact("fd") == QStringLiteral("unreadable");
    return agent;
}

std::optional<Date> RemoteAgent::lstart(const QString& text) {
    QStringList joined;
    // Joining with single spaces evens out padding, such as two spaces before a one-digit day,
    // which the format would not match.
    for (QStringView word : words(text)) joined.append(word.toString());
    // The C locale's names are English whatever the person's locale; a pure function, so no lock is needed.
    QDateTime read = QLocale::c().toDateTime(joined.join(u' '), QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
    if (!read.isValid()) return std::nullopt;
    // The date and clock time are relabelled as UTC, not converted, so 15:00 stays 15:00 whatever
    // zone this computer is in. The text must therefore have been written in UTC.
    read = QDateTime(read.date(), read.time(), QTimeZone::utc());
    return Date::fromQDateTime(read);
}

std::optional<QString> RemoteAgent::executablePath() const {
    if (executable && !executable->isEmpty()) {
        // Linux adds this ending to a process's exe link once the program's file has been removed,
        // as when it was replaced while running. Without the ending the path can be compared with
        // others again.
        static const QString deleted = QStringLiteral(" (deleted)");
        QString path = *executable;
        if (path.endsWith(deleted)) path.chop(deleted.size());
        return path;
    }
    if (arguments) {
        const auto parts = words(*arguments);
        // The fallback takes the first word, and only when it is absolute: a bare name tells
        // nothing of the folder. A path with spaces is cut at the first of them here.
        if (!parts.isEmpty() && parts.first().startsWith(u'/')) return parts.first().toString();
    }
    return std::nullopt;
}

std::optional<QStringList> RemoteAgent::argumentWords() const {
    if (!arguments || arguments->isEmpty()) return std::nullopt;
    const auto split = [](QStringView text) {
        QStringList result;
        for (QStringView word : words(text)) result.append(word.toString());
        return result;
    };
    const auto path = executablePath();
    // The arguments are one flat line, so a program path with spaces would fall apart. With the
    // path "/opt/my app/run", the line "/opt/my app/run --fast" gives that path and "--fast".
    // Asking for a space after the path keeps a longer path with the same beginning from matching.
    if (path && path->contains(u' ')
        && (*arguments == *path || arguments->startsWith(*path + u' '))) {
        return QStringList{*path} + split(QStringView(*arguments).mid(path->size()));
    }
    return split(*arguments);
}

size_t qHash(const RemoteAgent& agent, size_t seed) noexcept {
    // The first half's result seeds the second, so every field here counts towards the hash.
    seed = qHashMulti(seed, agent.pid, qHashOptional(agent.parent), qHashOptional(agent.startTicks),
                      qHashOptional(agent.startedAtText),
                      agent.startedAt ? ::qHash(agent.startedAt->secondsSinceReference(), 0) : size_t(0));
    return qHashMulti(seed, qHashOptional(agent.executable), qHashOptional(agent.workingDirectory),
                      qHashOptional(agent.arguments), agent.ancestors, agent.openFilesUnreadable);
}

RemoteWatchTables RemoteWatchTables::fromItems(const RemoteWatchItems& items) {
    RemoteWatchTables tables;
    // A section that was not sent gives a null pointer, and its table stays empty.
    const auto section = [&](RemoteWatchSection which) -> const QHash<QString, QString>* {
        const auto found = items.constFind(which);
        return found == items.cend() ? nullptr : &*found;
    };
    if (const auto* files = section(RemoteWatchSection::file)) {
        for (auto it = files->cbegin(); it != files->cend(); ++it)
            if (const auto stat = RemoteFileStat::read(it.value())) tables.files.insert(it.key(), *stat);
    }
    if (const auto* small = section(RemoteWatchSection::small)) tables.smallFiles = *small;
    if (const auto* panes = section(RemoteWatchSection::pane)) {
        for (const QString& value : *panes) {
            // The session's name comes last because it may hold spaces; the four pieces before it
            // are pid, dead flag, status and signal, and the last two may be empty.
            const auto parts = pieces(value, 5);
            if (parts.size() < 5 || parts[4].isEmpty()) continue;
            const QString session = parts[4].toString();
            // The pieces are views into value, so the distance to the fourth one's end is the
            // record's length, without the space before the session's name. RemotePane::read then
            // finds exactly its four pieces.
            const QString record = QStringView(value).left(parts[3].cend() - value.cbegin()).toString();
            if (const auto pane = RemotePane::read(session, record)) tables.panes[session].append(*pane);
        }
    }
    if (const auto* agents = section(RemoteWatchSection::agent)) {
        // Facts arrive one per item and in no set order, so they are gathered by pid before any
        // agent is read: the key "812 exe" files its value under 812 as exe.
        QHash<qint32, QHash<QString, QString>> facts;
        for (auto it = agents->cbegin(); it != agents->cend(); ++it) {
            const qsizetype space = it.key().indexOf(u' ');
            if (space < 0 || space + 1 == it.key().size()) continue;
            const auto pid = int32(QStringView(it.key()).left(space));
            if (!pid) continue;
            facts[*pid].insert(it.key().mid(space + 1), it.value());
        }
        for (auto it = facts.cbegin(); it != facts.cend(); ++it)
            if (const auto agent = RemoteAgent::read(it.key(), it.value())) tables.agents.insert(it.key(), *agent);
    }
    if (const auto* openFiles = section(RemoteWatchSection::fd)) {
        for (auto it = openFiles->cbegin(); it != openFiles->cend(); ++it) {
            const qsizetype space = it.key().indexOf(u' ');
            if (space < 0 || space + 1 == it.key().size()) continue;
            const auto pid = int32(QStringView(it.key()).left(space));
            if (!pid) continue;
            // Only the first space separates, so a path with spaces stays whole: "812 /tmp/a b"
            // adds "/tmp/a b" to the files of 812.
            tables.openFiles[*pid].insert(it.key().mid(space + 1));
        }
    }
    if (const auto* pids = section(RemoteWatchSection::pid)) {
        // The value must be the number alone: text after it, even a space, leaves this entry out.
        for (auto it = pids->cbegin(); it != pids->cend(); ++it)
            if (const auto pid = int32(it.value())) tables.pidFiles.insert(it.key(), *pid);
    }
    return tables;
}

} // namespace corvane
