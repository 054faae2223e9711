#include "CorvaneUI/AppStatus/AppUpdates.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Look/Spinner.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace corvane {

namespace {

const QString noSiteReason =
    QStringLiteral("No update site is set for this copy, so it doesn\u2019t look for updates.");

// A version as the program writes it: "v9.9" and "9.9" are the same version, so both are written "9.9"; a
// text that is not a version stays as given.
QString shownVersion(const QString& version) {
    if (UpdateFeed::versionParts(version) && version.startsWith(u'v', Qt::CaseInsensitive)) return version.mid(1);
    return version;
}

QWidget* activeFrontWindow() {
    if (QWidget* active = QApplication::activeWindow()) return active->window();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(top) && top->isVisible()) return top;
    return nullptr;
}

} // namespace

AppUpdates::AppUpdates(Setup setup, QObject* parent)
    : QObject(parent)
    , m_defaults(setup.defaults)
    , m_build(std::move(setup.build))
    , m_clock(std::move(setup.clock))
    , m_system(std::move(setup.system)) {
    const std::optional<QJsonValue> feed = m_defaults.value(feedKey);
    m_availability = availabilityOf(feed, m_build.revision, setup.location);
    m_usage =
        std::make_shared<UsageCounters>(m_defaults, m_availability.isAvailable(), setup.calendar, m_clock);
    m_userAgent = userAgentOf(m_build.version, m_build.revision);
    if (feed) m_feedURL = UpdateFeed::acceptedFeed(*feed);
    const QPointer<AppUpdates> self(this);
    m_usage->checksAutomatically = [self] {
        if (!self) return false;
        return self->m_feed ? self->readChecksAutomatically() : self->m_standInChecksAutomatically;
    };
    frontWindow = activeFrontWindow;
    m_checkingSoon = new QTimer(this);
    m_checkingSoon->setSingleShot(true);
    m_checkingSoon->setInterval(checkingShownAfter);
    connect(m_checkingSoon, &QTimer::timeout, this, &AppUpdates::showChecking);
    if (m_availability.isAvailable()) {
        m_feed = new UpdateFeed(*m_feedURL, m_userAgent, this);
        refresh();
        followAutomaticChecks();
    }
}

AppUpdates::~AppUpdates() {
    if (m_automatic) m_automatic->cancel();
    // A window still up would answer a model that is gone.
    for (const QPointer<QMessageBox>& window : std::as_const(m_windows))
        if (window) {
            window->disconnect(this);
            delete window.data();
        }
    if (m_checking) {
        m_checking->disconnect(this);
        delete m_checking.data();
    }
}

AppUpdates::Availability AppUpdates::availabilityOf(const std::optional<QJsonValue>& feed,
                                                    const std::optional<QString>& revision,
                                                    LaunchLocation location) {
    if (!feed || !UpdateFeed::acceptedFeed(*feed) || !revision || revision->isEmpty())
        return Availability{noSiteReason};
    if (location == LaunchLocation::readOnlyVolume)
        return Availability{QStringLiteral("Corvane can\u2019t update itself while it runs from ") +
                            LaunchLocations::place(location) + u'.'};
    return Availability{};
}

QString AppUpdates::userAgentOf(const std::optional<QString>& version,
                                const std::optional<QString>& revision) {
    QString build = QStringLiteral("?");
    if (version && !version->isEmpty())
        build = *version;
    else if (revision && !revision->isEmpty())
        build = *revision;
    QString text =
        QStringLiteral("Corvane/") + build + QStringLiteral(" Qt/") + QString::fromLatin1(qVersion());
    // Header text is ASCII: anything else is carried as "?".
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) c = u'?';
    return text;
}

bool AppUpdates::readChecksAutomatically() const {
    return m_defaults.boolValue(checksAutomaticallyKey);
}

void AppUpdates::refresh() {
    if (!m_feed) return;
    bool changedAny = false;
    if (const bool automatic = readChecksAutomatically(); automatic != m_checksAutomatically) {
        m_checksAutomatically = automatic;
        changedAny = true;
    }
    std::optional<Date> last;
    if (const std::optional<QJsonValue> stored = m_defaults.value(lastCheckKey); stored && stored->isDouble())
        last = Date(stored->toDouble());
    if (last != m_lastChecked) {
        m_lastChecked = last;
        changedAny = true;
    }
    if (changedAny) Q_EMIT changed();
}

void AppUpdates::setChecksAutomatically(bool on) {
    if (m_feed) {
        m_defaults.setValue(checksAutomaticallyKey, on);
    } else {
        m_standInChecksAutomatically = on;
        if (on != m_checksAutomatically) {
            m_checksAutomatically = on;
            Q_EMIT changed();
        }
    }
    refresh();
    followAutomaticChecks();
}

void AppUpdates::setInstallsAutomatically(bool) {
    refresh();
}

bool AppUpdates::takeRelaunch(Date) {
    return false;
}

UsageReport AppUpdates::preview() const {
    const bool automatic = m_feed ? readChecksAutomatically() : m_standInChecksAutomatically;
    return m_usage->preview(automatic, m_system);
}

std::optional<QString> AppUpdates::everyCheckURL(const UsageReport& report) const {
    if (!m_feedURL) return std::nullopt;
    UpdateFeed::Parameters pairs;
    for (const UsageReport::Parameter& parameter : report.everyCheck)
        pairs.append({parameter.key, parameter.value});
    return UpdateFeed::address(*m_feedURL, pairs);
}

UpdateFeed::Parameters AppUpdates::feedParameters(bool inUpdateSession) {
    UpdateFeed::Parameters pairs;
    if (!m_availability.isAvailable()) return pairs;
    const QList<UsageReport::Parameter> parameters =
        inUpdateSession ? m_usage->reportForCheck(readChecksAutomatically(), m_system).parameters()
                        : preview().everyCheck;
    for (const UsageReport::Parameter& parameter : parameters)
        pairs.append({parameter.key, parameter.value});
    return pairs;
}

void AppUpdates::updaterShows(std::optional<bool> updateSession, std::optional<bool> modalAlert) {
    if (updateSession) m_updateSessionShown = *updateSession;
    if (modalAlert) m_modalAlertsShown = std::max(0, m_modalAlertsShown + (*modalAlert ? 1 : -1));
    const bool showing = m_updateSessionShown || m_modalAlertsShown > 0;
    if (showing == m_isShowingUpdater) return;
    m_isShowingUpdater = showing;
    Q_EMIT changed();
}

void AppUpdates::checkNow() {
    if (m_feed && m_feed->isChecking()) {
        // The daily check already asks: the person is told of its outcome as of their own.
        if (std::exchange(m_personAsked, true)) return;
        m_checkFront = frontWindow ? frontWindow() : nullptr;
        m_checkingSoon->start();
        return;
    }
    check(true);
}

void AppUpdates::cancelCheck() {
    if (m_feed) m_feed->cancel();
}

void AppUpdates::check(bool personStarted) {
    if (!m_feed || m_feed->isChecking()) return;
    // Every check here is an update session: the report may carry the week.
    const UpdateFeed::Parameters parameters = feedParameters(true);
    const QPointer<AppUpdates> self(this);
    m_personAsked = personStarted;
    m_checkFront = personStarted && frontWindow ? frontWindow() : nullptr;
    m_feed->check(parameters, [self](UpdateFeed::Outcome outcome) {
        if (self) self->finished(std::exchange(self->m_personAsked, false), outcome);
    });
    if (!m_feed->isChecking()) return;
    // A site that answers at once needs no word that it is being asked.
    if (personStarted) m_checkingSoon->start();
    Q_EMIT changed();
}

void AppUpdates::finished(bool personStarted, const UpdateFeed::Outcome& outcome) {
    m_checkingSoon->stop();
    closeChecking();
    if (outcome.loaded()) m_usage->checkLoaded();
    // A check the person gave up is not one that ran: the daily one is still due when it was.
    if (!outcome.cancelled) m_defaults.setValue(lastCheckKey, m_clock->now().secondsSinceReference());
    m_usage->checkEnded();
    refresh();
    Q_EMIT changed();
    Q_EMIT checkEnded(outcome.loaded());
    if (outcome.cancelled) {
        qCInfo(Log::ui(), "the update check was cancelled");
        return;
    }
    // The check has ended; what it found is shown now.
    if (outcome.loaded()) {
        const UpdateFeed::Release& release = *outcome.release;
        const UpdateFeed::Verdict verdict =
            UpdateFeed::verdict(release, m_build.version, m_build.revision.value_or(QString()));
        if (verdict == UpdateFeed::Verdict::unreadableVersion) {
            const QString body = QStringLiteral("The update site says its newest build is \u201c") +
                                 release.version +
                                 QStringLiteral("\u201d, which is not a version number such as 2.1 or v2.1, "
                                                "so Corvane can\u2019t tell whether it is newer than this "
                                                "copy, ") +
                                 m_build.version.value_or(QString()) + u'.';
            if (personStarted)
                show(QStringLiteral("Corvane couldn\u2019t read the update site\u2019s version."), body,
                     false);
            else
                qCInfo(Log::ui(), "the automatic update check found a version it cannot read");
        } else if (verdict == UpdateFeed::Verdict::update) {
            QStringList build;
            if (m_build.version && !m_build.version->isEmpty()) build.append(shownVersion(*m_build.version));
            if (m_build.revision && !m_build.revision->isEmpty()) build.append(*m_build.revision);
            QString body = QStringLiteral("This copy is ") + build.join(u' ') +
                           QStringLiteral(". To update it, run git pull and make run in ") +
                           m_build.sourceFolder + u'.';
            if (release.notes) body += QStringLiteral("\n\n") + *release.notes;
            show(QStringLiteral("Corvane ") + shownVersion(release.version) + QStringLiteral(" is available."),
                 body, true);
        } else if (personStarted) {
            show(QStringLiteral("Corvane is up to date."), QString(), false);
        }
    } else if (personStarted) {
        show(QStringLiteral("Corvane couldn\u2019t check for updates."), outcome.error, false);
    } else {
        qCInfo(Log::ui(), "the automatic update check failed: %s", qUtf8Printable(outcome.error));
    }
}

QWidget* AppUpdates::front() const {
    if (m_checkFront && m_checkFront->isVisible()) return m_checkFront;
    return frontWindow ? frontWindow() : nullptr;
}

void AppUpdates::showChecking() {
    if (!isChecking() || m_checking) return;
    QWidget* over = front();
    auto* window = new QDialog(over);
    window->setObjectName(QStringLiteral("updateChecking"));
    window->setWindowTitle(QStringLiteral("Corvane"));
    auto* column = new QVBoxLayout(window);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* busy = new Spinner(16, window);
    row->addWidget(busy, 0, Qt::AlignVCenter);
    auto* words = new QLabel(QStringLiteral("Checking for updates\u2026"), window);
    words->setTextFormat(Qt::PlainText);
    row->addWidget(words, 1);
    column->addLayout(row);
    window->setMinimumWidth(320);
    auto* buttons = new QDialogButtonBox(window);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    column->addWidget(buttons);
    // Escape, the Cancel button and the window's own close all give the check up.
    connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::reject);
    connect(window, &QDialog::rejected, this, [this, window] {
        if (m_checking == window) cancelCheck();
    });
    // Done hides a dialog without closing it: it goes once it is done with.
    connect(window, &QDialog::finished, this, [this, window] {
        updaterShows(std::nullopt, false);
        window->deleteLater();
    });
    window->setWindowModality(over ? Qt::WindowModal : Qt::ApplicationModal);
    m_checking = window;
    updaterShows(std::nullopt, true);
    window->open();
}

void AppUpdates::closeChecking() {
    QDialog* window = m_checking;
    if (!window) return;
    m_checking = nullptr;
    // Already done when the person gave the check up from it.
    if (window->isVisible()) window->done(QDialog::Accepted);
}

void AppUpdates::show(const QString& title, const QString& body, bool updateSession) {
    QWidget* front = this->front();
    auto* box = new QMessageBox(front);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(updateSession ? QStringLiteral("updateWindow") : QStringLiteral("updateAlert"));
    box->setWindowTitle(QStringLiteral("Corvane"));
    box->setIcon(QMessageBox::Information);
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(body);
    // What the site wrote is shown as written, never read as markup.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    box->setStandardButtons(QMessageBox::NoButton);
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->setWindowModality(front ? Qt::WindowModal : Qt::ApplicationModal);
    if (updateSession)
        updaterShows(true, std::nullopt);
    else
        updaterShows(std::nullopt, true);
    connect(box, &QDialog::finished, this, [this, updateSession] {
        if (updateSession)
            updaterShows(false, std::nullopt);
        else
            updaterShows(std::nullopt, false);
    });
    m_windows.removeAll(nullptr);
    m_windows.append(box);
    box->open();
    Q_EMIT windowShown(box);
}

void AppUpdates::followAutomaticChecks() {
    if (m_automatic) {
        m_automatic->cancel();
        m_automatic.reset();
    }
    if (!m_feed || !readChecksAutomatically()) return;
    m_automatic.emplace();
    startDetached(automaticChecks(this, m_clock, m_automatic->token()));
}

QCoro::Task<void> AppUpdates::automaticChecks(QPointer<AppUpdates> self, std::shared_ptr<WallClock> clock,
                                              CancellationToken token) {
    while (self && !token.isCancelled()) {
        const Date now = clock->now();
        const std::optional<Date> last = self->m_lastChecked;
        const double wait = last ? checkInterval - now.secondsSince(*last) : 0;
        if (wait > 0 && wait <= checkInterval) {
            const bool slept = co_await clock->sleep(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(wait)),
                token);
            if (!slept || !self) co_return;
            continue;
        }
        self->check(false);
        const bool slept = co_await clock->sleep(std::chrono::seconds(qint64(checkInterval)), token);
        if (!slept) co_return;
    }
}

} // namespace corvane
