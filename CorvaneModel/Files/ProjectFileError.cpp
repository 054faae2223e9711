/*
 * Words each failure as one line and hashes both exception types. The line is built once, at
 * construction, and kept as UTF-8, so what() only hands out a pointer. FileCopyFailure pairs such
 * an error with the earlier removal and answers what() from it.
 */
#include "CorvaneModel/Files/ProjectFileError.h"

namespace corvane {

// description() runs while the object is still being built: it reads m_kind and m_text, so both
// must stay declared before m_what.
ProjectFileError::ProjectFileError(Kind kind, std::optional<MachineID> machine, QString text)
    : m_kind(kind)
    , m_machine(std::move(machine))
    , m_text(std::move(text))
    , m_what(description().toStdString()) {}

QString ProjectFileError::description() const {
    switch (m_kind) {
    case Kind::machineNotConnected:
        return QStringLiteral("the computer it is on is not connected");
    case Kind::machineUnreachable:
        return QStringLiteral("the computer it is on did not answer");
    case Kind::denied:
    case Kind::readOnlyFileSystem:
    case Kind::failed:
        return m_text;
    case Kind::notRegular:
        return QStringLiteral("it is not a regular file");
    case Kind::protected_:
        return QStringLiteral("it would be inside an agent\u2019s own data, which Corvane never changes");
    case Kind::exists:
        return QStringLiteral("there is already a file of that name there");
    case Kind::corrupt:
        return QStringLiteral("what arrived was not what was sent");
    case Kind::tooManyChannels:
        return QStringLiteral("the computer has too many open terminals for its files to be read; close one");
    }
    Q_UNREACHABLE();
    return {};
}

size_t qHash(const ProjectFileError& e, size_t seed) noexcept {
    // A missing machine hashes as an empty string; equality still tells the two apart, so at worst
    // hashes collide.
    return qHashMulti(seed, static_cast<int>(e.kind()), e.machine() ? e.machine()->rawValue() : QString(),
                      e.text());
}

FileCopyFailure::FileCopyFailure(FileRemoval replaced, ProjectFileError error)
    : m_replaced(std::move(replaced))
    , m_error(std::move(error)) {}

size_t qHash(const FileCopyFailure& f, size_t seed) noexcept {
    return qHashMulti(seed, f.replaced(), f.error());
}

} // namespace corvane
