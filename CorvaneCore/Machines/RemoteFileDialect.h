#pragma once

#include "CorvaneCore/Machines/RemoteConnectReport.h"
#include "CorvaneModel/Files/ReadOnlyCause.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>

namespace corvane {

// How file scripts must speak to one computer's tools, made once per connection from its connect report.
struct RemoteFileDialect {
    enum class Flavour { gnu, bsd };

    RemoteConnectReport::System system = RemoteConnectReport::Linux{};
    Flavour flavour = Flavour::gnu;
    RemoteFileTools::Resolver resolver = RemoteFileTools::Resolver::realpath;
    bool resolvesMissing = false;
    bool headTakesNUL = false;
    std::optional<RemoteFileTools::Digest> digest;
    std::optional<QString> base64Decode;
    bool copiesAttributes = false;
    bool isCaseSensitive = true;
    // Only when the connect found it ready.
    std::optional<QString> runtimeFolder;
    std::optional<QString> home;
    std::optional<QString> git;
    bool moveRefusesFolders = false;
    // The runtime folder's path as reported, whether or not it could be made.
    std::optional<QString> corvaneFolder;

    // Nothing when the computer's find, stat or realpath cannot be used.
    static std::optional<RemoteFileDialect> fromReport(const RemoteConnectReport& report);
    // Why files there open read-only; nothing when they can be written.
    std::optional<QString> readOnlyReason() const;
    std::optional<ReadOnlyCause> readOnlyCause() const {
        return firstReadOnlyCause(!digest, !base64Decode, !runtimeFolder);
    }

    bool operator==(const RemoteFileDialect&) const = default;
};

size_t qHash(const RemoteFileDialect& dialect, size_t seed = 0) noexcept;

// Whether a computer's project files can be edited.
struct RemoteFileSupport {
    struct Editable {
        bool keepsAccessLists = false;
        bool operator==(const Editable&) const = default;
    };
    struct ReadOnly {
        ReadOnlyCause cause;
        bool operator==(const ReadOnly&) const = default;
    };
    struct Unreadable {
        bool operator==(const Unreadable&) const = default;
    };
    std::variant<Editable, ReadOnly, Unreadable> value;

    // Leaves the runtime folder to the file system's own verdict.
    static RemoteFileSupport fromReport(const RemoteConnectReport& report);

    bool operator==(const RemoteFileSupport&) const = default;
};

// A save's staging file on another computer, kept so that a later connect can clean it.
struct RemoteStagingFile {
    // A find -name or case glob matching exactly the names `isStagingName` accepts.
    static const QString namePattern;

    QString path;
    QString target;

    // ".corvane-save-", 32 lower-case hexadecimal digits, ".part".
    static bool isStagingName(const QString& name);

    QJsonObject toJson() const;
    // Nothing unless both keys hold texts.
    static std::optional<RemoteStagingFile> fromJson(const QJsonValue& value);

    bool operator==(const RemoteStagingFile&) const = default;
};

size_t qHash(const RemoteStagingFile& file, size_t seed = 0) noexcept;

} // namespace corvane
