/*
 * Chooses the wording for a failure by the exception's dynamic type: a project file error first,
 * then the app's own error, then plain `what()`. The exception_ptr form rethrows to get at that
 * type and passes the object to the reference form.
 */
#include "CorvaneUI/Machines/UnderlyingText.h"

#include "CorvaneModel/Files/ProjectFileError.h"
#include "CorvaneModel/Identity/CorvaneError.h"

#include <system_error>

namespace corvane {

namespace {

// The project file error's own words say why in the clause form the sentences need.
QString projectFileText(const ProjectFileError& error) {
    return error.description();
}

} // namespace

QString underlyingText(const std::exception& error) {
    if (const auto* file = dynamic_cast<const ProjectFileError*>(&error)) return projectFileText(*file);
    if (const auto* own = dynamic_cast<const CorvaneError*>(&error))
        return own->underlyingDescription().value_or(own->userMessage());
    return QString::fromLocal8Bit(error.what());
}

QString underlyingText(const std::exception_ptr& error) {
    try {
        // The pointer must hold an exception: the standard leaves rethrowing a null one undefined.
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return underlyingText(thrown);
    } catch (...) {
    }
    // Reached for a thrown object that is no std::exception, such as an int.
    return QStringLiteral("an unknown error occurred");
}

} // namespace corvane
