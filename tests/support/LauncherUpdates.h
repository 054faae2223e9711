/*
 * Gathers D-Bus signals into a list that tests read back. Signals arrive through the event loop,
 * so a test has to let it run before reading the list.
 */
#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace corvane::test {

// Every launcher-entry Update signal that reaches `bus`, in order.
class LauncherUpdates final : public QObject {
    Q_OBJECT

public:
    struct Update {
        QString application;
        QVariantMap properties;
        std::optional<qint64> count() const;
        std::optional<bool> countVisible() const;
    };

    explicit LauncherUpdates(QDBusConnection bus);

    // Check this first: without a subscription the list stays empty, as if nothing had been sent.
    bool isListening() const { return m_listening; }
    const QList<Update>& updates() const { return m_updates; }

private Q_SLOTS:
    void received(const QString& application, const QVariantMap& properties);

private:
    bool m_listening = false;
    QList<Update> m_updates;
};

} // namespace corvane::test
