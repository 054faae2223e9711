#pragma once

#include <QHash>
#include <QString>
#include <QUuid>

#include <any>
#include <mutex>

namespace corvane {

// A memo shared by the provider calls of one index pass, so that a value several of them need (the
// listing of a transcript tree) is computed once per pass. Made anew for every pass and shared by
// reference (`std::shared_ptr<IndexPass>`); compared by identity.
class IndexPass {
public:
    IndexPass()
        : m_id(QUuid::createUuid()) {}
    IndexPass(const IndexPass&) = delete;
    IndexPass& operator=(const IndexPass&) = delete;

    // Identifies the pass; chosen at random when it is made.
    const QUuid& id() const { return m_id; }

    qsizetype count() const {
        std::lock_guard guard(m_lock);
        return m_values.size();
    }

    // The value stored under `key` when it is a `T`; otherwise runs `compute` (a synchronous
    // callable giving a `T`), stores its result under `key` and returns it. An exception from
    // `compute` passes to the caller and stores nothing.
    //
    // The lock is held while `compute` runs, so concurrent callers wait and each key is computed at
    // most once. It is not re-entrant: `compute` must not ask this pass for a value.
    template <class T, class Compute>
    T value(const QString& key, Compute&& compute) {
        std::lock_guard guard(m_lock);
        const auto found = m_values.constFind(key);
        if (found != m_values.cend()) {
            if (const T* stored = std::any_cast<T>(&*found)) return *stored;
        }
        T result = std::forward<Compute>(compute)();
        m_values.insert(key, std::any(result));
        return result;
    }

private:
    mutable std::mutex m_lock;
    QHash<QString, std::any> m_values;
    const QUuid m_id;
};

} // namespace corvane
