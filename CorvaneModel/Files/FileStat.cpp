/*
 * Turns a file status into a hash, a raw kind text and JSON, and reads the last two back. Decoding
 * passes the kind text through fromRaw, which compares it with what toRaw writes, so the spelling
 * of a kind lives in one switch. The JSON keys stand in both the writer and the reader and must
 * change together.
 */
#include "CorvaneModel/Files/FileStat.h"

#include <limits>

namespace corvane {

namespace {
// fromRaw searches this list, so a kind left out of it could be written but not read back.
constexpr FileStat::Kind allKinds[] = {FileStat::Kind::regular, FileStat::Kind::folder, FileStat::Kind::other,
                                       FileStat::Kind::missing};
}

QString toRaw(FileStat::Kind kind) {
    switch (kind) {
    case FileStat::Kind::regular:
        return QStringLiteral("regular");
    case FileStat::Kind::folder:
        return QStringLiteral("folder");
    case FileStat::Kind::other:
        return QStringLiteral("other");
    case FileStat::Kind::missing:
        return QStringLiteral("missing");
    }
    Q_UNREACHABLE();
    return {};
}

template <>
std::optional<FileStat::Kind> fromRaw<FileStat::Kind>(const QString& raw) {
    for (FileStat::Kind kind : allKinds)
        if (raw == toRaw(kind)) return kind;
    return std::nullopt;
}

size_t qHash(const FileStat& s, size_t seed) noexcept {
    // The has_value flag keeps an absent target apart from an empty one, which value_or alone
    // would hash alike.
    seed = qHashMulti(seed, static_cast<int>(s.kind), s.symlinkTarget.value_or(QString()),
                      s.symlinkTarget.has_value());
    return qHashMulti(seed, s.inode, s.size, s.modified, s.mode, s.linkCount, s.uid, s.gid, s.isWritable);
}

QJsonValue toJson(const FileStat& s) {
    QJsonObject o;
    o.insert(QLatin1StringView("kind"), toRaw(s.kind));
    coding::putOptional(o, QLatin1StringView("symlinkTarget"), s.symlinkTarget,
                        [](const QString& t) { return t; });
    o.insert(QLatin1StringView("inode"), coding::fromUInt64(s.inode));
    o.insert(QLatin1StringView("size"), s.size);
    o.insert(QLatin1StringView("modified"), toJson(s.modified));
    o.insert(QLatin1StringView("mode"), s.mode);
    o.insert(QLatin1StringView("linkCount"), s.linkCount);
    // A quint32 fits several QJsonValue constructors equally well; qint64 settles the choice and
    // holds its whole range.
    o.insert(QLatin1StringView("uid"), qint64(s.uid));
    o.insert(QLatin1StringView("gid"), qint64(s.gid));
    o.insert(QLatin1StringView("isWritable"), s.isWritable);
    return o;
}

template <>
FileStat fromJson<FileStat>(const QJsonValue& value) {
    using L = QLatin1StringView;
    const QJsonObject o = coding::object(value, "a file status object");
    const QString kindText = coding::string(o, L("kind"));
    const std::optional<FileStat::Kind> kind = fromRaw<FileStat::Kind>(kindText);
    // An unknown text fails the whole decode instead of leaving the default kind, regular.
    if (!kind) throw DecodingError::corrupted(QStringLiteral("unknown file kind \"%1\"").arg(kindText));
    FileStat s;
    s.kind = *kind;
    s.symlinkTarget = coding::optionalString(o, L("symlinkTarget"));
    s.inode = coding::unsignedInteger(o, L("inode"));
    s.size = coding::integer(o, L("size"));
    s.modified = coding::required<FileTime>(o, L("modified"));
    // The bounds are those of the narrower type, so the cast keeps a number within them;
    // unbounded, 65536 would become 0.
    s.mode = quint16(coding::integerInRange(o, L("mode"), 0, std::numeric_limits<quint16>::max()));
    s.linkCount = coding::integer(o, L("linkCount"));
    s.uid = quint32(coding::integerInRange(o, L("uid"), 0, std::numeric_limits<quint32>::max()));
    s.gid = quint32(coding::integerInRange(o, L("gid"), 0, std::numeric_limits<quint32>::max()));
    s.isWritable = coding::boolean(o, L("isWritable"));
    return s;
}

} // namespace corvane
