#pragma once

#include "CorvaneCore/Machines/RemoteConnectReport.h"
#include "CorvaneCore/Machines/RemoteFileDialect.h"
#include "CorvaneCore/Machines/RemoteScript.h"

#include <QList>
#include <QString>

#include <exception>
#include <optional>
#include <variant>

namespace corvane {

// The script run on another computer at every connection and every check of a destination: what the computer is,
// its runtime folder prepared and cleaned, the login environment, the tools, the sessions held there; answered as
// the records `RemoteConnectReport` reads.
struct ConnectScript {
    // Only looks: creates, changes and deletes nothing there.
    struct LookOnly {
        bool operator==(const LookOnly&) const = default;
    };
    // Full work, once the computer's identity text equals the expected one.
    struct Connect {
        QString expecting;
        bool operator==(const Connect&) const = default;
    };
    // Full work without comparing the identity.
    struct Unchecked {
        bool operator==(const Unchecked&) const = default;
    };
    using Reach = std::variant<LookOnly, Connect, Unchecked>;

    class Refusal final : public std::exception {
    public:
        explicit Refusal(QString installID);
        const QString& installID() const { return m_installID; }
        // The id and " is not 12 lowercase hex characters".
        QString description() const { return QString::fromUtf8(m_what); }
        const char* what() const noexcept override { return m_what.constData(); }
        bool operator==(const Refusal& other) const { return m_installID == other.m_installID; }

    private:
        QString m_installID;
        QByteArray m_what;
    };

    RemoteScript script;
    QString environmentOpening;
    QString environmentClosing;

    // Throws `Refusal` for an install id that is not 12 lower-case hexadecimal digits, before anything is made.
    // Staging files whose paths the cleanup cannot name safely are left out.
    static ConnectScript make(const QString& installID, const std::optional<QString>& codexExecutable,
                              bool asksCodexAppServer, const Reach& reach, const QList<RemoteStagingFile>& stagingFiles,
                              const QString& sshdConfig);

    // Throws `RemoteConnectReport::ParseError`.
    RemoteConnectReport report(const QByteArray& output) const;

    bool operator==(const ConnectScript&) const = default;
};

size_t qHash(const ConnectScript& script, size_t seed = 0) noexcept;

} // namespace corvane
