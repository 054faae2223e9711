// Feeds the project resolver's reader another computer's answers: the bytes as they come, and an answer the
// resolver's script would write, its folders' words, git's statuses and git's own bytes drawn from the input.
// Besides crashes, hangs and sanitizer reports it stops on:
// - a written answer that reads back as other answers than were written (git's bytes without their final line
//   feeds, as the script's reader gives them);
// - a written answer read at all once cut anywhere before its end.

#include "CorvaneCore/RemoteFiles/RemoteProjectResolver.h"
#include "tests/fuzz/FuzzCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace corvane;
using fuzz::check;
using Resolver = RemoteProjectResolver;

namespace {

const QString mark = QStringLiteral("CORVANE_0123");
const MachineID machine = MachineID::fromIdentity(QStringLiteral("fuzz"));

void resolveEach(const Resolver::Answers& answers) {
    for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
        const QString key = QStringLiteral("/w/") + QString::number(it.key());
        if (const auto resolved = Resolver::resolve(key, it.value(), machine))
            check(resolved->first.path == key, "a folder resolved to another key", it.value().output);
    }
}

// An answer as the script writes it, and the answers it holds.
std::pair<QByteArray, Resolver::Answers> written(FuzzedDataProvider& provider) {
    const QByteArray closing = '\n' + mark.toUtf8() + '\t';
    QByteArray output;
    Resolver::Answers answers;
    const int folders = provider.ConsumeIntegralInRange(0, 8);
    for (int index = 0; index < folders; ++index) {
        output += QByteArray::number(index) + '\t';
        switch (provider.ConsumeIntegralInRange(0, 3)) {
        case 0: output += "missing\n"; answers.insert(index, Resolver::Answer::missing()); break;
        case 1: output += "unknown\n"; answers.insert(index, Resolver::Answer::unknown()); break;
        case 2: output += "no-git\n"; answers.insert(index, Resolver::Answer::noGit()); break;
        default: {
            const int status = provider.ConsumeIntegralInRange(0, 255);
            const std::string printed = provider.ConsumeRandomLengthString(256);
            QByteArray bytes(printed.data(), qsizetype(printed.size()));
            // The mark is fresh and random: git never prints it, not even first.
            QByteArray framed = '\n' + bytes;
            while (framed.contains(closing)) framed.replace(closing, "\n");
            bytes = framed.sliced(1);
            output += "git\n" + bytes + closing + QByteArray::number(status) + '\n';
            while (bytes.endsWith('\n')) bytes.chop(1);
            answers.insert(index, Resolver::Answer::git(status, bytes));
        }
        }
    }
    output += "end\n";
    return {output, answers};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = fuzz::bytesOf(data, size);
    if (const auto answers = Resolver::answers(input, mark)) resolveEach(*answers);

    FuzzedDataProvider provider(data, size);
    const auto [output, answers] = written(provider);
    check(Resolver::answers(output, mark) == answers, "an answer read back otherwise than written", output);
    resolveEach(answers);
    for (const qsizetype length : fuzz::cuts(output)) {
        if (length == output.size()) continue;
        check(!Resolver::answers(output.first(length), mark), "a cut answer read", output);
    }
    return 0;
}
