// Reading git's answers back: locations, HEAD, failures, words for the person, batches of paths.
#include "CorvaneCore/Git/GitCommands.h"

#include "CorvaneCore/Platform/SystemError.h"

#include <QTextBoundaryFinder>

namespace corvane {

namespace {

// The first two limits count grapheme clusters, as the two cutting functions below do.
// gitBatchLimit counts UTF-8 bytes of arguments.
constexpr qsizetype gitWordsLimit = 600;
constexpr qsizetype gitCommitWordsLimit = 32000;
constexpr qint64 gitBatchLimit = 100000;
const QChar gitEllipsis(0x2026);

// The text cut to its first `count` characters (grapheme clusters), with an ellipsis after a cut.
QString gitFirstCharacters(const QString& text, qsizetype count) {
    // A cluster takes at least one UTF-16 unit, so a text of no more than `count` units cannot
    // hold more than `count` clusters, and the finder is skipped.
    if (text.size() <= count) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (seen < count && finder.toNextBoundary() >= 0)
        ++seen;
    // The position is negative when the clusters ran out first, and equals the size when there
    // were exactly `count`. Nothing was cut in either case, so no ellipsis is added.
    if (finder.position() < 0 || finder.position() >= text.size()) return text;
    return text.left(finder.position()) + gitEllipsis;
}

// The text cut to its last `count` characters, with an ellipsis before a cut.
QString gitLastCharacters(const QString& text, qsizetype count) {
    if (text.size() <= count) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype seen = 0;
    while (seen < count && finder.toPreviousBoundary() >= 0)
        ++seen;
    // Reaching the start, or running past it to a negative position, means the whole text fits.
    if (finder.position() <= 0) return text;
    return gitEllipsis + text.mid(finder.position());
}

QStringList gitNonEmptyLines(const QString& text) {
    return text.split(u'\n', Qt::SkipEmptyParts);
}

// The size in UTF-8, not in QString units, plus one byte for the terminator: "é" costs 3.
qint64 gitArgumentCost(const QString& argument) {
    return argument.toUtf8().size() + 1;
}

} // namespace

namespace {

// The answer's values, each ended by a line feed; none when a value is empty or the last has no end.
std::optional<QStringList> gitValues(const QString& text) {
    if (!text.endsWith(u'\n')) return std::nullopt;
    QStringList values = text.split(u'\n');
    // The final line feed leaves an empty piece after it, which must go before the check for empty
    // values: "a\nb\n" splits into "a", "b" and "".
    values.removeLast();
    for (const QString& value : std::as_const(values))
        if (value.isEmpty()) return std::nullopt;
    return values;
}

// The caller makes sure there are at least `count` values. Later ones are not looked at, so a ref
// format may follow the paths.
bool allAbsolute(const QStringList& values, qsizetype count) {
    for (qsizetype index = 0; index < count; ++index)
        if (!values[index].startsWith(u'/')) return false;
    return true;
}

} // namespace

std::optional<GitWorktreeLocation> GitCommands::location(const CommandResult& result) {
    const std::optional<QStringList> values = gitValues(result.outputText());
    // A path that itself holds a line feed yields extra values, so the exact count turns such an
    // answer away instead of pairing the wrong pieces.
    if (!values || values->size() != 3 || !allAbsolute(*values, 3)) return std::nullopt;
    return GitWorktreeLocation{(*values)[0], (*values)[1], (*values)[2]};
}

std::optional<GitMachineLocation> GitCommands::machineLocation(const CommandResult& result) {
    const std::optional<QStringList> values = gitValues(result.outputText());
    if (!values || (values->size() != 3 && values->size() != 4)) return std::nullopt;
    return locationOfValues(*values);
}

// Splits the output of several commands run as one. Each answer ends with a line feed, the mark, a
// space and the exit code on standard output, and with the mark on its own line on standard error.
// With mark M, "abc\nM 0\n" gives the output "abc" and code 0, and the next answer starts at
// offset 8.
GitCommands::FirstLook GitCommands::firstLook(const CommandResult& result, const QString& mark) {
    FirstLook look;
    const QByteArray name = mark.toLatin1();
    const QByteArray outputMark = '\n' + name + ' ';
    const QByteArray errorMark = '\n' + name + '\n';
    const QByteArray& output = result.standardOutput;
    const QByteArray& error = result.standardError;
    qsizetype outputAt = 0;
    qsizetype errorAt = 0;
    // The parts are filled in this order, and the first one with an incomplete ending stops the
    // loop. A missing answer therefore leaves itself and those after it unset, and a later one is
    // never taken for an earlier one.
    for (std::optional<CommandResult>* part : {&look.status, &look.resolve, &look.head}) {
        const qsizetype marked = output.indexOf(outputMark, outputAt);
        if (marked < 0) break;
        const qsizetype codeAt = marked + outputMark.size();
        const qsizetype lineEnd = output.indexOf('\n', codeAt);
        const qsizetype errorMarked = error.indexOf(errorMark, errorAt);
        if (lineEnd < 0 || errorMarked < 0) break;
        bool isNumber = false;
        const int code = output.mid(codeAt, lineEnd - codeAt).toInt(&isNumber);
        if (!isNumber) break;
        CommandResult answer;
        answer.exitCode = code;
        // The line feed that opens the mark is left out, while one the command wrote itself stays.
        answer.standardOutput = output.mid(outputAt, marked - outputAt);
        answer.standardError = error.mid(errorAt, errorMarked - errorAt);
        outputAt = lineEnd + 1;
        errorAt = errorMarked + errorMark.size();
        *part = std::move(answer);
    }
    // The status answer is cut only after the splitting, since cutting earlier could lose the
    // marks that the later answers depend on.
    if (look.status && (look.status->standardOutput.size() > Command::defaultOutputLimit ||
                        look.status->standardError.size() > Command::defaultOutputLimit)) {
        look.status->standardOutput.truncate(Command::defaultOutputLimit);
        look.status->standardError.truncate(Command::defaultOutputLimit);
        look.status->isTruncated = true;
    }
    return look;
}

std::optional<QString> GitCommands::singleValue(const CommandResult& result) {
    QString text = result.outputText();
    // A lone line feed is an empty value and is refused. Just the last line feed is removed, so
    // one inside the value survives.
    if (!text.endsWith(u'\n') || text.size() < 2) return std::nullopt;
    text.chop(1);
    return text;
}

std::optional<GitMachineLocation> GitCommands::locationOfValues(const QStringList& values) {
    if (values.size() < 3 || values.size() > 4 || !allAbsolute(values, 3)) return std::nullopt;
    // A git that does not know the ref format echoes the option: its repositories are "files". Any
    // other fourth value is a piece of a path that held a line feed.
    static const QStringList formats{"files", "reftable", "--show-ref-format"};
    if (values.size() == 4 && !formats.contains(values[3])) return std::nullopt;
    // With three values there is no format to read, and the location counts as "files".
    const bool reftable = values.size() > 3 && values[3] == QLatin1String("reftable");
    return GitMachineLocation{GitWorktreeLocation{values[0], values[1], values[2]},
                              reftable ? GitRefFormat::reftable : GitRefFormat::files};
}

// Expects the commit id first and the reference second. A reference that is plain "HEAD" means
// detached: the first 7 characters of the id become the label, and the full id is returned beside
// it.
std::optional<GitHeadAnswer> GitCommands::head(const CommandResult& result) {
    const QStringList lines = gitNonEmptyLines(result.outputText());
    if (lines.size() != 2) return std::nullopt;
    if (lines[1] == QLatin1String("HEAD"))
        return GitHeadAnswer{GitHead::detached(lines[0].left(7)), lines[0]};
    return GitHeadAnswer{GitHead::branch(branchName(lines[1])), lines[0]};
}

QString GitCommands::branchName(const QString& reference) {
    const QString trimmed = reference.trimmed();
    // The longer prefix must be tried first, or "refs/heads/main" would become "heads/main"
    // instead of "main".
    if (trimmed.startsWith(QLatin1String("refs/heads/"))) return trimmed.mid(11);
    if (trimmed.startsWith(QLatin1String("refs/"))) return trimmed.mid(5);
    return trimmed;
}

// Matches git's English wording, so it depends on messages that are not translated.
bool GitCommands::saysUnborn(const CommandResult& result) {
    const QString text = result.errorText();
    return text.contains(QLatin1String("ambiguous argument 'HEAD'")) ||
           text.contains(QLatin1String("unknown revision"));
}

GitObservation GitCommands::failure(const CommandResult& result) {
    const QString text = gitFirstCharacters(result.errorText().trimmed(), gitWordsLimit);
    if (text.contains(QLatin1String("not a git repository"))) return GitObservation::notARepository();
    // Both phrases are needed: a directory that exists but may not be entered also says "cannot
    // change to", and has to reach the refusal below.
    if (text.contains(QLatin1String("cannot change to")) &&
        text.contains(QLatin1String("No such file or directory")))
        return GitObservation::notARepository();
    if (text.contains(QLatin1String("detected dubious ownership")) ||
        text.contains(QLatin1String("Operation not permitted")) ||
        text.contains(QLatin1String("Permission denied")))
        return GitObservation::refused(text);
    if (text.isEmpty())
        return GitObservation::unavailable(QStringLiteral("git exited %1").arg(result.exitCode));
    return GitObservation::unavailable(text);
}

GitObservation GitCommands::failure(const std::exception_ptr& error, std::chrono::nanoseconds deadline) {
    try {
        // Rethrowing is how the type behind the pointer is found, and a null pointer must not be
        // rethrown. Whatever is not a failed spawn, null included, falls through to the deadline
        // message.
        if (error) std::rethrow_exception(error);
    } catch (const SystemError& system) {
        if (system.operation() == QLatin1String("spawn")) {
            const QString why = system.message().value_or(system.description());
            return GitObservation::unavailable(QStringLiteral("Git could not be started: ") + why + u'.');
        }
    } catch (...) {
    }
    // The cast drops fractions: 2500 ms reads as 2 seconds.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline).count();
    return GitObservation::unavailable(QStringLiteral("Git did not answer within %1 seconds.").arg(seconds));
}

QString GitCommands::words(const CommandResult& result) {
    QString text = result.errorText().trimmed();
    if (text.isEmpty()) text = result.outputText().trimmed();
    if (text.isEmpty()) return QStringLiteral("git exited %1").arg(result.exitCode);
    return gitFirstCharacters(text, gitWordsLimit);
}

// Unlike words(), this keeps both streams, errors first, and cuts from the front, so the end of
// standard output is what survives a long answer.
QString GitCommands::commitWords(const CommandResult& result) {
    QStringList parts;
    for (const QString& part : {result.errorText().trimmed(), result.outputText().trimmed()}) {
        if (!part.isEmpty()) parts.append(part);
    }
    if (parts.isEmpty()) return QStringLiteral("git exited %1").arg(result.exitCode);
    return gitLastCharacters(parts.join(u'\n'), gitCommitWordsLimit);
}

// Splits the paths, in order, into groups that each fit one command line together with the fixed
// arguments. No paths give no batches.
QList<QStringList> GitCommands::batches(const QStringList& paths, const QStringList& fixed) {
    qint64 base = 0;
    for (const QString& argument : fixed)
        base += gitArgumentCost(argument);
    QList<QStringList> result;
    QStringList current;
    qint64 total = base;
    for (const QString& path : paths) {
        const qint64 cost = path.toUtf8().size() + 11;
        // A path too long for the limit still gets a batch of its own, because an empty batch is
        // never closed. With a base of 100, paths costing 60000 and 50000 reach 110100 and are
        // split in two.
        if (!current.isEmpty() && total + cost > gitBatchLimit) {
            result.append(std::move(current));
            current = QStringList();
            // The fixed arguments are repeated in each command, so every batch starts from their
            // cost.
            total = base;
        }
        current.append(path);
        total += cost;
    }
    if (!current.isEmpty()) result.append(std::move(current));
    return result;
}

// Looks for each path in git's own message. The closing quote is part of the search, so "a" is not
// found in a complaint about "a.txt".
QSet<QString> GitCommands::unmatched(const QString& errorText, const QStringList& among) {
    QSet<QString> result;
    for (const QString& path : among) {
        if (errorText.contains(QStringLiteral("pathspec ':(literal)") + path +
                               QStringLiteral("' did not match any file")))
            result.insert(path);
    }
    return result;
}

} // namespace corvane
