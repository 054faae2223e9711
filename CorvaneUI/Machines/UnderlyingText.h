#pragma once

#include <QString>

#include <exception>

namespace corvane {

// The one clause that says why a file operation failed, to be set inside a sentence that names the file
// and the operation: lower case, no final full stop.
QString underlyingText(const std::exception_ptr& error);
QString underlyingText(const std::exception& error);

} // namespace corvane
