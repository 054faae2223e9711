/*
 * Orders and hashes file locations and keys, and converts them to and from JSON. Both types share
 * one JSON shape through encode and decode, and a key hashes through its location. Keys are
 * ordered by machine first, and only keys of the same machine reach compareUnicode for their
 * paths.
 */
#include "CorvaneModel/Files/FileLocation.h"

#include <QList>

namespace corvane {

namespace {

// Works on whole code points, since UTF-16 units would put U+1F600 (D83D DE00) before U+E000.
std::strong_ordering compareCodePoints(const QString& a, const QString& b) {
    const QList<uint> x = a.toUcs4();
    const QList<uint> y = b.toUcs4();
    return std::lexicographical_compare_three_way(x.cbegin(), x.cend(), y.cbegin(), y.cend());
}

QJsonValue encode(const std::optional<MachineID>& machine, const QString& path) {
    QJsonObject object;
    coding::putOptional(object, QLatin1StringView("machine"), machine,
                        [](const MachineID& m) { return toJson(m); });
    object.insert(QLatin1StringView("path"), path);
    return object;
}

std::pair<std::optional<MachineID>, QString> decode(const QJsonValue& value) {
    const QJsonObject object = coding::object(value, "a file location object");
    return {coding::optional<MachineID>(object, QLatin1StringView("machine")),
            coding::string(object, QLatin1StringView("path"))};
}

} // namespace

std::strong_ordering compareUnicode(const QString& a, const QString& b) {
    if (a == b) return std::strong_ordering::equal;
    const auto composed = compareCodePoints(a.normalized(QString::NormalizationForm_C),
                                            b.normalized(QString::NormalizationForm_C));
    // Composed and decomposed é tie above, so the raw texts decide: U+0065 U+0301 sorts before
    // U+00E9. Without this, keys that operator== holds unequal could compare as equal here.
    return composed != 0 ? composed : compareCodePoints(a, b);
}

size_t qHash(const FileLocation& l, size_t seed) noexcept {
    // Hashing has_value() as well tells an absent machine from one whose id is an empty string.
    return qHashMulti(seed, l.machine ? l.machine->rawValue() : QString(), l.machine.has_value(), l.path);
}

std::strong_ordering FileKey::operator<=>(const FileKey& other) const {
    // Unequal machines cannot both be absent, so after the two checks both hold a value to
    // dereference.
    if (machine != other.machine) {
        if (!machine) return std::strong_ordering::less;
        if (!other.machine) return std::strong_ordering::greater;
        return *machine <=> *other.machine;
    }
    return compareUnicode(path, other.path);
}

size_t qHash(const FileKey& k, size_t seed) noexcept {
    return qHash(k.location(), seed);
}

QJsonValue toJson(const FileLocation& location) {
    return encode(location.machine, location.path);
}

template <>
FileLocation fromJson<FileLocation>(const QJsonValue& value) {
    auto [machine, path] = decode(value);
    return {std::move(machine), std::move(path)};
}

QJsonValue toJson(const FileKey& key) {
    return encode(key.machine, key.path);
}

template <>
FileKey fromJson<FileKey>(const QJsonValue& value) {
    auto [machine, path] = decode(value);
    return {std::move(machine), std::move(path)};
}

} // namespace corvane
