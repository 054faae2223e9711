#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Foundation/RawValue.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Identity/ProviderInstance.h"

#include <QString>

#include <array>
#include <optional>

namespace corvane {

// That the system met data of an agent that it could not read: which agent and version, what went
// wrong, and what the person will miss. Built with designated initializers.
struct FormatNotice {
    // Where the unreadable data was met.
    enum class Source { register_, transcripts, usageCheck };
    static constexpr std::array<Source, 3> allSources{Source::register_, Source::transcripts,
                                                      Source::usageCheck};

    ProviderID provider = ProviderID::claudeCode;
    // Absent for this computer.
    std::optional<MachineID> machine;
    Source source = Source::transcripts;
    // The agent version that wrote the data, when the data says it.
    std::optional<QString> version;
    // The agent version installed when the notice was made.
    std::optional<QString> installedVersion;
    // What could not be read, in the caller's words.
    QString problem;
    Date seenAt;
    // The application's build that met it.
    std::optional<QString> corvaneBuild;

    ProviderInstance instance() const { return {machine, provider}; }
    // "<instance>.<source>": one agent on one computer and one source, shared by notices of that place.
    QString id() const;
    std::optional<QString> shownVersion() const { return version ? version : installedVersion; }
    // The agent's name, and the shown version when there is one.
    QString cli() const;
    // What the person will miss.
    QString consequence() const;

    bool operator==(const FormatNotice&) const = default;
};

// `register` is a keyword here, so the case carries a trailing underscore; its raw text is "register".
QString toRaw(FormatNotice::Source source);
template <>
std::optional<FormatNotice::Source> fromRaw<FormatNotice::Source>(const QString& raw);
inline size_t qHash(FormatNotice::Source source, size_t seed = 0) noexcept {
    return qHashEnum(source, seed);
}
QJsonValue toJson(FormatNotice::Source source);
template <>
FormatNotice::Source fromJson<FormatNotice::Source>(const QJsonValue& value);

size_t qHash(const FormatNotice& notice, size_t seed = 0) noexcept;
QJsonValue toJson(const FormatNotice& notice);
template <>
FormatNotice fromJson<FormatNotice>(const QJsonValue& value);

// One transcript file that an adapter could not read.
struct UnreadTranscript {
    QString path;
    // Its modification time when it was read.
    Date modifiedAt;
    // The agent version recorded in the file, when it could be found.
    std::optional<QString> version;
    QString problem;

    bool operator==(const UnreadTranscript&) const = default;
};

size_t qHash(const UnreadTranscript& transcript, size_t seed = 0) noexcept;

} // namespace corvane
