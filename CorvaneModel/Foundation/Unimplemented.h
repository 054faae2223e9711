#pragma once

#include <QString>

namespace corvane {

// "<function> is a <area> stub".
QString unimplementedMessage(const QString& area, const char* function);

// Marks an operation that is declared but not provided and that no path of the system calls: it ends
// the program with a fatal error at the caller's file and line. Never a way to report an error.
[[noreturn]] void unimplemented(const QString& area, const char* function = __builtin_FUNCTION(),
                                const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());

} // namespace corvane
