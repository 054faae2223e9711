#pragma once

#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Lists/SessionSummary.h"

#include <QHash>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvane {

// What the welcome draws from: how far the index has come for this computer, the state of each agent
// program here, and which agents the listed sessions came from; with every phrase built from counts and
// agent names. A value: it holds no reference to any service.
class WelcomePresentation {
public:
    struct Stage {
        enum class Kind { found, reading, empty };
        Kind kind = Kind::reading;
        // Only for `found`.
        qsizetype sessions = 0;
        qsizetype projects = 0;
        // The first indexing pass has settled, so no more are expected.
        bool isComplete = false;

        static Stage found(qsizetype sessions, qsizetype projects, bool isComplete) {
            return {Kind::found, sessions, projects, isComplete};
        }
        static Stage reading() { return {Kind::reading}; }
        static Stage empty() { return {Kind::empty}; }
        bool operator==(const Stage&) const = default;
    };

    struct Agent {
        enum class Kind { installed, unusable, checking, updating, notFound };
        Kind kind = Kind::checking;
        // The version when installed (absent when the program reported none), the reason when unusable.
        std::optional<QString> text;

        static Agent installed(std::optional<QString> version) {
            return {Kind::installed, std::move(version)};
        }
        static Agent unusable(QString reason) { return {Kind::unusable, std::move(reason)}; }
        static Agent checking() { return {Kind::checking, std::nullopt}; }
        static Agent updating() { return {Kind::updating, std::nullopt}; }
        static Agent notFound() { return {Kind::notFound, std::nullopt}; }

        bool isInstalled() const { return kind == Kind::installed; }
        bool isMissing() const { return kind == Kind::unusable || kind == Kind::notFound; }
        bool operator==(const Agent&) const = default;
    };

    struct BrokenAgent {
        ProviderID provider;
        QString reason;
        bool operator==(const BrokenAgent&) const = default;
    };

    // `rows` are this computer's listed sessions and `folders` the number of its folder groups, a linked
    // worktree shown under its repository not counted; an agent missing from `agents` is still being checked.
    WelcomePresentation(const QList<SessionSummary>& rows, qsizetype folders, bool hasSettled,
                        const QHash<ProviderID, Agent>& agents);
    // The same from the rows' count and the agents they came from, for a caller that has not copied them.
    WelcomePresentation(qsizetype sessions, const QSet<ProviderID>& listed, qsizetype folders,
                        bool hasSettled, const QHash<ProviderID, Agent>& agents);

    Stage stage;
    QHash<ProviderID, Agent> agents;
    QSet<ProviderID> listedProviders;

    // "12 sessions in 3 folders", the numbers in the locale's integer format; none outside `found`.
    std::optional<QString> countPhrase(const QLocale& locale = QLocale()) const;
    // Every agent is unusable or not found.
    bool hasNoAgent() const;
    // The listed agents' names joined by "and"; all agents when none is listed.
    QString sourcesPhrase() const;
    // The same names joined by "or".
    QString sourcesOrPhrase() const;
    // Listed agents only, in the agents' order.
    QList<ProviderID> unfoundProviders() const;
    QList<BrokenAgent> brokenProviders() const;

    static QUrl installPage(ProviderID provider);
    // Names in the agents' order, joined by " <word> ".
    static QString names(const QSet<ProviderID>& providers, const QString& word);

    bool operator==(const WelcomePresentation&) const = default;
};

} // namespace corvane
