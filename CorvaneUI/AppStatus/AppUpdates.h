#pragma once

#include "CorvaneCore/Updates/UpdateFeed.h"
#include "CorvaneModel/Foundation/Calendar.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Usage/UsageReport.h"
#include "CorvaneUI/AppStatus/LaunchLocation.h"
#include "CorvaneUI/AppStatus/UsageCounters.h"
#include "CorvaneUI/AppStatus/UsageSystem.h"

#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QTimer;
class QMessageBox;
class QWidget;

namespace corvane {

class UserDefaults;

// The program's one model of its own updates. Made once, it decides for the whole run whether this copy
// looks for updates (an update site set in "Updates.Feed", a build with a revision, a folder it can write
// to); when it does, it runs the updater: each check asks the site once with the usage counters'
// parameters, tells the counters how it went and shows what it found. It never downloads or installs
// anything: the person updates the source folder. When it does not look, it keeps the reason for the
// settings, and its counters are disabled. Main thread.
class AppUpdates final : public QObject {
    Q_OBJECT

public:
    static inline const QString feedKey = QStringLiteral("Updates.Feed");
    static inline const QString checksAutomaticallyKey = QStringLiteral("Updates.ChecksAutomatically");
    static inline const QString lastCheckKey = UsageCounters::lastCheckKey;
    static constexpr double checkInterval = 86400;

    // Unavailable with the reason shown to the person, or available (no reason).
    struct Availability {
        std::optional<QString> reason;
        bool isAvailable() const { return !reason; }
        bool operator==(const Availability&) const = default;
    };

    // The build's own facts, compiled in.
    struct Build {
        std::optional<QString> version;
        std::optional<QString> revision;
        // Where `git pull` and `make run` update this copy.
        QString sourceFolder;
    };

    struct Setup {
        UserDefaults& defaults;
        Build build;
        LaunchLocation location = LaunchLocation::settled;
        std::shared_ptr<WallClock> clock;
        Calendar calendar = Calendar::current();
        UsageSystem system = UsageSystem::current();
    };

    explicit AppUpdates(Setup setup, QObject* parent = nullptr);
    ~AppUpdates() override;

    static Availability availabilityOf(const std::optional<QJsonValue>& feed,
                                       const std::optional<QString>& revision, LaunchLocation location);
    // "Corvane/" and the version (else the revision, else "?"), " Qt/" and Qt's version, in ASCII.
    static QString userAgentOf(const std::optional<QString>& version, const std::optional<QString>& revision);

    const Availability& availability() const { return m_availability; }
    bool canCheck() const { return m_feed != nullptr; }
    bool checksAutomatically() const { return m_checksAutomatically; }
    // Nothing is ever installed here: these stay false and absent.
    bool installsAutomatically() const { return false; }
    std::optional<QString> waitingVersion() const { return std::nullopt; }
    std::optional<Date> lastChecked() const { return m_lastChecked; }
    bool isShowingUpdater() const { return m_isShowingUpdater; }
    UsageCounters& usage() const { return *m_usage; }
    // Held strongly here; the runner takes it weakly.
    std::shared_ptr<UsageCounters> usagePointer() const { return m_usage; }
    const UsageSystem& system() const { return m_system; }
    const QString& userAgent() const { return m_userAgent; }
    const std::optional<QUrl>& feedURL() const { return m_feedURL; }
    const Build& build() const { return m_build; }
    Date now() const { return m_clock->now(); }
    // The updater, while there is one.
    UpdateFeed* updater() const { return m_feed; }

    // A check the person asked for: its outcome is always shown, and while it runs longer than
    // `checkingShownAfter` a window says so and offers to cancel it. While the daily check runs, that one
    // becomes the person's. Does nothing without an updater.
    void checkNow();
    // Whether a check, the person's or the daily one, is under way.
    bool isChecking() const { return m_feed && m_feed->isChecking(); }
    // Gives the running check up; it ends as one that did not reach the site, and shows nothing.
    void cancelCheck();
    // The window that says a check the person asked for is under way; none while none is up.
    QDialog* checkingWindow() const { return m_checking; }
    static constexpr std::chrono::milliseconds checkingShownAfter{300};
    void setChecksAutomatically(bool on);
    void setInstallsAutomatically(bool on);
    void refresh();
    UsageReport preview() const;
    // The address every check asks, with the report's every-check part; none without a feed.
    std::optional<QString> everyCheckURL(const UsageReport& report) const;
    // No update here ever announces a relaunch: false, and nothing is kept.
    bool takeRelaunch(Date now);

    // The parameters of a feed request: the report for the check inside an update session, the
    // preview's every-check part outside one; none while unavailable.
    UpdateFeed::Parameters feedParameters(bool inUpdateSession);
    // The updater's windows coming and going: an update session's window and the modal alerts.
    void updaterShows(std::optional<bool> updateSession, std::optional<bool> modalAlert);

    // Where the updater's windows show; the active window unless replaced.
    std::function<QWidget*()> frontWindow;

Q_SIGNALS:
    // A mirror, `isChecking` or `isShowingUpdater` changed.
    void changed();
    // A check ended, loaded or not (after the counters were told).
    void checkEnded(bool loaded);
    // One of the updater's windows is on screen.
    void windowShown(QMessageBox* box);

private:
    void check(bool personStarted);
    void finished(bool personStarted, const UpdateFeed::Outcome& outcome);
    void show(const QString& title, const QString& body, bool updateSession);
    QWidget* front() const;
    void showChecking();
    void closeChecking();
    void followAutomaticChecks();
    static QCoro::Task<void> automaticChecks(QPointer<AppUpdates> self, std::shared_ptr<WallClock> clock,
                                             CancellationToken token);
    bool readChecksAutomatically() const;

    UserDefaults& m_defaults;
    Build m_build;
    std::shared_ptr<WallClock> m_clock;
    Availability m_availability;
    std::shared_ptr<UsageCounters> m_usage;
    UsageSystem m_system;
    QString m_userAgent;
    std::optional<QUrl> m_feedURL;
    UpdateFeed* m_feed = nullptr;
    bool m_checksAutomatically = false;
    bool m_standInChecksAutomatically = false;
    std::optional<Date> m_lastChecked;
    bool m_isShowingUpdater = false;
    bool m_updateSessionShown = false;
    int m_modalAlertsShown = 0;
    QList<QPointer<QMessageBox>> m_windows;
    QPointer<QDialog> m_checking;
    // The window in front when the person asked for the running check: its windows show over it.
    QPointer<QWidget> m_checkFront;
    // The running check's outcome is for the person: they asked for it, or for one while it ran.
    bool m_personAsked = false;
    // Brings the checking window up once the person's check has run `checkingShownAfter`.
    QTimer* m_checkingSoon = nullptr;
    std::optional<CancellationSource> m_automatic;
};

} // namespace corvane
