/*
 * Keeps the strings in a list and lays a vector of pointers to their bytes over it; text is
 * encoded as UTF-8 first.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <vector>

namespace corvane {

// A null-terminated argument or environment vector for exec and posix_spawn, owning its strings.
class CStringArray {
public:
    explicit CStringArray(const QList<QByteArray>& strings)
        : m_storage(strings) {
        for (const QByteArray& s : m_storage)
            m_pointers.push_back(const_cast<char*>(s.constData()));
        // An empty list gives an array of just this null pointer.
        m_pointers.push_back(nullptr);
    }
    explicit CStringArray(const QStringList& strings)
        : CStringArray(encoded(strings)) {}

    char* const* data() const { return m_pointers.data(); }

private:
    static QList<QByteArray> encoded(const QStringList& strings) {
        QList<QByteArray> bytes;
        bytes.reserve(strings.size());
        for (const QString& s : strings)
            bytes.append(s.toUtf8());
        return bytes;
    }

    // m_pointers points into these bytes, so the list must not change after construction.
    QList<QByteArray> m_storage;
    std::vector<char*> m_pointers;
};

} // namespace corvane
