#include "CorvaneCore/Mirror/RemoteWatchRecordParser.h"

#include "CorvaneCore/Machines/RemoteScript.h"

#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace corvane {

namespace {

// The longest pace a loop may announce: it never prints more than the day it was allowed.
constexpr double longestPace = 86400;

// The most ticks a chunk's list is made ready for before it is filled.
constexpr qsizetype maximumTicksHint = 4096;

bool isAscii(QByteArrayView bytes) {
    // Eight bytes at a time: the stream is almost all ASCII, and this runs over every "+dir" line.
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    for (; end - at >= 8; at += 8) {
        quint64 word;
        std::memcpy(&word, at, sizeof word);
        if (word & 0x8080808080808080ULL) return false;
    }
    for (; at < end; ++at)
        if (static_cast<unsigned char>(*at) >= 0x80) return false;
    return true;
}

qsizetype indexOfByte(QByteArrayView bytes, char c, qsizetype from = 0) {
    if (from >= bytes.size()) return -1;
    const void* found = std::memchr(bytes.data() + from, c, size_t(bytes.size() - from));
    return found ? static_cast<const char*>(found) - bytes.data() : -1;
}

bool isValidUtf8(QByteArrayView bytes) {
    if (isAscii(bytes)) return true;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    return !decoder.hasError();
}

// A section by its raw value, exactly, from the bytes of a record's first field.
std::optional<RemoteWatchSection> sectionNamed(QByteArrayView raw) {
    const char* d = raw.data();
    switch (raw.size()) {
    case 2:
        if (std::memcmp(d, "fd", 2) == 0) return RemoteWatchSection::fd;
        break;
    case 3:
        if (std::memcmp(d, "dir", 3) == 0) return RemoteWatchSection::dir;
        if (std::memcmp(d, "pid", 3) == 0) return RemoteWatchSection::pid;
        break;
    case 4:
        if (std::memcmp(d, "file", 4) == 0) return RemoteWatchSection::file;
        if (std::memcmp(d, "pane", 4) == 0) return RemoteWatchSection::pane;
        break;
    case 5:
        if (std::memcmp(d, "agent", 5) == 0) return RemoteWatchSection::agent;
        if (std::memcmp(d, "files", 5) == 0) return RemoteWatchSection::files;
        if (std::memcmp(d, "small", 5) == 0) return RemoteWatchSection::small;
        break;
    default: break;
    }
    return std::nullopt;
}

// ASCII digits after an optional sign, as the text readers take them.
std::optional<quint64> digitBytes(QByteArrayView text) {
    if (text.isEmpty()) return std::nullopt;
    quint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const quint64 digit = quint64(c - '0');
        if (value > (std::numeric_limits<quint64>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<qint64> int64Bytes(QByteArrayView text) {
    bool negative = false;
    if (!text.isEmpty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text = text.sliced(1);
    }
    const auto magnitude = digitBytes(text);
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    if (!magnitude || *magnitude > limit) return std::nullopt;
    return negative ? qint64(0 - *magnitude) : qint64(*magnitude);
}

// "name=" followed by the value, looked up in the first field that begins so.
std::optional<qint64> prefixedValue(const std::array<QByteArrayView, 9>& fields, qsizetype count, QByteArrayView name) {
    for (qsizetype i = 1; i < count; ++i) {
        if (fields[i].size() > name.size() && fields[i].startsWith(name) && fields[i][name.size()] == '=')
            return int64Bytes(fields[i].sliced(name.size() + 1));
    }
    return std::nullopt;
}

std::optional<quint64> positionedGeneration(QByteArrayView field, QByteArrayView prefix) {
    if (!field.startsWith(prefix)) return std::nullopt;
    return digitBytes(field.sliced(prefix.size()));
}

std::optional<double> paceSeconds(QStringView text) {
    if (text.isEmpty()) return std::nullopt;
    for (QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'e' || c == u'E' || c == u'+' || c == u'-'))
            return std::nullopt;
    }
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > longestPace) return std::nullopt;
    return seconds;
}

} // namespace

RemoteWatchRecordParser::RemoteWatchRecordParser(QString startMark)
    : m_startMark(std::move(startMark)) {}

QList<RemoteWatchTick> RemoteWatchRecordParser::feed(QByteArrayView chunk) {
    // The last chunk's list is refilled in place once its reader let go of it: a list of a chunk's ticks is large,
    // and a new one for every chunk costs the allocator more than the ticks themselves.
    m_ticks.clear();
    QByteArray started;
    QByteArrayView data = chunk;
    if (!m_hasStarted) {
        m_buffer.append(chunk);
        auto after = RemoteScript::output(m_buffer, m_startMark);
        if (!after) {
            const qsizetype keep = m_startMark.toUtf8().size() + 1;
            if (m_buffer.size() > keep) m_buffer = m_buffer.right(keep);
            return m_ticks;
        }
        m_hasStarted = true;
        m_buffer.clear();
        started = std::move(*after);
        data = started;
    }

    m_ticks.reserve(m_ticksHint);
    qsizetype position = 0;
    for (;;) {
        const qsizetype lineFeed = indexOfByte(data, '\n', position);
        if (lineFeed < 0) break;
        const QByteArrayView piece = data.sliced(position, lineFeed - position);
        position = lineFeed + 1;
        if (m_skipping) {
            m_skipping = false;
            continue;
        }
        if (!m_buffer.isEmpty()) {
            m_buffer.append(piece);
            if (m_buffer.size() > lineLimit)
                ++m_malformedLines;
            else
                handleLine(m_buffer, m_ticks);
            m_buffer.clear();
        } else if (piece.size() > lineLimit) {
            ++m_malformedLines;
        } else {
            handleLine(piece, m_ticks);
        }
    }
    m_ticksHint = std::min(m_ticks.size(), maximumTicksHint);
    const QByteArrayView rest = data.sliced(position);
    if (m_skipping) return m_ticks;
    if (m_buffer.size() + rest.size() > lineLimit) {
        // Counted now; the rest of the line goes unread up to its line feed.
        ++m_malformedLines;
        m_buffer.clear();
        m_skipping = true;
    } else {
        m_buffer.append(rest);
    }
    return m_ticks;
}

void RemoteWatchRecordParser::handleLine(QByteArrayView line, QList<RemoteWatchTick>& ticks) {
    if (takeUnframed(line)) return;
    if (!line.isEmpty() && (line.front() == '+' || line.front() == '-')) {
        // Item records, most of the stream: their fields are decoded one by one, with no text of the whole line.
        if (!parseItem(line)) ++m_malformedLines;
        return;
    }
    if (line.startsWith("#tick\t") && isAscii(line)) {
        // Once per tick: read from the bytes, no text made of them.
        std::array<QByteArrayView, 9> fields;
        qsizetype count = 0;
        qsizetype from = 0;
        for (;;) {
            const qsizetype tab = indexOfByte(line, '\t', from);
            fields[count++] = tab < 0 ? line.sliced(from) : line.sliced(from, tab - from);
            if (tab < 0 || count == qsizetype(fields.size())) break;
            from = tab + 1;
        }
        if (!parseTick(fields, count, ticks)) ++m_malformedLines;
        return;
    }
    if (!parse(QString::fromUtf8(line))) ++m_malformedLines;
}

bool RemoteWatchRecordParser::parseItem(QByteArrayView line) {
    const qsizetype firstTab = indexOfByte(line, '\t');
    if (firstTab < 0) return false;
    const auto section = sectionNamed(line.sliced(1, firstTab - 1));
    if (!section) return false;
    const qsizetype secondTab = indexOfByte(line, '\t', firstTab + 1);
    if (line.front() == '-') {
        if (secondTab >= 0) return false;
        m_pending.append(RemoteWatchChange::removed(*section, QString::fromUtf8(line.sliced(firstTab + 1))));
        return true;
    }
    if (secondTab < 0 || indexOfByte(line, '\t', secondTab + 1) >= 0) return false;
    m_pending.append(RemoteWatchChange::set(*section,
                                            QString::fromUtf8(line.sliced(firstTab + 1, secondTab - firstTab - 1)),
                                            QString::fromUtf8(line.sliced(secondTab + 1))));
    return true;
}

bool RemoteWatchRecordParser::takeUnframed(QByteArrayView line) {
    // Asked of every line: the first five bytes are compared by hand.
    const bool isDir =
        line.size() >= 5 && (line[0] == '+' || line[0] == '-') && std::memcmp(line.data() + 1, "dir\t", 4) == 0;
    if (!isDir || isValidUtf8(line)) return false;
    QByteArrayView path = line.sliced(5);
    if (const qsizetype tab = indexOfByte(path, '\t'); tab >= 0) path = path.first(tab);
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return false;
    const QByteArrayView folderBytes = path.first(slash);
    if (!isValidUtf8(folderBytes)) return false;
    const QString folder = folderBytes.isEmpty() ? QStringLiteral("/") : QString::fromUtf8(folderBytes);
    if (!m_pendingWatched.unframed.contains(folder)) m_pendingWatched.unframed.append(folder);
    return true;
}

bool RemoteWatchRecordParser::parse(const QString& line) {
    if (line.isEmpty()) return false;
    const QList<QStringView> fields = QStringView(line).split(u'\t');
    const QStringView first = fields.first();
    // A line that begins with a tab has an empty first field.
    if (first.isEmpty() || first.front() != u'#') return false;

    const auto watchedSection = [](QStringView raw) -> std::optional<RemoteWatchSection> {
        if (raw == u"dir") return RemoteWatchSection::dir;
        if (raw == u"files") return RemoteWatchSection::files;
        return std::nullopt;
    };
    const qsizetype count = fields.size();
    if (first == u"#tick") {
        // Without fields, or not plain ASCII: never a tick line the loop prints. It still ends the tick.
        reset();
        return false;
    }
    if (first == u"#denied") {
        if (count == 2 && !fields[1].isEmpty()) {
            m_pendingDenied.append(fields[1].toString());
            return true;
        }
        if (count == 3 && !fields[1].isEmpty()) {
            const auto section = watchedSection(fields[2]);
            if (!section) return false;
            (*section == RemoteWatchSection::dir ? m_pendingWatched.deniedFolders : m_pendingWatched.deniedFiles)
                .append(fields[1].toString());
            return true;
        }
        return false;
    }
    if (first == u"#folder") {
        if (count != 2 || fields[1].isEmpty()) return false;
        m_pendingFolders.append(fields[1].toString());
        return true;
    }
    if (first == u"#resolved") {
        if (count != 3 || fields[1].isEmpty() || fields[2].isEmpty()) return false;
        m_pendingResolved.insert(fields[1].toString(), fields[2].toString());
        return true;
    }
    if (first == u"#dirbase" || first == u"#dircount") {
        if (count != 3 || fields[1].isEmpty()) return false;
        const auto entries = RemoteWatchNumbers::int64(fields[2]);
        if (!entries || *entries < 0) return false;
        (first == u"#dirbase" ? m_pendingWatched.baselines : m_pendingWatched.counts)
            .insert(fields[1].toString(), *entries);
        return true;
    }
    if (first == u"#dirmissing") {
        if (count != 2 || fields[1].isEmpty()) return false;
        m_pendingWatched.missing.append(fields[1].toString());
        return true;
    }
    if (first == u"#unwatched") {
        if (count != 3 || fields[1].isEmpty()) return false;
        const auto section = watchedSection(fields[2]);
        if (!section) return false;
        (*section == RemoteWatchSection::dir ? m_pendingWatched.unwatchedFolders : m_pendingWatched.unwatchedFiles)
            .append(fields[1].toString());
        return true;
    }
    if (first == u"#pace") {
        if (count != 3) return false;
        const auto generation = RemoteWatchNumbers::uint64(fields[1]);
        const auto seconds = paceSeconds(fields[2]);
        if (!generation || !seconds) return false;
        m_pendingPace = RemoteWatchPace{*generation, *seconds};
        return true;
    }
    if (first == u"#loop") {
        if (count != 3) return false;
        const auto pid = RemoteWatchNumbers::int32(fields[1]);
        if (!pid || *pid < 2) return false;
        if (fields[2].isEmpty())
            m_pendingLoop.reset();
        else
            m_pendingLoop = RemoteWatchLoop{*pid, fields[2].toString()};
        return true;
    }
    return false;
}

bool RemoteWatchRecordParser::parseTick(const std::array<QByteArrayView, 9>& fields, qsizetype count,
                                        QList<RemoteWatchTick>& ticks) {
    const auto number = count > 1 ? int64Bytes(fields[1]) : std::nullopt;
    const auto full = prefixedValue(fields, count, "full");
    const auto complete = prefixedValue(fields, count, "complete");
    const auto dropped = prefixedValue(fields, count, "dropped");
    bool taken = (count == 5 || count == 6 || count == 8) && number && full && complete && dropped;
    std::optional<QSet<RemoteWatchSection>> failed;
    if (taken && count >= 6) {
        static constexpr QByteArrayView failedPrefix = "failed=";
        if (!fields[5].startsWith(failedPrefix)) {
            taken = false;
        } else {
            failed.emplace();
            QByteArrayView names = fields[5].sliced(failedPrefix.size());
            while (taken && !names.isEmpty()) {
                const qsizetype comma = names.indexOf(',');
                const QByteArrayView name = comma < 0 ? names : names.first(comma);
                names = comma < 0 ? QByteArrayView() : names.sliced(comma + 1);
                if (name.isEmpty()) continue;
                const auto section = sectionNamed(name);
                if (!section)
                    taken = false;
                else
                    failed->insert(*section);
            }
            if (taken && failed->isEmpty() != (*complete == 1)) taken = false;
        }
    }
    std::optional<RemoteWatchedTick> watched;
    if (taken && count == 8) {
        const auto dirs = positionedGeneration(fields[6], "dirs=");
        const auto files = positionedGeneration(fields[7], "files=");
        if (!dirs || !files) {
            taken = false;
        } else {
            watched = std::move(m_pendingWatched);
            watched->dirsGeneration = *dirs;
            watched->filesGeneration = *files;
        }
    }
    if (taken) {
        m_pendingHint = m_pending.size();
        // Made in the list itself: a tick is large, and moving it in costs as much as filling it.
        RemoteWatchTick& tick = ticks.emplaceBack();
        tick.number = *number;
        tick.isFull = *full == 1;
        tick.dropped = *dropped;
        tick.changes = std::move(m_pending);
        tick.denied = std::move(m_pendingDenied);
        tick.folders = std::move(m_pendingFolders);
        tick.resolved = std::move(m_pendingResolved);
        tick.watched = std::move(watched);
        tick.pace = m_pendingPace;
        tick.loop = std::move(m_pendingLoop);
        tick.settle(*complete == 1, std::move(failed));
    }
    reset();
    return taken;
}

void RemoteWatchRecordParser::reset() {
    m_pending.clear();
    // The next tick is likely to carry as many records as this one.
    m_pending.reserve(m_pendingHint);
    m_pendingDenied.clear();
    m_pendingFolders.clear();
    m_pendingResolved.clear();
    m_pendingWatched = RemoteWatchedTick();
    m_pendingPace.reset();
    m_pendingLoop.reset();
}

} // namespace corvane
