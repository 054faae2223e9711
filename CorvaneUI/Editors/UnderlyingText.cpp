/*
 * Turns a caught error into words for the person, trying the most specific type first. The
 * overload for an exception pointer rethrows it to learn its type, then hands it to the other
 * overload.
 */
#include "CorvaneUI/Editors/UnderlyingText.h"

#include "CorvaneModel/Files/ProjectFileError.h"
#include "CorvaneModel/Identity/CorvaneError.h"

#include <system_error>

namespace corvane {

namespace {

QString projectFileText(const ProjectFileError& error) {
    using Kind = ProjectFileError::Kind;
    // Kinds with a fixed phrase ignore the error's own text; the three that share a return pass it
    // on.
    switch (error.kind()) {
    case Kind::machineNotConnected:
        return QStringLiteral("the computer it is on is not connected");
    case Kind::machineUnreachable:
        return QStringLiteral("the computer it is on did not answer");
    case Kind::denied:
    case Kind::readOnlyFileSystem:
    case Kind::failed:
        return error.text();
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
    return error.text();
}

} // namespace

QString underlyingText(const std::exception& error) {
    // Asked first, so a file error is worded by its kind before the more general tests.
    if (const auto* file = dynamic_cast<const ProjectFileError*>(&error)) return projectFileText(*file);
    if (const auto* own = dynamic_cast<const CorvaneError*>(&error))
        return own->underlyingDescription().value_or(own->userMessage());
    // The bytes of what() are read in the system's local encoding.
    return QString::fromLocal8Bit(error.what());
}

QString underlyingText(const std::exception_ptr& error) {
    try {
        // The pointer must hold an exception: rethrowing a null one is undefined.
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return underlyingText(thrown);
    } catch (...) {
    }
    // Reached for a thrown value not derived from std::exception, such as an int.
    return QStringLiteral("an unknown error occurred");
}

} // namespace corvane
