#pragma once

#include "CorvaneCore/Machines/RemoteConnectReport.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneModel/Providers/StoragePattern.h"

#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace corvane {

// One storage pattern on another computer: which files below a root the watch loop lists.
struct RemoteWatchPattern {
    using Kind = StoragePattern::Kind;

    // An absolute folder.
    QString root;
    // Relative to the root; "." or empty is the root itself.
    QString folder;
    // How many levels below the folder a matching file lies.
    int depth = 1;
    // A shell glob for the file's name.
    QString name;
    Kind kind = Kind::appendOnly;

    QString directory() const;
    bool operator==(const RemoteWatchPattern&) const = default;
};

size_t qHash(const RemoteWatchPattern& pattern, size_t seed = 0) noexcept;

// The text of one watch loop for one computer, ready to be sent: a prelude generated from the computer's facts,
// the fixed loop body, and a tail that pipes the loop through the reducer.
struct WatchChannelScript {
    enum class ProcessDialect { linux, darwin };

    struct Parameters {
        ProcessDialect processes = ProcessDialect::linux;
        bool findIsGNU = true;
        RemoteConnectReport::StatDialect stat = RemoteConnectReport::StatDialect::gnu;
        QString awk;
        bool prefersMawk = true;
        std::optional<QString> tmux;
        QString runtimeFolder;
        QList<RemoteWatchPattern> patterns;
        std::optional<QString> transcripts;
        int transcriptDepth = 2;
        std::optional<QString> codexSessions;
        std::optional<QString> codexLocks;
        // Seconds.
        double interval = 2;
        int fullListingEvery = 15;
        QString procRoot;
        quint64 listsSince = 0;
        quint64 paceSince = 0;

        bool operator==(const Parameters&) const = default;
    };

    class Refusal final : public std::exception {
    public:
        enum class Kind { pattern, linuxNeedsGNUFind, unknownStat, interval, mark };
        static Refusal pattern(QString text) { return Refusal(Kind::pattern, std::move(text)); }
        static Refusal linuxNeedsGNUFind() { return Refusal(Kind::linuxNeedsGNUFind, {}); }
        static Refusal unknownStat() { return Refusal(Kind::unknownStat, {}); }
        static Refusal interval() { return Refusal(Kind::interval, {}); }
        static Refusal mark() { return Refusal(Kind::mark, {}); }

        Kind kind() const { return m_kind; }
        QString description() const;
        const char* what() const noexcept override { return m_what.constData(); }
        bool operator==(const Refusal& other) const { return m_kind == other.m_kind && m_text == other.m_text; }

    private:
        Refusal(Kind kind, QString text);
        Kind m_kind;
        QString m_text;
        QByteArray m_what;
    };

    // Throws `Refusal`. The start mark prefixes every control line and stands in the reducer's awk pattern.
    WatchChannelScript(const Parameters& parameters, bool once, const QString& startMark);

    RemoteScript script;
    bool isOnce = false;

    // The fixed body: the loop and its sections.
    static QString functions();
    // The reducer's awk program and the process scanner's.
    static QString reducer();
    static QString agentScanner();

    static QString fullListing(const Parameters& parameters);
    static QString listFilesCommand(const Parameters& parameters);
    static QString listDirsCommand(const Parameters& parameters);
    // A backslash before every "*", "?", "[", "]" and "\", so that find's -path reads the text literally.
    static QString escapedForFind(const QString& text);
    static QString withoutTrailingSlash(const QString& text);

    bool operator==(const WatchChannelScript&) const = default;
};

size_t qHash(const WatchChannelScript& script, size_t seed = 0) noexcept;

} // namespace corvane
