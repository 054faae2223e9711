#pragma once

#include "CorvaneCore/Store/KeptPhraseLimits.h"
#include "CorvaneCore/Store/SQLArguments.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Identity/UserProjectID.h"
#include "CorvaneModel/Lists/SearchHit.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <utility>

namespace SQLite {
class Database;
}

namespace corvane {

namespace store {
class KeptPhraseMemory;
}

// The hits a search holds before its scan of prompts, and those the scan adds, counted by what the answer
// shows one of each (a conversation thread, or a session outside any): a scan that meets sessions in
// falling order of rank may stop once `limit` of them rank above anything it could still add.
class SearchStanding {
public:
    explicit SearchStanding(int limit)
        : m_limit(limit) {}
    void add(const SearchHit& hit);
    void add(const QString& unit, double rank);
    // Whether `limit` of the held units rank above `bound`.
    bool outranks(double bound) const;
    // Threads are told apart by their conversation alone: two of one name on different computers count
    // once, which can only delay a stop.
    static QString unitOf(const std::optional<QString>& conversation, const QString& sessionKey);

private:
    int m_limit;
    QHash<QString, double> m_best;
};

// One full-text search of the index: the typed text, its search words and the moment it began. Each
// matcher runs its queries on an open connection and answers ranked hits.
class SearchQuery {
public:
    // The typed text trimmed, its words folded for search.
    static SearchQuery make(const QString& typed, Date now);
    SearchQuery(QString original, QStringList terms, Date now)
        : m_original(std::move(original))
        , m_terms(std::move(terms))
        , m_now(now) {}

    // The same search, ranking common phrases from their kept records when they are kept and telling
    // `notes` what it learned of them; without it every phrase is ranked whole by the index. Both must
    // outlive the matchers' calls.
    SearchQuery keepingPhrases(const store::KeptPhraseLimits& limits, store::KeptPhraseNotes& notes,
                               store::KeptPhraseMemory* memory = nullptr) const;

    const QString& original() const { return m_original; }
    const QStringList& terms() const { return m_terms; }
    Date now() const { return m_now; }

    // Terms the trigram index can find (3 or more characters), and the shorter ones.
    QStringList trigramTerms() const;
    QStringList shortTerms() const;
    // The folded text holds every term.
    bool contains(const QString& text) const;
    // Every term as a quoted prefix query, all required.
    QString metadataExpression() const;
    // Every trigram term as a quoted phrase, all required.
    QString trigramExpression() const;
    // The prompts of the full-text index that match the first bound value (`trigramExpression`), best
    // bm25 first, ties by prompt id, at most the second bound value of them: "query_id, fts_rank".
    static const std::string& rankedPrompts();

    struct Narrowing {
        std::string sql;
        store::SQLArguments arguments;
        // A condition that `sql` implies and the sessions' indexes can answer, for reading the prompts
        // that pass without a scan of every session.
        std::string indexed;
        store::SQLArguments indexedArguments;
    };
    static Narrowing narrowing(const std::optional<MachineID>& machine,
                               const std::optional<ProjectKey>& folder,
                               const std::optional<UserProjectID>& project);
    // Wraps a query of ranked session ids into one that selects whole session rows.
    static std::string decorated(const std::string& inner, const std::string& order);

    QList<SearchHit> matchMetadata(SQLite::Database& db, int limit, const std::optional<MachineID>& machine,
                                   const std::optional<ProjectKey>& folder,
                                   const std::optional<UserProjectID>& project) const;
    // With `standing`, a scan for short words stops once no later prompt can enter the answer it stands for.
    QList<SearchHit> matchQueries(SQLite::Database& db, int limit, const std::optional<MachineID>& machine,
                                  const std::optional<ProjectKey>& folder,
                                  const std::optional<UserProjectID>& project,
                                  const SearchStanding* standing = nullptr) const;
    QList<SearchHit> matchMachineNames(SQLite::Database& db, int limit,
                                       const std::optional<ProjectKey>& folder) const;
    QList<SearchHit> matchUserProjectNames(SQLite::Database& db, int limit,
                                           const std::optional<ProjectKey>& folder) const;
    QList<SearchHit> listedSessions(const MachineID& machine, SQLite::Database& db, int limit,
                                    const std::optional<ProjectKey>& folder) const;
    QList<SearchHit> listedSessions(const UserProjectID& project, SQLite::Database& db, int limit,
                                    const std::optional<ProjectKey>& folder) const;

    // An excerpt of `text` around the first match of the terms, with the ranges of every match in it.
    static std::pair<QString, QList<TextRange>> snippet(const QString& text, const QStringList& terms,
                                                        int window);
    // 100 for activity now, falling to 0 over a year.
    double recencyBonus(Date lastActivity) const;

private:
    // The prompt hits of the trigram index: the best prompt of each of the best `limit` sessions by
    // that prompt, among the matches that pass the listed condition and the narrowing, in rank order.
    QList<SearchHit> rankedQueries(SQLite::Database& db, int limit, const Narrowing& narrowed) const;
    // The prompts a backlog's run left waiting for the prompt index are in no row of it: until they are in,
    // they are tested one by one, newest sessions first, and ranked as the scan for short words ranks.
    void appendWaitingPrompts(SQLite::Database& db, int limit, const Narrowing& narrowed,
                              QList<SearchHit>& hits) const;
    // The terms left after the name took those that begin one of its words; none when it took none.
    std::optional<QStringList> termsLeftAfter(const QString& name) const;
    // The hits of a machine's or user project's name: a search of the terms left within it, or, when
    // the name took every term, its listed sessions.
    template <class Owner>
    QList<SearchHit> matchName(SQLite::Database& db, int limit, const std::optional<ProjectKey>& folder,
                               const Owner& owner, const QString& name) const;

    QString m_original;
    QStringList m_terms;
    Date m_now;
    const store::KeptPhraseLimits* m_keptLimits = nullptr;
    store::KeptPhraseNotes* m_keptNotes = nullptr;
    store::KeptPhraseMemory* m_keptMemory = nullptr;
};

} // namespace corvane
