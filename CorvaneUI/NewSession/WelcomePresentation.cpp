/*
 * Reduces session counts, the providers they came from and the agents' states to one comparable
 * value, and words it for display. The constructors settle the stage and fill in a state for each
 * provider; the const methods then only read those members. Lists and joined names are built by
 * walking allProviderIDs, because a QSet has no dependable order.
 */
#include "CorvaneUI/NewSession/WelcomePresentation.h"

namespace corvane {

namespace {

QSet<ProviderID> everyProvider() {
    return QSet<ProviderID>(allProviderIDs.cbegin(), allProviderIDs.cend());
}

QString counted(qsizetype count, const QString& noun, const QLocale& locale) {
    return locale.toString(static_cast<qlonglong>(count)) + u' ' + noun +
           (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

namespace {

// Stops as soon as each provider has been seen, so a long list is usually not read to its end.
QSet<ProviderID> providersOf(const QList<SessionSummary>& rows) {
    QSet<ProviderID> listed;
    for (const SessionSummary& row : rows) {
        listed.insert(row.provider());
        if (listed.size() == qsizetype(allProviderIDs.size())) break;
    }
    return listed;
}

} // namespace

WelcomePresentation::WelcomePresentation(const QList<SessionSummary>& rows, qsizetype folders,
                                         bool hasSettled, const QHash<ProviderID, Agent>& given)
    : WelcomePresentation(rows.size(), providersOf(rows), folders, hasSettled, given) {}

WelcomePresentation::WelcomePresentation(qsizetype sessions, const QSet<ProviderID>& listed,
                                         qsizetype folders, bool hasSettled,
                                         const QHash<ProviderID, Agent>& given)
    : listedProviders(listed) {
    // Any session at all means `found`, settled or not; hasSettled then only marks the count as
    // complete. With 0 sessions it decides between `empty` (settled) and `reading` (still
    // looking).
    if (sessions > 0) {
        stage = Stage::found(sessions, folders, hasSettled);
    } else {
        stage = hasSettled ? Stage::empty() : Stage::reading();
    }
    // Each provider gets an entry, so a caller that leaves an agent out and one that passes
    // `checking` for it produce equal presentations.
    for (const ProviderID provider : allProviderIDs)
        agents.insert(provider, given.value(provider, Agent::checking()));
}

std::optional<QString> WelcomePresentation::countPhrase(const QLocale& locale) const {
    if (stage.kind != Stage::Kind::found) return std::nullopt;
    return counted(stage.sessions, QStringLiteral("session"), locale) + QStringLiteral(" in ") +
           counted(stage.projects, QStringLiteral("folder"), locale);
}

// An agent being checked or updated is not missing, so this stays false until the last one has
// turned out unusable or not found.
bool WelcomePresentation::hasNoAgent() const {
    return std::all_of(allProviderIDs.cbegin(), allProviderIDs.cend(),
                       [&](ProviderID provider) { return agents.value(provider).isMissing(); });
}

QString WelcomePresentation::sourcesPhrase() const {
    return names(listedProviders.isEmpty() ? everyProvider() : listedProviders, QStringLiteral("and"));
}

QString WelcomePresentation::sourcesOrPhrase() const {
    return names(listedProviders.isEmpty() ? everyProvider() : listedProviders, QStringLiteral("or"));
}

QList<ProviderID> WelcomePresentation::unfoundProviders() const {
    QList<ProviderID> unfound;
    for (const ProviderID provider : allProviderIDs)
        if (listedProviders.contains(provider) && agents.value(provider).kind == Agent::Kind::notFound)
            unfound.append(provider);
    return unfound;
}

QList<WelcomePresentation::BrokenAgent> WelcomePresentation::brokenProviders() const {
    QList<BrokenAgent> broken;
    for (const ProviderID provider : allProviderIDs) {
        const Agent agent = agents.value(provider);
        // An unusable agent without a text is still reported, with an empty reason.
        if (listedProviders.contains(provider) && agent.kind == Agent::Kind::unusable)
            broken.append(BrokenAgent{.provider = provider, .reason = agent.text.value_or(QString())});
    }
    return broken;
}

QUrl WelcomePresentation::installPage(ProviderID provider) {
    switch (provider) {
    case ProviderID::claudeCode:
        return QUrl(QStringLiteral("https://docs.anthropic.com/en/docs/claude-code/setup"));
    case ProviderID::codex:
        return QUrl(QStringLiteral("https://github.com/openai/codex#quickstart"));
    }
    // Reached only for a value outside the enumerators; the result is then an empty URL.
    return {};
}

// Each gap gets the same word, with no commas: three names would read "A and B and C". An empty
// set gives an empty string, which is why sourcesPhrase and sourcesOrPhrase swap in every provider
// first.
QString WelcomePresentation::names(const QSet<ProviderID>& providers, const QString& word) {
    QStringList named;
    for (const ProviderID provider : allProviderIDs)
        if (providers.contains(provider)) named.append(displayName(provider));
    return named.join(u' ' + word + u' ');
}

} // namespace corvane
