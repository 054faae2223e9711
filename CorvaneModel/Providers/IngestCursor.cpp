/*
 * Compares a source file with the point an earlier read reached, and stores that point as JSON.
 * One writer builds a JSON object and the other appends the text directly, so the two must agree
 * on key names, on which fields are left out when absent and on base64 for bytes. A field added to
 * the cursor has to go into both writers and the reader, or it is lost in storage.
 */
#include "CorvaneModel/Providers/IngestCursor.h"

#include <QCryptographicHash>

#include <QLocale>

#include <cmath>

namespace corvane {

QByteArray IngestCursor::fingerprintOf(QByteArrayView tail) {
    return QCryptographicHash::hash(tail, QCryptographicHash::Blake2b_160);
}

bool IngestCursor::isSameFile(FileIdentity file) const {
    return file.inode == inode && (!device || *device == file.device);
}

bool IngestCursor::requiresFullReparse(const FileMetadata& file) const {
    // With size and byteOffset both 100, a file of 80 bytes is read again from its start, while
    // one of 100 or 120 bytes passes.
    return !isSameFile(file.identity()) || file.size < byteOffset || file.size < size;
}

bool IngestCursor::hasRead(std::optional<quint64> listedSize, std::optional<FileIdentity> identity) const {
    // A known size that differs settles the answer before identity is looked at. When the listing
    // gives neither size nor identity the result is true.
    if (listedSize && *listedSize != size) return false;
    return !identity || isSameFile(*identity);
}

IngestCursor IngestCursor::withProviderState(std::optional<QByteArray> state) const {
    IngestCursor copy = *this;
    copy.providerState = std::move(state);
    return copy;
}

QByteArray encodedCursor(const IngestCursor& cursor) {
    // The keys in the order a JSON object keeps them, its numbers written as its writer writes them;
    // base64 text needs no escaping.
    QByteArray out;
    // Base64 turns 3 bytes into 4, so 300 bytes of partial line reserve 160 + 400. This is only an
    // estimate; the buffer still grows if the text is longer.
    out.reserve(160 + (cursor.partialLine.size() + cursor.providerState.value_or(QByteArray()).size()) * 4 / 3);
    const auto key = [&](const char* name) {
        // An empty buffer means this is the first key, which opens the object; later keys get a
        // comma. The field written first must therefore be one that is always present.
        out.append(out.isEmpty() ? "{\"" : ",\"").append(name).append("\":");
    };
    const auto integer = [&](const char* name, quint64 value) {
        key(name);
        out.append(QByteArray::number(static_cast<qint64>(value)));
    };
    const auto bytes = [&](const char* name, const QByteArray& value) {
        key(name);
        out.append('"').append(value.toBase64()).append('"');
    };
    integer("byteOffset", cursor.byteOffset);
    if (cursor.device) integer("device", *cursor.device);
    if (cursor.fingerprint) bytes("fingerprint", *cursor.fingerprint);
    integer("inode", cursor.inode);
    key("modifiedAt");
    const double seconds = cursor.modifiedAt.secondsSinceReference();
    // The shortest form that reads back as the same double. JSON has no infinity or NaN, so those
    // become null.
    out.append(std::isfinite(seconds) ? QByteArray::number(seconds, 'g', QLocale::FloatingPointShortest)
                                      : QByteArray("null"));
    bytes("partialLine", cursor.partialLine);
    if (cursor.providerState) bytes("providerState", *cursor.providerState);
    integer("size", cursor.size);
    out.append('}');
    return out;
}

size_t qHash(const IngestCursor& c, size_t seed) noexcept {
    // Absent and empty fingerprints hash alike, which is allowed because equality still tells them
    // apart.
    return qHashMulti(seed, c.inode, c.size, c.modifiedAt, c.byteOffset, c.partialLine,
                      c.providerState.has_value(), c.providerState.value_or(QByteArray()),
                      c.device.has_value(), c.device.value_or(0), c.fingerprint.value_or(QByteArray()));
}

QJsonValue toJson(const IngestCursor& cursor) {
    QJsonObject object{
        {QLatin1StringView("inode"), coding::fromUInt64(cursor.inode)},
        {QLatin1StringView("size"), coding::fromUInt64(cursor.size)},
        {QLatin1StringView("modifiedAt"), toJson(cursor.modifiedAt)},
        {QLatin1StringView("byteOffset"), coding::fromUInt64(cursor.byteOffset)},
        {QLatin1StringView("partialLine"), coding::fromBytes(cursor.partialLine)},
    };
    coding::putOptional(object, QLatin1StringView("providerState"), cursor.providerState, coding::fromBytes);
    coding::putOptional(object, QLatin1StringView("device"), cursor.device, coding::fromUInt64);
    coding::putOptional(object, QLatin1StringView("fingerprint"), cursor.fingerprint, coding::fromBytes);
    return object;
}

template <>
IngestCursor fromJson<IngestCursor>(const QJsonValue& value) {
    const QJsonObject object = coding::object(value, "an ingest cursor");
    IngestCursor cursor;
    cursor.inode = coding::unsignedInteger(object, QLatin1StringView("inode"));
    cursor.size = coding::unsignedInteger(object, QLatin1StringView("size"));
    cursor.modifiedAt = coding::date(object, QLatin1StringView("modifiedAt"));
    cursor.byteOffset = coding::unsignedInteger(object, QLatin1StringView("byteOffset"));
    cursor.partialLine = coding::bytes(object, QLatin1StringView("partialLine"));
    cursor.providerState = coding::optionalBytes(object, QLatin1StringView("providerState"));
    const QJsonValue device = object.value(QLatin1StringView("device"));
    // A missing key and an explicit null both leave the device absent, so isSameFile then compares
    // the inode alone.
    if (!device.isUndefined() && !device.isNull()) cursor.device = coding::toUInt64(device);
    cursor.fingerprint = coding::optionalBytes(object, QLatin1StringView("fingerprint"));
    return cursor;
}

} // namespace corvane
