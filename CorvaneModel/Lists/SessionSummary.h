#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Foundation/LexicalPath.h"
#include "CorvaneModel/Foundation/RawValue.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Identity/ProviderInstance.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Identity/UserProjectID.h"
#include "CorvaneModel/Lists/ActivityThread.h"
#include "CorvaneModel/Projects/ProjectRef.h"
#include "CorvaneModel/Sessions/SessionAvailability.h"
#include "CorvaneModel/Sessions/SessionOrigin.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// The one record by which every list, tab, switcher and the phone console shows a stored agent
// session: one conversation thread, represented by its newest segment. Immutable; changes come back
// from the store as a fresh summary, or as a changed copy while the store's answer is on its way.
class SessionSummary {
public:
    // Where the display name came from; ordered as declared (a name after `inferred` is no proper name).
    enum class DisplayNameSource { userEntered, providerTitle, inferred, firstQuery, projectAndDate };
    static constexpr std::array<DisplayNameSource, 5> allDisplayNameSources{
        DisplayNameSource::userEntered, DisplayNameSource::providerTitle, DisplayNameSource::inferred,
        DisplayNameSource::firstQuery, DisplayNameSource::projectAndDate};

    // What a summary is made of, built with designated initializers; every field but the key has a
    // default. The accessors below say what each holds.
    struct Fields {
        SessionKey key;
        ProviderID provider = ProviderID::claudeCode;
        QString displayName;
        DisplayNameSource displayNameSource = DisplayNameSource::projectAndDate;
        std::optional<ProjectRef> project;
        std::optional<QString> workingDirectory;
        std::optional<QString> projectDirectory;
        std::optional<QString> gitBranch;
        std::optional<QString> firstQuery;
        std::optional<QString> lastQuery;
        std::optional<Date> createdAt;
        Date lastActivityAt;
        std::optional<Date> lastOpenedAt;
        SessionOrigin origin = SessionOrigin::unknown;
        SessionAvailability availability = SessionAvailability::ok;
        bool isPinned = false;
        bool isArchived = false;
        QStringList tags;
        std::optional<QString> conversationID;
        // Below 1 is stored as 1.
        int segmentCount = 1;
        QStringList earlierTitles;
        QList<UserProjectID> userProjects;

        bool operator==(const Fields&) const = default;
    };

    // The fields are moved once, into the summary's shared copy.
    explicit SessionSummary(Fields&& fields);
    explicit SessionSummary(const Fields& fields);

    // Every field, for building a changed copy.
    const Fields& fields() const { return *m_fields; }
    const SessionKey& key() const { return m_fields->key; }
    const SessionKey& id() const { return m_fields->key; }
    ProviderID provider() const { return m_fields->provider; }
    const QString& displayName() const { return m_fields->displayName; }
    DisplayNameSource displayNameSource() const { return m_fields->displayNameSource; }
    const std::optional<ProjectRef>& project() const { return m_fields->project; }
    // The folder the agent ran in (the person's override folder when one is set).
    const std::optional<QString>& workingDirectory() const { return m_fields->workingDirectory; }
    // The session's project folder (the person's override folder when one is set).
    const std::optional<QString>& projectDirectory() const { return m_fields->projectDirectory; }
    const std::optional<QString>& gitBranch() const { return m_fields->gitBranch; }
    const std::optional<QString>& firstQuery() const { return m_fields->firstQuery; }
    const std::optional<QString>& lastQuery() const { return m_fields->lastQuery; }
    const std::optional<Date>& createdAt() const { return m_fields->createdAt; }
    Date lastActivityAt() const { return m_fields->lastActivityAt; }
    const std::optional<Date>& lastOpenedAt() const { return m_fields->lastOpenedAt; }
    SessionOrigin origin() const { return m_fields->origin; }
    SessionAvailability availability() const { return m_fields->availability; }
    // The session, or another segment of its conversation, is pinned.
    bool isPinned() const { return m_fields->isPinned; }
    bool isArchived() const { return m_fields->isArchived; }
    const QStringList& tags() const { return m_fields->tags; }
    const std::optional<QString>& conversationID() const { return m_fields->conversationID; }
    int segmentCount() const { return m_fields->segmentCount; }
    // The agent's titles of the thread's other segments, oldest first.
    const QStringList& earlierTitles() const { return m_fields->earlierTitles; }
    // In the order the session joined them.
    const QList<UserProjectID>& userProjects() const { return m_fields->userProjects; }

    // The machine of the key's qualifier; none on this computer.
    std::optional<MachineID> machine() const { return m_fields->key.machine(); }
    ProviderInstance instance() const { return {machine(), m_fields->provider}; }
    // The conversation on this machine when its identifier is known, else the session alone.
    ActivityThread activityThread() const;
    bool canResume() const { return m_fields->availability == SessionAvailability::ok; }
    // The conversation identifier for Claude Code sessions; none for other agents.
    std::optional<QString> remoteControlEntry() const;
    // The project key of the home folder, by the rule of the session's computer.
    std::optional<ProjectKey> startFolder() const;
    // The folder to resume in: the deepest checkout between the working folder and the project
    // folder, else the project folder. `isCheckout` is asked deepest first and not after a yes.
    std::optional<QString> resumeFolder(const std::function<bool(const QString&)>& isCheckout) const;
    // Whether `folder` is the home folder (project folder, else working folder) or lies inside it.
    bool isWithinHome(const QString& folder) const;
    // Whether the folder lies directly inside ".claude/worktrees".
    static bool isClaudeWorktree(const QString& folder);

    // A copy with another display name; the source stays as it was.
    SessionSummary renamed(const QString& name) const;
    // A copy with each given value replaced; the source stays as it was.
    SessionSummary with(const std::optional<QString>& displayName, const std::optional<bool>& isPinned,
                        const std::optional<QList<UserProjectID>>& userProjects) const;

    // Copies share the fields; a move copies too, so that no summary is ever left without them.
    SessionSummary(const SessionSummary&) = default;
    SessionSummary& operator=(const SessionSummary&) = default;
    ~SessionSummary() = default;

    // Exchanges the fields without counting them: neither summary is left without any.
    friend void swap(SessionSummary& a, SessionSummary& b) noexcept { a.m_fields.swap(b.m_fields); }

    bool operator==(const SessionSummary& other) const {
        return m_fields == other.m_fields || *m_fields == *other.m_fields;
    }

    // Asks for the row's count and first fields ahead of a copy: rows are made on the readers' cores, and
    // a pass over thousands of them otherwise waits on each in turn. The count sits just before the fields.
    void prefetch() const { __builtin_prefetch(reinterpret_cast<const char*>(m_fields.get()) - 16, 1); }

private:
    // Lists of ten thousand rows are grouped, split into tiers and drawn from copies of one read: shared,
    // a copy costs one count rather than a score of strings.
    std::shared_ptr<const Fields> m_fields;
};

size_t qHash(const SessionSummary& summary, size_t seed = 0) noexcept;

QString toRaw(SessionSummary::DisplayNameSource source);
template <>
std::optional<SessionSummary::DisplayNameSource>
fromRaw<SessionSummary::DisplayNameSource>(const QString& raw);
inline size_t qHash(SessionSummary::DisplayNameSource source, size_t seed = 0) noexcept {
    return qHashEnum(source, seed);
}
QJsonValue toJson(SessionSummary::DisplayNameSource source);
template <>
SessionSummary::DisplayNameSource fromJson<SessionSummary::DisplayNameSource>(const QJsonValue& value);

// Folder paths taken apart lexically: split at "/", empty pieces and "." dropped, ".." removing the
// piece before it. No file system is consulted.
namespace folders {
using corvane::lexicalComponents;
// Whether `folder` is `within` or lies inside it.
bool liesWithin(const QString& folder, const QString& within);
} // namespace folders

} // namespace corvane

// Every member is a Qt value or an optional of one, none pointing into the summary itself: a list of
// thousands grows by reallocating instead of moving each summary.
Q_DECLARE_TYPEINFO(corvane::SessionSummary, Q_RELOCATABLE_TYPE);
