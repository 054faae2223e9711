#pragma once

#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Foundation/WallClock.h"

#include <QObject>
#include <QProperty>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

// The one brief note of a window about something done on or refused for another computer; it goes by
// itself after four seconds, and a newer note replaces it at once and starts the four seconds again.
class RemoteNotes : public QObject {
    Q_OBJECT

public:
    struct Note {
        QString text;
        // Makes the same text posted twice two different notes.
        qint64 serial = 0;
        bool operator==(const Note&) const = default;
    };

    static constexpr std::chrono::seconds duration{4};

    // `clock` must outlive the notes.
    explicit RemoteNotes(WallClock& clock, QObject* parent = nullptr);

    void note(const QString& text);
    std::optional<Note> latest() const { return m_latest; }
    QBindable<std::optional<Note>> bindableLatest() { return &m_latest; }

Q_SIGNALS:
    void latestChanged();

private:
    QCoro::Task<> hideAfterDuration(CancellationToken cancelled);

    WallClock& m_clock;
    qint64 m_serial = 0;
    std::unique_ptr<CancellationSource> m_hide;
    LifetimeGuard m_lifetime;
    Q_OBJECT_BINDABLE_PROPERTY(RemoteNotes, std::optional<Note>, m_latest, &RemoteNotes::latestChanged)
};

} // namespace corvane
