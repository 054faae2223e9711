#pragma once

#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Lists/SessionSummary.h"

#include <QObject>
#include <QProperty>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

// What became of a stopped session's conversation: whether the index has it, where the list shows it and
// whether it can be resumed. Shared by the notice after a stop and by the window's stop question.
struct StoppedConversation {
    bool exists = false;
    bool isInProjectList = false;
    // The display name of the conversation's project folder.
    std::optional<QString> project;
    QString list = QStringLiteral("Recent Folders");
    std::optional<SessionSummary> resumable;

    // The value for a conversation the index does not have (or could not be asked about).
    static StoppedConversation notFound() { return {}; }
    // "under website in Recent Folders", or "in Recent Folders" without a project folder.
    QString placeInList() const;

    bool operator==(const StoppedConversation&) const = default;
};

// The short notice a window shows over its workspace after a session was stopped. A notice stays eight
// seconds; while the pointer rests on it, it stays; when the pointer leaves, it stays until its first eight
// seconds are up, but at least three seconds more. A newer notice replaces it and starts its own timing.
// Main thread; waits on the window's clock.
class StopNotices : public QObject {
    Q_OBJECT

public:
    struct Notice {
        QString text;
        // The session the notice's resume button resumes; none hides the button.
        std::optional<SessionSummary> resumable;
        // Makes the same text posted twice two different notices.
        qint64 serial = 0;
        bool operator==(const Notice&) const = default;
    };

    static constexpr std::chrono::seconds defaultDuration{8};
    static constexpr std::chrono::seconds defaultAfterHover{3};

    // `clock` must outlive the notices.
    explicit StopNotices(WallClock& clock, QObject* parent = nullptr);

    std::optional<Notice> latest() const { return m_latest; }
    QBindable<std::optional<Notice>> bindableLatest() { return &m_latest; }
    std::chrono::milliseconds duration() const { return m_duration; }
    void setDuration(std::chrono::milliseconds duration) { m_duration = duration; }
    std::chrono::milliseconds afterHover() const { return m_afterHover; }
    void setAfterHover(std::chrono::milliseconds afterHover) { m_afterHover = afterHover; }

    void show(const QString& text, const std::optional<SessionSummary>& resumable = std::nullopt);
    // True while the pointer is over the notice, false when it leaves.
    void hold(bool pointerOver);
    void dismiss();

Q_SIGNALS:
    void latestChanged();

private:
    void scheduleHide(std::chrono::nanoseconds after);
    QCoro::Task<> hideAfter(std::chrono::nanoseconds after, CancellationToken cancelled);
    void cancelHide();

    WallClock& m_clock;
    std::chrono::milliseconds m_duration = defaultDuration;
    std::chrono::milliseconds m_afterHover = defaultAfterHover;
    qint64 m_serial = 0;
    std::unique_ptr<CancellationSource> m_hide;
    std::optional<MonotonicInstant> m_deadline;
    LifetimeGuard m_lifetime;
    Q_OBJECT_BINDABLE_PROPERTY(StopNotices, std::optional<Notice>, m_latest, &StopNotices::latestChanged)
};

} // namespace corvane
