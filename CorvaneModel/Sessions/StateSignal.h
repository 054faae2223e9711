#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/ProviderSessionID.h"

#include <QString>

#include <optional>

namespace corvane {

// One event about a session's state, as a provider reads it from the agent's hooks or output.
struct StateSignal {
    // The kind of a notification.
    class Notice {
    public:
        enum class Kind { permissionPrompt, idlePrompt, other };

        static Notice permissionPrompt() { return Notice(Kind::permissionPrompt, {}); }
        static Notice idlePrompt() { return Notice(Kind::idlePrompt, {}); }
        static Notice other(QString type) { return Notice(Kind::other, std::move(type)); }

        Kind kind() const { return m_kind; }
        // The notification's own type text of `other`; empty for the other cases.
        const QString& otherType() const { return m_type; }

        bool operator==(const Notice&) const = default;

    private:
        Notice(Kind kind, QString type)
            : m_kind(kind)
            , m_type(std::move(type)) {}
        Kind m_kind;
        QString m_type;
    };

    // What happened.
    class Kind {
    public:
        enum class Case {
            sessionStart, // with an optional source
            sessionEnd,   // with an optional reason
            userPromptSubmit,
            stop,
            notification, // with a notice
            taskStarted,
            taskComplete,
            output,
            transcriptTouched,
        };

        static Kind sessionStart(std::optional<QString> source = std::nullopt) {
            return Kind(Case::sessionStart, std::move(source));
        }
        static Kind sessionEnd(std::optional<QString> reason = std::nullopt) {
            return Kind(Case::sessionEnd, std::move(reason));
        }
        static Kind userPromptSubmit() { return Kind(Case::userPromptSubmit); }
        static Kind stop() { return Kind(Case::stop); }
        static Kind notification(Notice notice) {
            Kind kind(Case::notification);
            kind.m_notice = std::move(notice);
            return kind;
        }
        static Kind taskStarted() { return Kind(Case::taskStarted); }
        static Kind taskComplete() { return Kind(Case::taskComplete); }
        static Kind output() { return Kind(Case::output); }
        static Kind transcriptTouched() { return Kind(Case::transcriptTouched); }

        Case kind() const { return m_case; }
        // The source of `sessionStart`.
        std::optional<QString> source() const { return m_case == Case::sessionStart ? m_text : std::nullopt; }
        // The reason of `sessionEnd`.
        std::optional<QString> reason() const { return m_case == Case::sessionEnd ? m_text : std::nullopt; }
        // The notice of `notification`.
        const std::optional<Notice>& notice() const { return m_notice; }

        bool operator==(const Kind&) const = default;

    private:
        explicit Kind(Case c, std::optional<QString> text = std::nullopt)
            : m_case(c)
            , m_text(std::move(text)) {}
        Case m_case;
        std::optional<QString> m_text;
        std::optional<Notice> m_notice;
    };

    Kind kind;
    // The agent's session, when the event names it.
    std::optional<ProviderSessionID> session;
    // The launch the event came from, when known.
    std::optional<ExecutionID> execution;
    Date at;

    bool operator==(const StateSignal&) const = default;
};

size_t qHash(const StateSignal::Notice& notice, size_t seed = 0) noexcept;
size_t qHash(const StateSignal::Kind& kind, size_t seed = 0) noexcept;
size_t qHash(const StateSignal& signal, size_t seed = 0) noexcept;

} // namespace corvane
