// Plan usage: the figures Claude Code caches in its profile file, the command that makes it refresh
// them, and the reports of its status line.

#include "CorvaneProviders/Claude/ClaudeCodeProvider_p.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneProviders/Claude/ClaudeProfile.h"
#include "CorvaneProviders/Claude/ClaudeStatusLineReport.h"
#include "CorvaneProviders/Reading/PlanUsageFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTextBoundaryFinder>

#include <chrono>

namespace corvane {

namespace {

using Key = QLatin1StringView;

// Reads the plan figures cached in the profile file, builds the command that checks usage, and
// judges what that command printed. The command and its judgement belong together: one asks for
// JSON output, the other parses it and accepts it only when it reports no turns, no cost and no
// error. Profile readings go through a shared cache keyed by path and file metadata, on a worker,
// so an unchanged file is not parsed again. Status line reports are decoded on their own and touch
// none of that state.
constexpr qint64 checkOutputLimit = 1024 * 1024;
constexpr std::chrono::seconds checkTimeout{30};
// Counted in graphemes, not UTF-16 units, so a letter with its combining marks or an emoji counts
// once and is not cut in half.
constexpr qsizetype detailLength = 200;

// The JSON result Claude Code prints with "--output-format json".
struct PrintResult {
    std::optional<QString> type;
    std::optional<bool> isError;
    // Absent and zero are different answers here: zero turns can pass the check, a missing count
    // cannot.
    std::optional<qint64> numTurns;
    std::optional<double> totalCostUSD;
    // When absent, the text is taken to have gone to the model as a prompt instead of running as a
    // command.
    std::optional<QString> localCommand;
    std::optional<QString> result;
};

QString profileFolderPath(const QString& folder, QLatin1StringView name) {
    // "/data" and "/data/" both give "/data/.claude.json".
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// Every break listed fits in one UTF-16 unit, so the caller can scan unit by unit without joining
// surrogate pairs.
bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The first line that is not empty, cut to its first 200 characters.
std::optional<QString> firstLine(const QString& text) {
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !isLineBreak(text[end].unicode()))
            ++end;
        // Two breaks in a row leave an empty line between them, which is passed over: "\r\nabc"
        // moves start from 0 to 1 to 2 and yields "abc". A line of spaces counts as not empty.
        if (end > start) {
            const QString line = text.mid(start, end - start);
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
            qsizetype counted = 0;
            // The finder starts at 0 and returns -1 past the end. "abc" stops with counted at 3
            // and is returned whole; a line of 250 graphemes stops at 200 and is cut at the
            // finder's position.
            while (counted < detailLength && graphemes.toNextBoundary() >= 0)
                ++counted;
            return counted < detailLength || graphemes.position() < 0 ? line
                                                                      : line.left(graphemes.position());
        }
        start = end + 1;
    }
    return std::nullopt;
}

// "$0", else the shortest decimal that reads back as the same amount, always with a fraction.
QString costText(double cost) {
    if (cost == 0) return QStringLiteral("$0");
    QString number = QString::number(cost, 'g', QLocale::FloatingPointShortest);
    // A cost of 2 prints as "2" and becomes "$2.0", while 0.5 stays "$0.5". An exponent is left
    // alone, and the "n" test keeps "nan" and "inf" from getting a fraction.
    if (!number.contains(u'.') && !number.contains(u'e') && !number.contains(u'n'))
        number += QStringLiteral(".0");
    return u'$' + number;
}

QString turnsText(const PrintResult& printed) {
    QString what;
    if (!printed.localCommand)
        what = QStringLiteral("went to the model as a prompt");
    else if (*printed.localCommand == QStringLiteral("usage"))
        what = QStringLiteral("took turns");
    else
        what = QStringLiteral("ran /%1 instead").arg(*printed.localCommand);
    const qint64 turns = printed.numTurns.value_or(0);
    const QString turnCount = turns == 1 ? QStringLiteral("1 turn") : QStringLiteral("%1 turns").arg(turns);
    // All three texts go into one arg call, so a percent sign inside a command name is not taken
    // for a placeholder. The command "usage" with 3 turns and a cost of 0.5 reads "the /usage
    // check took turns (3 turns, $0.5)".
    return QStringLiteral("the /usage check %1 (%2, %3)")
        .arg(what, turnCount, costText(printed.totalCostUSD.value_or(0)));
}

PrintResult decodePrintResult(const QJsonValue& value) {
    const QJsonObject object = coding::object(value);
    // The values are matched to the fields of PrintResult by position. Three of them are optional
    // strings, so swapping two of those would still compile.
    return {coding::optionalString(object, Key("type")),
            coding::optionalBoolean(object, Key("is_error")),
            coding::optionalInteger(object, Key("num_turns")),
            coding::optionalNumber(object, Key("total_cost_usd")),
            coding::optionalString(object, Key("local_command")),
            coding::optionalString(object, Key("result"))};
}

// One answer of the profile: the cached reading while the file is unchanged, else a fresh one.
std::optional<PlanUsage> profilePlanUsage(const FileSystemReading& fileSystem, PlanUsageFiles& usageFiles,
                                          const QString& profile) {
    // The profile belongs to Claude Code and holds far more than plan usage: nothing of it is logged.
    std::optional<FileMetadata> stamp;
    try {
        // The stamp is taken before the file is read. If the file changes in between, the reading
        // is stored under the older stamp and the next call reads again.
        stamp = fileSystem.metadata(profile);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!stamp) return std::nullopt;
    // The outer optional says whether the cache has an answer for this stamp, the inner one is
    // that answer. A profile without plan usage is thus remembered too and not parsed each time.
    if (std::optional<std::optional<PlanUsage>> kept = usageFiles.reading(profile, *stamp)) return *kept;
    try {
        std::optional<PlanUsage> reading = ClaudeProfile::decode(fileSystem.read(profile)).planUsage();
        usageFiles.store(reading, profile, *stamp);
        return reading;
    } catch (const std::exception&) {
        // The entry stays as it was, so the next call tries the file again.
        return usageFiles.lastReading(profile);
    }
}

} // namespace

QString ClaudeCodePrivate::profileURL(const ClaudeCodeProvider& provider) {
    const ProviderContext& context = provider.context();
    // An override replaces the home folder itself: with "/data/c" the profile is
    // "/data/c/.claude.json".
    const std::optional<QString> root =
        context.storageRootOverride(QString(ClaudeCodeProvider::rootVariable));
    return profileFolderPath(root.value_or(context.homeDirectory), QLatin1StringView(".claude.json"));
}

QCoro::Task<std::optional<PlanUsage>> ClaudeCodeProvider::planUsage() const {
    if (!m_usageFiles) co_return std::nullopt;
    // The worker holds its own references: the adapter may go while it runs.
    auto work = [fileSystem = m_context.fileSystem, usageFiles = m_usageFiles,
                 profile = ClaudeCodePrivate::profileURL(*this)] {
        return profilePlanUsage(*fileSystem, *usageFiles, profile);
    };
    // The profile path was worked out above, so the worker has no need to come back to this
    // object.
    auto running = runOnWorker(std::move(work));
    co_return co_await std::move(running);
}

std::optional<Command> ClaudeCodeProvider::planUsageCheck(const QString& folder) const {
    const std::optional<QString> executable = ClaudeCodePrivate::resolvedExecutable(*this);
    if (!executable) return std::nullopt;
    // Compact form yields {"disableAllHooks":true}, which is passed as a single argument after
    // "--settings".
    const QByteArray noHooks =
        QJsonDocument(QJsonObject{{QStringLiteral("disableAllHooks"), true}}).toJson(QJsonDocument::Compact);
    const QStringList arguments{QStringLiteral("-p"),
                                QStringLiteral("/usage"),
                                QStringLiteral("--output-format"),
                                QStringLiteral("json"),
                                QStringLiteral("--no-session-persistence"),
                                QStringLiteral("--strict-mcp-config"),
                                QStringLiteral("--settings"),
                                QString::fromUtf8(noHooks)};
    // The environment is built from the same root variable that profileURL consults, so that the
    // command works on the profile planUsage reads.
    return Command{.executable = *executable,
                   .arguments = arguments,
                   .workingDirectory = folder,
                   .environment = m_context.storageRootEnvironment(QString(rootVariable)),
                   .timeout = checkTimeout,
                   .outputLimit = checkOutputLimit};
}

namespace {

// One result object, or the last element of type "result" of an array of them.
std::optional<PrintResult> printResult(const QByteArray& standardOutput) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(standardOutput, &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    try {
        // A lone object is returned whatever its type; the caller tests for "result".
        if (document.isObject()) return decodePrintResult(document.object());
        std::optional<PrintResult> last;
        for (const QJsonValue& element : document.array()) {
            PrintResult printed = decodePrintResult(element);
            // Later results replace earlier ones. An element that fails to decode discards the
            // whole array, even a result already found.
            if (printed.type == QStringLiteral("result")) last = std::move(printed);
        }
        return last;
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

} // namespace

PlanUsageCheckOutcome ClaudeCodeProvider::planUsageCheckOutcome(const CommandResult& result) const {
    const QString output = result.outputText();
    std::optional<QString> detail = firstLine(result.errorText());
    // Standard error explains a failure first; standard output is only the fallback.
    if (!detail) detail = firstLine(output);

    const std::optional<PrintResult> printed = printResult(result.standardOutput);
    if (printed && printed->type == QStringLiteral("result")) {
        // This test comes before the comparison below, which dereferences both values and must not
        // take an absent one for zero.
        if (!printed->numTurns || !printed->totalCostUSD)
            return PlanUsageCheckOutcome::unexpected(QStringLiteral(
                "the /usage check’s result no longer says how many turns it took or what it cost"));
        // Comes before the error test, so a check that used turns or money is reported as such
        // even when it also failed. One turn with exit code 1 is unexpected, not failed.
        if (*printed->numTurns != 0 || *printed->totalCostUSD != 0)
            return PlanUsageCheckOutcome::unexpected(turnsText(*printed));
        if (printed->isError == true || result.exitCode != 0) {
            std::optional<QString> why = firstLine(printed->result.value_or(QString()));
            if (!why) why = detail;
            return PlanUsageCheckOutcome::failed(why.value_or(QStringLiteral("/usage failed")));
        }
        // No turns, no cost and no error are not enough: the command that ran must be "usage".
        // Another one gives, for example, "ran /help instead (0 turns, $0)".
        if (printed->localCommand == QStringLiteral("usage")) return PlanUsageCheckOutcome::checked();
        return PlanUsageCheckOutcome::unexpected(turnsText(*printed));
    }

    const QString quotedDetail = detail ? QStringLiteral(": “%1”").arg(*detail) : QString();
    // Output that cannot be read is unexpected whatever the exit code. Only blank output with a
    // nonzero code, such as 2, becomes the failure "claude exited with code 2".
    if (!output.trimmed().isEmpty()) {
        QString text = QStringLiteral("the /usage check printed no result Corvane can read");
        if (result.exitCode != 0) text += QStringLiteral(", and exited with code %1").arg(result.exitCode);
        return PlanUsageCheckOutcome::unexpected(text + quotedDetail);
    }
    if (result.exitCode != 0) {
        QString text = QStringLiteral("claude exited with code %1").arg(result.exitCode);
        if (detail) text += QStringLiteral(": ") + *detail;
        return PlanUsageCheckOutcome::failed(text);
    }
    // Blank output with exit code 0 ends here: silence is not taken for success.
    return PlanUsageCheckOutcome::unexpected(
        QStringLiteral("the /usage check printed no result Corvane can read") + quotedDetail);
}

std::optional<SessionReport> ClaudeCodeProvider::sessionReportFromStatusLine(const QByteArray& statusLine,
                                                                             Date observedAt) const {
    // Input that does not decode gives no report. The time is the caller's and is passed on
    // unchanged.
    const std::optional<ClaudeStatusLineInput> input = ClaudeStatusLineInput::decode(statusLine);
    if (!input) return std::nullopt;
    return input->report(observedAt);
}

} // namespace corvane
