#pragma once

#include "CorvaneModel/Foundation/Calendar.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Usage/UsageReport.h"
#include "CorvaneModel/Usage/UsageWeek.h"
#include "CorvaneUI/AppStatus/UsageSystem.h"
#include "CorvaneUI/Runner/RunnerSeams.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class UserDefaults;

// The weekly usage counts, kept only while the person shares them, and the parameters each update check
// sends: the system's facts and the first-check mark always, the week's counts once it is seven days old
// while daily checks are on. A week handed to a check is in flight until the check reached the site (then
// dropped) or ended without (then folded back). Everything lives in the defaults under "Usage." keys.
// Disabled counters (no update site) read and write nothing and report sharing off.
//
// Main thread only.
class UsageCounters final : public QObject, public UsageRecording {
    Q_OBJECT

public:
    static inline const QString shareKey = QStringLiteral("Usage.ShareDetails");
    static inline const QString answeredKey = QStringLiteral("Usage.QuestionAnswered");
    static inline const QString firstCheckKey = QStringLiteral("Usage.FirstCheckCounted");
    static inline const QString installMonthKey = QStringLiteral("Usage.InstallMonth");
    static inline const QString weekKey = QStringLiteral("Usage.Week");
    static inline const QString inFlightKey = QStringLiteral("Usage.WeekInFlight");
    static inline const QString runningKey = QStringLiteral("Usage.Running");
    // The updater's own record of its last check: found at a first creation, an earlier copy has checked.
    static inline const QString lastCheckKey = QStringLiteral("Updates.LastCheck");

    UsageCounters(UserDefaults& defaults, bool enabled, Calendar calendar, std::shared_ptr<WallClock> clock,
                  QObject* parent = nullptr);
    ~UsageCounters() override;

    bool isEnabled() const { return m_enabled; }
    bool sharing() const { return m_sharing; }
    bool questionAnswered() const { return m_questionAnswered; }
    const std::optional<UsageWeek>& week() const { return m_week; }
    bool firstCheck() const { return m_firstCheck; }
    const std::optional<UsageWeek>& inFlight() const { return m_inFlight; }
    const std::optional<QString>& installMonth() const { return m_installMonth; }

    // Replaced by start-up and the updates' model; both answer false until then.
    std::function<bool()> phoneConsoleOn = [] { return false; };
    std::function<bool()> checksAutomatically = [] { return false; };

    void record(const UsageWeek::Event& event) override;
    void launched(UsageWeek::Hosting hosting);
    void quitting();
    // The month the database file was made (its birth time, read on a worker), else this month.
    void noteInstallation(const QString& databasePath);
    // The database file's birth time; none when the file or its birth time cannot be read. Blocking.
    static std::optional<Date> birthTime(const QString& path);

    UsageReport reportForCheck(bool checksAutomatically, const UsageSystem& system);
    void checkLoaded();
    void checkEnded();
    UsageReport preview(bool checksAutomatically, const UsageSystem& system) const;

    void setSharingFromSettings(bool on);
    void answerQuestion(bool share);

Q_SIGNALS:
    // Any of `sharing`, `questionAnswered`, `week` or `firstCheck` changed.
    void changed();

private:
    Date now() const { return m_clock->now(); }
    UsageWeek newWeek(Date at) const;
    bool needsNewWeek(const UsageWeek& week, Date now, bool checksAutomatically) const;
    std::optional<UsageWeek> weekAtCheck(Date now, bool checksAutomatically) const;
    std::optional<UsageWeek> carriedWeek() const;
    UsageReport::Inputs inputs(bool checksAutomatically, const UsageSystem& system, Date now) const;
    // The report with this system's own words for its first two rows.
    static UsageReport localized(UsageReport report, const UsageSystem& system);
    void setSharing(bool on);
    void markAnswered();
    void setInstallMonth(Date date);
    void save();
    void savePending();
    std::optional<UsageWeek> storedWeek(const QString& key) const;
    void setWeek(std::optional<UsageWeek> week);
    void setFirstCheck(bool first);

    UserDefaults& m_defaults;
    const bool m_enabled;
    Calendar m_calendar;
    std::shared_ptr<WallClock> m_clock;
    bool m_sharing = false;
    bool m_questionAnswered = false;
    std::optional<UsageWeek> m_week;
    bool m_firstCheck = false;
    std::optional<UsageWeek> m_inFlight;
    std::optional<QString> m_installMonth;
    std::optional<UsageWeek::Hosting> m_hosting;
    bool m_savePending = false;
};

} // namespace corvane
