#pragma once

#include <QHashFunctions>
#include <QString>

namespace corvane {

// HEAD of a working tree: on a branch, on a branch with no commit yet, or detached at a commit.
class GitHead {
public:
    enum class Kind { branch, unborn, detached };

    static GitHead branch(QString name) { return GitHead(Kind::branch, std::move(name)); }
    static GitHead unborn(QString name) { return GitHead(Kind::unborn, std::move(name)); }
    static GitHead detached(QString commit) { return GitHead(Kind::detached, std::move(commit)); }

    Kind kind() const { return m_kind; }
    // The branch name, or the commit of a detached HEAD.
    const QString& text() const { return m_text; }

    bool operator==(const GitHead&) const = default;

private:
    GitHead(Kind kind, QString text)
        : m_kind(kind)
        , m_text(std::move(text)) {}

    Kind m_kind;
    QString m_text;
};

inline size_t qHash(const GitHead& head, size_t seed = 0) noexcept {
    return qHashMulti(seed, static_cast<int>(head.kind()), head.text());
}

} // namespace corvane
