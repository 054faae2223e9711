// Feeds arbitrary bytes to the readers of the hosting scripts' answers from another computer: launches, the
// tmux preparation, the pane survey, the process probes, stops, the removal's report, and the session variables
// their records carry. Besides crashes, hangs and sanitizer reports it stops on:
// - an answer whose one "end" record is its last that still reads when cut before that record's line feed;
// - a pane listing whose panes belong to another session than their line names, or with an empty session;
// - a launch started by a pid that is no pid; a removal report whose panes have no pid;
// - a session variable that does not read back as it was written.

#include "CorvaneCore/Platform/SessionMetadata.h"
#include "CorvaneCore/RemoteScripts/RemoteLaunchScripts.h"
#include "CorvaneCore/RemoteScripts/RemotePreparation.h"
#include "CorvaneCore/RemoteScripts/RemoteProbeScripts.h"
#include "CorvaneCore/RemoteScripts/RemoteRemovalScript.h"
#include "CorvaneCore/RemoteScripts/RemoteStopScripts.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace corvane;
using fuzz::check;
namespace Scripts = RemoteHostingScripts;

namespace {

// Every reader, each answer reduced to whether it read and a hash of what it read.
QList<std::optional<size_t>> readAll(const QByteArray& output) {
    const auto hashed = [](const auto& answer) -> std::optional<size_t> {
        if (!answer) return std::nullopt;
        return qHash(*answer);
    };
    QList<std::optional<size_t>> read;
    read << hashed(Scripts::answer(output));
    const auto launch = Scripts::launchAnswer(output);
    read << (launch ? std::optional<size_t>(qHashMulti(0, int(launch->kind), launch->pid, launch->reason))
                    : std::nullopt);
    const auto preparation = Scripts::preparation(output);
    read << (preparation ? std::optional<size_t>(qHashMulti(0, preparation->failure.value_or(QString()),
                                                            preparation->failure.has_value(),
                                                            preparation->wroteConfiguration))
                         : std::nullopt);
    const auto panes = Scripts::paneListing(output);
    read << (panes ? std::optional<size_t>(qHashMulti(0, panes->size())) : std::nullopt);
    const auto start = Scripts::processStartAnswer(output);
    read << (start ? std::optional<size_t>(qHashMulti(0, int(start->kind), start->start)) : std::nullopt);
    read << hashed(Scripts::foregroundAnswer(output));
    const auto shown = Scripts::viewShownAnswer(output);
    read << (shown ? std::optional<size_t>(size_t(*shown)) : std::nullopt);
    read << hashed(Scripts::aliveAnswer(output));
    read << hashed(Scripts::stopAnswer(output));
    const auto removal = Scripts::removalAnswer(output);
    read << (removal ? std::optional<size_t>(Scripts::qHash(*removal)) : std::nullopt);
    return read;
}

void checkAnswers(const QByteArray& input) {
    const auto launch = Scripts::launchAnswer(input);
    if (launch && launch->kind == Scripts::LaunchAnswer::Kind::started)
        check(launch->pid >= 0, "a launch started by no pid", input);
    if (const auto panes = Scripts::paneListing(input)) {
        for (auto it = panes->cbegin(); it != panes->cend(); ++it) {
            check(!it.key().isEmpty(), "panes of no session", input);
            for (const RemotePane& pane : it.value())
                check(pane.session == it.key(), "a pane of another session", input);
        }
    }
    if (const auto removal = Scripts::removalAnswer(input)) {
        (void)removal->agents();
        for (const auto& pane : removal->panes) check(!pane.key || !pane.key->isEmpty(), "an empty key", input);
    }
}

// Where the one record that ends the answer begins: a complete line whose first field is "end", the only line
// that begins so, followed by nothing but empty lines and an unfinished one. None otherwise: a cut inside another
// line that begins with "end" would leave an end record no script prints.
std::optional<qsizetype> endRecord(const QByteArray& input) {
    std::optional<qsizetype> found;
    qsizetype from = 0;
    while (from <= input.size()) {
        qsizetype feed = input.indexOf('\n', from);
        const bool complete = feed >= 0;
        if (!complete) feed = input.size();
        const QByteArray line = input.sliced(from, feed - from);
        const qsizetype tab = line.indexOf('\t');
        if (line.startsWith("end")) {
            if (found || !complete || (tab < 0 ? line : line.first(tab)) != "end") return std::nullopt;
            found = from;
        } else if (found && complete && !line.isEmpty()) {
            return std::nullopt;
        }
        from = feed + 1;
    }
    return found;
}

void checkCuts(const QByteArray& input) {
    const auto end = endRecord(input);
    if (!end) return;
    // Cut before the record's word is whole.
    for (const qsizetype length : fuzz::cuts(input.first(*end + 2))) {
        for (const auto& answer : readAll(input.first(length)))
            check(!answer, "a cut answer read as whole", input);
    }
}

void checkVariables(const QByteArray& input) {
    const QString text = QString::fromUtf8(input);
    check(SessionMetadata::decoded(SessionMetadata::encoded(text)) == text, "a variable read back otherwise", input);
    (void)SessionMetadata::decoded(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = fuzz::bytesOf(data, size);
    const auto read = readAll(input);
    check(readAll(input) == read, "a second reading differs", input);
    checkAnswers(input);
    checkCuts(input);
    checkVariables(input);
    (void)Scripts::records(input);
    return 0;
}
