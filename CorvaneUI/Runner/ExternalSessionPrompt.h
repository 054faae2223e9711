#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Processes/ProcessRef.h"
#include "CorvaneModel/Providers/ExternalSession.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <type_traits>
#include <variant>

namespace corvane {

// The question a window asks before it resumes a session whose conversation already runs outside the
// program: what runs where, and the ways out. Identified by its session's key, so one per session.
struct ExternalSessionPrompt {
    // One button of the question, in the order the runner composes them.
    class Action {
    public:
        // The proof that a process about to be stopped is the one the survey saw, so that a process
        // number used again after that process ended is never signalled.
        struct Stoppable {
            ProcessRef process;
            Date startedAt;
            std::optional<quint64> startTicks;
            bool operator==(const Stoppable&) const = default;
        };

        // Show the tmux pane that holds the conversation here.
        struct OpenHere {
            QString tmuxTarget;
            ProcessRef process;
            bool operator==(const OpenHere&) const = default;
        };
        struct OpenOnWeb {
            QUrl url;
            bool operator==(const OpenOnWeb&) const = default;
        };
        struct StopAndResume {
            QList<Stoppable> processes;
            bool operator==(const StopAndResume&) const = default;
        };
        struct ResumeAfterCodex {
            bool operator==(const ResumeAfterCodex&) const = default;
        };
        struct StartSecondAgent {
            bool operator==(const StartSecondAgent&) const = default;
        };
        struct Cancel {
            bool operator==(const Cancel&) const = default;
        };
        using Value =
            std::variant<OpenHere, OpenOnWeb, StopAndResume, ResumeAfterCodex, StartSecondAgent, Cancel>;

        template <class Case>
        requires std::is_constructible_v<Value, Case&&> Action(Case&& value)
            : m_value(std::forward<Case>(value)) {}

        const Value& value() const { return m_value; }
        template <class Case>
        bool is() const {
            return std::holds_alternative<Case>(m_value);
        }
        template <class Case>
        const Case* as() const {
            return std::get_if<Case>(&m_value);
        }

        // "here:", "web:", "stop:" with the processes, "resume", "second" or "cancel".
        QString id() const;
        QString title() const;
        // Stopping processes and starting a second agent: their titles end in an ellipsis.
        bool isConsequential() const;

        bool operator==(const Action&) const = default;

    private:
        Value m_value;
    };

    SessionSummary session;
    // None: the session's own folder.
    std::optional<QString> directory;
    // The most urgent outside run of the survey.
    ExternalSession principal;
    // How many further outside runs matched.
    int others = 0;
    QList<Action> actions;
    // What the survey could not read, when it fell short.
    std::optional<QString> shortfall;
    Date now;
    // The session's computer; none for this one.
    std::optional<QString> machineName;

    const SessionKey& id() const { return session.key(); }

    // "This conversation is already running" and its kin, with " on " and the computer.
    QString title() const;
    // Where it runs, why nothing starts beside it, what else matched and what could not be read: paragraphs
    // joined by a blank line.
    QString message() const;
    // Why the question offers no stop for a run of this very conversation; none when it does, or may.
    std::optional<QString> stopWithheldReason() const;
    // The first paragraph of the message.
    QString locationSentence() const;
    // Whole minutes up to 59, hours up to 47, then days; never less than "1 min".
    static QString duration(double seconds);

    // The proof for the principal's own process, when its start is known; none for any other process.
    std::optional<Action::Stoppable> proof(const ProcessRef& process) const;

    bool operator==(const ExternalSessionPrompt&) const = default;
};

size_t qHash(const ExternalSessionPrompt::Action::Stoppable& proof, size_t seed = 0) noexcept;
size_t qHash(const ExternalSessionPrompt::Action& action, size_t seed = 0) noexcept;

} // namespace corvane
