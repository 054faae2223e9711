/*
 * Builds the three kinds of folder choice with their paths trimmed, and derives from kind, hit and
 * path the text id of a row and its hash.
 */
#include "CorvaneCore/ProjectFiles/FolderChoice.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"

namespace corvane {

FolderChoice FolderChoice::sessions(FolderHit hit, std::optional<QString> path) {
    FolderChoice choice(Kind::sessions);
    choice.m_hit = std::move(hit);
    // Left unset when the caller has no path, which keeps a word-match choice apart from one with
    // an empty path.
    if (path) choice.m_path = FilePathText::trimmed(*path);
    return choice;
}

FolderChoice FolderChoice::noSessions(QString path) {
    FolderChoice choice(Kind::noSessions);
    choice.m_path = FilePathText::trimmed(path);
    return choice;
}

FolderChoice FolderChoice::create(QString path) {
    FolderChoice choice(Kind::create);
    choice.m_path = FilePathText::trimmed(path);
    return choice;
}

QString FolderChoice::id() const {
    switch (m_kind) {
    case Kind::sessions:
        // The hit can be read unchecked: `sessions` is the one factory of this kind, and it sets
        // it.
        return QStringLiteral("sessions:") + m_hit->project.id().rawValue();
    case Kind::noSessions:
        return QStringLiteral("none:") + m_path.value_or(QString());
    case Kind::create:
        return QStringLiteral("create:") + m_path.value_or(QString());
    }
    return {};
}

size_t qHash(const FolderChoice& choice, size_t seed) noexcept {
    return qHashMulti(seed, int(choice.kind()), choice.hit() ? qHash(*choice.hit()) : 0,
                      choice.path().value_or(QString()), choice.path().has_value());
}

} // namespace corvane
