#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Identity/MachineID.h"

#include <QString>

#include <compare>
#include <optional>

namespace corvane {

// A file or folder on some computer (absent machine: this computer), by its absolute path there.
struct FileLocation {
    std::optional<MachineID> machine;
    QString path;

    bool isLocal() const { return !machine.has_value(); }

    bool operator==(const FileLocation&) const = default;
};

size_t qHash(const FileLocation& location, size_t seed = 0) noexcept;

// The identity of an open file, by which editor buffers and tabs are keyed.
// Ordered: this computer's files first, then by machine id, then by path in Unicode order.
struct FileKey {
    std::optional<MachineID> machine;
    QString path;

    FileLocation location() const { return {machine, path}; }
    bool isLocal() const { return !machine.has_value(); }

    bool operator==(const FileKey&) const = default;
    std::strong_ordering operator<=>(const FileKey& other) const;
};

size_t qHash(const FileKey& key, size_t seed = 0) noexcept;

// Compares by Unicode code points after canonical composition; texts that differ only in their
// normalisation are ordered by their own code points, so that only equal texts compare equal.
std::strong_ordering compareUnicode(const QString& a, const QString& b);

QJsonValue toJson(const FileLocation& location);
template <>
FileLocation fromJson<FileLocation>(const QJsonValue& value);
QJsonValue toJson(const FileKey& key);
template <>
FileKey fromJson<FileKey>(const QJsonValue& value);

} // namespace corvane
