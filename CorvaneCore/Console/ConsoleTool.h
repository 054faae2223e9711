#pragma once

// A call of one of the console model's tools read into a value, or why it cannot be read; and the one
// rule for the name of a new folder.

#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <optional>
#include <variant>

namespace corvane {

struct ConsoleTool {
    struct ListSessions {
        std::optional<QString> place;
        bool operator==(const ListSessions&) const = default;
    };
    struct SearchSessions {
        QString words;
        bool operator==(const SearchSessions&) const = default;
    };
    struct FindPlaces {
        QString words;
        bool operator==(const FindPlaces&) const = default;
    };
    // A row of the last listing.
    struct Propose {
        int number = 0;
        std::optional<QString> prompt;
        bool operator==(const Propose&) const = default;
    };
    struct ProposeNewFolder {
        QString name;
        std::optional<QString> prompt;
        bool operator==(const ProposeNewFolder&) const = default;
    };

    class Refusal {
    public:
        enum class Kind { unknownTool, unreadableArguments, missing, notANumber };

        static Refusal unknownTool(QString name) { return Refusal(Kind::unknownTool, std::move(name)); }
        static Refusal unreadableArguments() { return Refusal(Kind::unreadableArguments, {}); }
        static Refusal missing(QString key) { return Refusal(Kind::missing, std::move(key)); }
        static Refusal notANumber(QString key) { return Refusal(Kind::notANumber, std::move(key)); }

        Kind kind() const { return m_kind; }
        // The tool's name or the argument's key.
        const QString& subject() const { return m_subject; }
        // What the model is told.
        QString description() const;

        bool operator==(const Refusal&) const = default;

    private:
        Refusal(Kind kind, QString subject)
            : m_kind(kind)
            , m_subject(std::move(subject)) {}
        Kind m_kind;
        QString m_subject;
    };

    std::variant<ListSessions, SearchSessions, FindPlaces, Propose, ProposeNewFolder> call;

    // `arguments` is the JSON object text of the call; blank text is an empty object.
    static std::variant<ConsoleTool, Refusal> parse(QStringView name, QStringView arguments);
    // A row number from a JSON number (1 to 999999, whole) or from a string as the person writes one.
    static std::optional<int> number(const QJsonValue& value);

    bool operator==(const ConsoleTool&) const = default;
};

struct ConsoleFolderName {
    ConsoleFolderName() = delete;

    static constexpr qsizetype characterLimit = 64;

    class Refusal {
    public:
        enum class Kind { empty, slash, leadingDot, controlCharacter, tooLong };

        static Refusal empty() { return Refusal(Kind::empty, 0); }
        static Refusal slash() { return Refusal(Kind::slash, 0); }
        static Refusal leadingDot() { return Refusal(Kind::leadingDot, 0); }
        static Refusal controlCharacter() { return Refusal(Kind::controlCharacter, 0); }
        static Refusal tooLong(qsizetype length) { return Refusal(Kind::tooLong, length); }

        Kind kind() const { return m_kind; }
        // tooLong: the name's length in characters.
        qsizetype length() const { return m_length; }
        QString reply() const;

        bool operator==(const Refusal&) const = default;

    private:
        Refusal(Kind kind, qsizetype length)
            : m_kind(kind)
            , m_length(length) {}
        Kind m_kind;
        qsizetype m_length;
    };

    // None when the name may be used. Callers pass the name trimmed.
    static std::optional<Refusal> refusal(QStringView name);
};

} // namespace corvane
