// Feeds arbitrary bytes, as the login shell prints them, to the readers of its environment. Besides
// crashes and sanitizer reports it stops on a name that is empty or holds "=", a name that is not in the
// output, and fences around the output that are not found.

#include "CorvaneCore/Platform/ShellEnvironment.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace corvane;
using fuzz::check;

namespace {

void checkNames(const ShellEnvironment::Environment& environment, const QByteArray& input) {
    for (auto entry = environment.cbegin(); entry != environment.cend(); ++entry)
        check(!entry.key().isEmpty() && !entry.key().contains(u'='), "name", input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray output = fuzz::bytesOf(data, size);
    checkNames(ShellEnvironment::parsePlain(output), output);
    if (const auto fenced = ShellEnvironment::parseFenced(output)) {
        checkNames(*fenced, output);
        for (auto entry = fenced->cbegin(); entry != fenced->cend(); ++entry) {
            if (!entry.key().contains(QChar::ReplacementCharacter))
                check(output.contains(entry.key().toUtf8() + '='), "name from nowhere", output);
        }
    }
    // A greeting before the fences and a prompt after them, as an interactive shell prints them.
    const QByteArray framed =
        "Welcome\n\x1b]0;title\a" + QByteArrayLiteral("__CORVANE_ENVIRONMENT__") + '\0' + output +
        QByteArrayLiteral("__CORVANE_ENVIRONMENT_END__") + "\n$ ";
    const auto fenced = ShellEnvironment::parseFenced(framed);
    check(fenced.has_value(), "fences not found", output);
    checkNames(*fenced, output);
    return 0;
}
