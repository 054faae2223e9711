#pragma once

#include "CorvaneCore/Mirror/MirrorState.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace corvane {

// The roots compiled for the two questions the mirror asks of every remote path: which root and pattern a
// file falls under, and whether a folder can hold such files at all.
class MirrorLayout {
public:
    struct Match {
        MirrorState::Root root;
        MirrorState::Pattern pattern;
        bool operator==(const Match&) const = default;
    };

    explicit MirrorLayout(QList<MirrorState::Root> roots = {});

    const QList<MirrorState::Root>& roots() const { return m_roots; }

    // The first root, then pattern, in order, that the path lies strictly below and matches.
    std::optional<Match> match(const QString& path) const;
    bool mayContain(const QString& folder) const;

private:
    struct Compiled {
        QStringList components;
        QList<QStringList> prefixes;
    };
    QList<MirrorState::Root> m_roots;
    QList<Compiled> m_compiled;
};

} // namespace corvane
