// Feeds arbitrary output of an agent program's "--version" and "--help" runs to what the executable probe
// reads from them: the version and the reason given for a failed run. The input is split at its first NUL
// into standard output and standard error. Besides crashes and sanitizer reports it stops on a version
// that is not part of the output or does not begin with digits and a dot, and a reason that spans lines.

#include "CorvaneProviders/ExecutableProbe.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace corvane;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = fuzz::bytesOf(data, size);
    const auto [output, error] = fuzz::splitAtNul(input);
    CommandResult result;
    result.exitCode = size > 0 ? data[0] : 0;
    result.standardOutput = output;
    result.standardError = error;

    const QString text = result.outputText();
    if (const auto version = ExecutableProbe::version(text)) {
        check(text.contains(*version), "version not in the output", input);
        check(!version->isEmpty() && version->front().isDigit() && version->contains(u'.'), "version shape", input);
    }
    const QString reason = ExecutableProbe::reason(QStringLiteral("/usr/local/bin/claude"), QStringLiteral("--help"), result);
    check(reason.startsWith(u"claude --help exited "), "reason's beginning", input);
    check(!reason.contains(u'\n'), "reason spans lines", input);
    (void)(result.errorText() + text).contains(QStringLiteral("--resume"));
    return 0;
}
