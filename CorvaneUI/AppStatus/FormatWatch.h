#pragma once

#include "CorvaneCore/Launching/LiveSurvey.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Providers/FormatNotice.h"
#include "CorvaneModel/Providers/ParseHealth.h"
#include "CorvaneModel/Usage/UsageWeek.h"
#include "CorvaneUI/Runner/RunnerSeams.h"
#include "CorvaneUI/Visibility/WindowVisibility.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class UserDefaults;
class WakeableSleep;
class WindowVisibility;

// Notices that an agent writes something the program no longer understands: its register of running
// sessions or thread locks (three problem surveys in a row), its transcripts (as the indexer's parse health
// tells), or the answer of its usage check. One notice per agent instance and source; the person may dismiss
// one for the agent version it was seen with. Notices and dismissals are kept in the defaults, withdrawn when
// another version of the agent is installed, and dropped when the program is another build.
//
// Main thread only.
class FormatWatch final : public QObject, public FormatWatching {
    Q_OBJECT

public:
    using Execution = FormatWatching::Execution;
    using Health = std::function<QCoro::Task<QHash<ProviderInstance, ParseHealth>>()>;
    using CountUsage = std::function<void(const UsageWeek::Event&)>;

    static constexpr int surveysBeforeNotice = 3;
    static inline const QString noticesKey = QStringLiteral("formatNotices");
    static inline const QString dismissedKey = QStringLiteral("formatNoticesDismissed");
    // Longer problem texts (an agent's own words may run to any length) are kept cut to this many
    // characters and an ellipsis.
    static constexpr qsizetype problemLimit = 400;

    // What a register reading holds against the agent.
    struct Problem {
        QString text;
        std::optional<QString> version;
        bool operator==(const Problem&) const = default;
    };

    // Loads the kept notices and dismissals from `defaults`, dropping those of another build than `build`.
    FormatWatch(UserDefaults& defaults, Date startedAt, std::optional<QString> build,
                std::shared_ptr<WallClock> clock, QObject* parent = nullptr);
    ~FormatWatch() override;

    // The raised notices that are not dismissed, by first sighting then id. Equal writes notify nobody.
    QList<FormatNotice> notices() const { return m_notices.value(); }
    QBindable<QList<FormatNotice>> bindableNotices() { return &m_notices; }
    // Every raised notice, dismissed ones too, by id.
    const QHash<QString, FormatNotice>& raised() const { return m_raised; }
    const QSet<QString>& dismissed() const { return m_dismissed; }

    // Called with "used notice" whenever notices newly show, and once now when some already do.
    void setCountUsage(CountUsage count);

    // Starts the loop over the indexer's parse health, first at once, then every `every` while a window is
    // seen (or no visibility is followed) and `unseenEvery` while none is. Replaces a running loop.
    void watch(Health health, std::chrono::nanoseconds every, std::chrono::nanoseconds unseenEvery);
    bool isWatching() const { return m_watcher != nullptr; }
    // The loop's pace follows `visibility`, and a window becoming seen ends its pause.
    void follow(WindowVisibility& visibility);

    void installedVersions(const QHash<ProviderInstance, QString>& versions, Date at) override;
    void observe(const LiveSurvey& survey, const QList<Execution>& executions, Date at) override;
    void observe(const QHash<ProviderInstance, ParseHealth>& health, Date at);
    // An unexpected answer of the agent's usage check on this computer.
    void observeUsageCheckProblem(const QString& problem, ProviderID provider,
                                  const std::optional<QString>& version, Date at);
    // While a usage-check notice of the agent stands, dismissed or not.
    bool hasStoppedUsageCheck(ProviderID provider) const;

    void dismiss(const FormatNotice& notice);
    // The notice's id, "@", and its installed version, else its version, else nothing.
    static QString dismissalKey(const FormatNotice& notice);
    // Writes the notices and dismissals, then publishes.
    void save();

    static std::optional<Problem> registerProblem(ProviderID provider, const RegisterReading& reading,
                                                  const QList<Execution>& used,
                                                  const QHash<ExecutionID, QSet<LiveConversation>>& own);

Q_SIGNALS:
    void noticesChanged();

private:
    void load();
    void publish();
    void merge(FormatNotice candidate, bool usageCheck = false, bool versionGiven = false);
    FormatNotice candidate(const ProviderInstance& instance, FormatNotice::Source source, QString problem,
                           std::optional<QString> version, Date at) const;
    static QCoro::Task<void> runLoop(QPointer<FormatWatch> watch, Health health,
                                     std::chrono::nanoseconds every, std::chrono::nanoseconds unseenEvery,
                                     CancellationToken token);

    UserDefaults& m_defaults;
    std::shared_ptr<WallClock> m_clock;
    Date m_startedAt;
    std::optional<QString> m_build;
    CountUsage m_countUsage;
    QHash<QString, FormatNotice> m_raised;
    QSet<QString> m_dismissed;
    QHash<ProviderInstance, int> m_streaks;
    QHash<ProviderInstance, QString> m_installed;
    QHash<ProviderInstance, Date> m_updatedAt;
    std::unique_ptr<CancellationSource> m_watcher;
    QPointer<WindowVisibility> m_visibility;
    std::unique_ptr<WakeableSleep> m_healthPause;

    Q_OBJECT_BINDABLE_PROPERTY(FormatWatch, QList<FormatNotice>, m_notices, &FormatWatch::noticesChanged)
};

} // namespace corvane
