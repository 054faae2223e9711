#pragma once

#include "CorvaneModel/Concurrency/LifetimeGuard.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

namespace corvane {

// This computer's paths with their links followed, worked out on workers so that nothing that runs on the
// main thread waits for a disk (a hung network mount would freeze the window). Synchronous readers get
// what is known, or on a miss the path made standard without touching the disk while its resolution is
// queued; `changed` tells them to read again. Main thread.
class ResolvedPaths : public QObject {
    Q_OBJECT

public:
    // The home folder is resolved once, here.
    explicit ResolvedPaths(const QString& home = QString(), QObject* parent = nullptr);
    ~ResolvedPaths() override;

    // The one cache of the program.
    static ResolvedPaths& shared();

    const QString& home() const { return m_home; }
    const QString& resolvedHome() const { return m_resolvedHome; }

    // `FilePaths::resolved` of the path, as far as known.
    QString resolved(const QString& path);
    // `FilePaths::canonicalDirectory` of a folder, as far as known.
    QString canonicalDirectory(const QString& path);
    // The same, awaited from a worker and kept.
    QCoro::Task<QString> resolving(QString path);
    QCoro::Task<QString> canonicalizing(QString path);

Q_SIGNALS:
    // Some path's resolution became known.
    void changed();

private:
    enum class Form { resolved, canonical };
    QString known(Form form, const QString& path);
    QCoro::Task<QString> work(Form form, QString path, bool notify);

    QString m_home;
    QString m_resolvedHome;
    QHash<QString, QString> m_resolved;
    QHash<QString, QString> m_canonical;
    QSet<QString> m_queued;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
