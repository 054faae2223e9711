#pragma once

#include <QList>
#include <QObject>
#include <QProperty>

#include <functional>

namespace corvane {

// Whether the indexer's first pass has settled, with the actions that wait for that moment. Main thread.
class IndexStatus : public QObject {
    Q_OBJECT

public:
    explicit IndexStatus(bool hasSettled, QObject* parent = nullptr);

    bool hasSettled() const { return m_hasSettled; }
    QBindable<bool> bindableHasSettled() { return &m_hasSettled; }
    // Kept until the index settles; dropped unrun when it already has.
    void whenSettled(std::function<void()> action);
    // Once: sets the flag, then runs the waiting actions in the order they came.
    void settled();

Q_SIGNALS:
    void hasSettledChanged();

private:
    QList<std::function<void()>> m_waiting;
    Q_OBJECT_BINDABLE_PROPERTY(IndexStatus, bool, m_hasSettled, &IndexStatus::hasSettledChanged)
};

} // namespace corvane
