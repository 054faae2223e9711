/*
 * Turns a directory of JSON register files into session records and keeps those that can be tied
 * to a running process. read decodes the files one by one, sorts the records by pid and reports in
 * the coverage how many files failed. The resulting survey can go to liveAmong, which compares it
 * with start times and ticks handed in, or to liveExpecting, which first compares process domains
 * and then asks an inspector. Both need the process start as well as the pid, because systems
 * reuse pids: ticks must be equal, dates may differ by the tolerance.
 */
#include "CorvaneProviders/Claude/ClaudeSessionRegistry.h"

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/LexicalPath.h"
#include "CorvaneProviders/Claude/ClaudeBridgeSession.h"

#include <QDate>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane {

namespace {

// Only spaces and tabs: a line break is not part of the start text's padding.
QString trimmedOfBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    // On a text of blanks alone, begin reaches end here and the second loop does not run, giving
    // an empty text.
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

bool isAllASCIIDigits(const QString& text) {
    // all_of holds for an empty range, so the empty text is refused first. The range test also
    // keeps out digits of other scripts.
    return !text.isEmpty() &&
           std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// "procStart" is a text, or a non-negative integer that stands for its decimal text; anything else is
// no start at all and leaves the rest of the file readable.
std::optional<QString> processStartText(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    // 12.0 passes as 12; 12.5 and -1 do not.
    if (!std::isfinite(number) || number < 0 || std::trunc(number) != number) return std::nullopt;
    // QJsonValue keeps integers exactly only within 64 signed bits; larger ones are no longer the
    // number that was written.
    if (number >= 9223372036854775808.0) return std::nullopt;
    // Read as an integer, not from the double, which is exact only up to 2^53: 9007199254740993
    // would come out as 9007199254740992.
    return QString::number(value.toInteger());
}

std::optional<Date> dateFromMilliseconds(const QJsonObject& object, QLatin1StringView key) {
    const std::optional<double> milliseconds = coding::optionalNumber(object, key);
    if (!milliseconds) return std::nullopt;
    return Date::fromUnix(*milliseconds / 1000.0);
}

// Treats an empty text as absent. For the pid domain this matters: liveExpecting then counts the
// record as unproven instead of comparing an empty domain.
std::optional<QString> nonEmpty(std::optional<QString> text) {
    if (text && text->isEmpty()) return std::nullopt;
    return text;
}

LiveSessionRecord decodeRecord(const QJsonObject& object) {
    LiveSessionRecord record;
    const qint64 pid = coding::integer(object, QLatin1StringView("pid"));
    // Checked at 64 bits before narrowing, since a cut value could name another process:
    // 4294967297 would become pid 1.
    if (pid < std::numeric_limits<qint32>::min() || pid > std::numeric_limits<qint32>::max())
        throw DecodingError::corrupted(QStringLiteral("pid out of range"));
    record.pid = qint32(pid);

    if (const std::optional<QString> text = processStartText(object.value(QLatin1StringView("procStart")))) {
        // Sets the ticks or the date, not both. With neither, liveAmong and liveExpecting have
        // nothing to match and do not keep the record.
        const ClaudeSessionRegistry::ProcessStart start(*text);
        record.processStartedAt = start.date;
        record.processStartTicks = start.ticks;
    }
    record.sessionStartedAt = dateFromMilliseconds(object, QLatin1StringView("startedAt"));
    if (const auto session = coding::optionalString(object, QLatin1StringView("sessionId")))
        record.sessionID = ProviderSessionID(*session);
    record.workingDirectory = coding::optionalString(object, QLatin1StringView("cwd"));
    record.name = coding::optionalString(object, QLatin1StringView("name"));
    const std::optional<QString> nameSource = coding::optionalString(object, QLatin1StringView("nameSource"));
    record.isNameUserChosen = nameSource == QStringLiteral("user");
    record.isNameSetByHook = nameSource == QStringLiteral("hook");
    record.conversationID =
        ClaudeBridgeSession::normalize(coding::optionalString(object, QLatin1StringView("bridgeSessionId")));
    if (const std::optional<QString> status = coding::optionalString(object, QLatin1StringView("status"));
        status && !status->isEmpty()) {
        // A status that is not among the known values is kept as text, so it can be told apart
        // from no status, where both fields stay empty.
        record.status = fromRaw<LiveSessionRecord::Status>(*status);
        if (!record.status) record.unrecognizedStatus = *status;
    }
    record.waitingFor = coding::optionalString(object, QLatin1StringView("waitingFor"));
    record.updatedAt = dateFromMilliseconds(object, QLatin1StringView("updatedAt"));
    record.tmuxTarget = nonEmpty(coding::optionalString(object, QLatin1StringView("tmux")));
    record.cliVersion = coding::optionalString(object, QLatin1StringView("version"));
    record.pidDomain = nonEmpty(coding::optionalString(object, QLatin1StringView("pidDomain")));
    return record;
}

// A register file is any entry whose extension is exactly "json"; a name that is only ".json" has none.
bool isRegisterFile(const QString& path) {
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    // "12.json" passes; "12.json.tmp" and "12.JSON" do not. Requiring a dot beyond position 0 also
    // covers a name with no dot, where the index is -1.
    return dot > 0 && name.mid(dot + 1) == QStringLiteral("json");
}

LiveSessionSurvey::Coverage widened(const LiveSessionSurvey::Coverage& coverage, qint64 unproven,
                                    qint64 entries) {
    using Kind = LiveSessionSurvey::Coverage::Kind;
    // Adds the unproven records to what was already unreadable. A complete survey of 5 records
    // with 2 unproven becomes partial(2, 5); a partial(1, 6) becomes partial(3, 6), its total
    // unchanged because it already counts each register file.
    switch (coverage.kind()) {
    case Kind::unavailable:
        return coverage;
    case Kind::partial:
        return LiveSessionSurvey::Coverage::partial(coverage.unreadable() + unproven, coverage.total());
    case Kind::complete:
        return unproven > 0 ? LiveSessionSurvey::Coverage::partial(unproven, entries) : coverage;
    }
    return coverage;
}

// In seconds, with the limit itself included. Start texts carry whole seconds, so an equality test
// would miss a process whose observed start has a fraction.
constexpr double startTolerance = 2.0;

bool withinTolerance(Date a, Date b) {
    return std::abs(a.secondsSince(b)) <= startTolerance;
}

} // namespace

ClaudeSessionRegistry::ProcessStart::ProcessStart(const QString& text) {
    const QString trimmed = trimmedOfBlanks(text);
    // Digits alone mean ticks. If they overflow 64 bits, neither field is set, and the text is not
    // tried as a date.
    if (isAllASCIIDigits(trimmed)) {
        bool fits = false;
        const quint64 value = trimmed.toULongLong(&fits, 10);
        if (fits) ticks = value;
        return;
    }
    date = processStart(trimmed);
}

const QString& ClaudeSessionRegistry::unreadableReason() {
    static const QString reason = QStringLiteral("Claude Code's session register could not be read");
    return reason;
}

std::optional<Date> ClaudeSessionRegistry::processStart(const QString& text) {
    // Weekday, month, day (padded with a space, a zero or not at all), time, year.
    const QStringList words = trimmedOfBlanks(text).split(u' ', Qt::SkipEmptyParts);
    if (words.size() != 5) return std::nullopt;
    // The C locale keeps the English day and month names readable whatever language the user has
    // set.
    const QLocale posix = QLocale::c();
    const QDate day = posix.toDate(words[0] + u' ' + words[1] + u' ' + words[2] + u' ' + words[4],
                                   QStringLiteral("ddd MMM d yyyy"));
    const QTime time = QTime::fromString(words[3], QStringLiteral("HH:mm:ss"));
    if (!day.isValid() || !time.isValid()) return std::nullopt;
    // The text names no zone and is taken as UTC; a reading in local time would shift the start by
    // hours and fail the tolerance test.
    return Date::fromQDateTime(QDateTime(day, time, Qt::UTC));
}

std::optional<LiveSessionRecord> ClaudeSessionRegistry::decode(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    try {
        // A DecodingError from one member gives up the whole record, which read then counts as
        // unreadable.
        return decodeRecord(document.object());
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

LiveSessionSurvey ClaudeSessionRegistry::read() const {
    QStringList entries;
    try {
        entries = fileSystem->contentsOfDirectory(directory);
    } catch (const std::exception&) {
        // Failing to list the directory makes the whole survey unavailable, whereas a single bad
        // file below just lowers the coverage.
        return LiveSessionSurvey::unavailable(unreadableReason());
    }
    LiveSessionSurvey survey;
    qint64 total = 0;
    qint64 unreadable = 0;
    for (const QString& entry : std::as_const(entries)) {
        if (!isRegisterFile(entry)) continue;
        // Counted before the read, so the total includes the files that fail.
        ++total;
        std::optional<LiveSessionRecord> record;
        try {
            // A file that cannot be read and one that does not decode both leave the record empty
            // and are counted alike.
            record = decode(fileSystem->read(entry));
        } catch (const std::exception&) {
        }
        if (record)
            survey.records.append(std::move(*record));
        else
            ++unreadable;
    }
    // Stable, so records sharing a pid keep the order in which the directory listed them.
    std::stable_sort(survey.records.begin(), survey.records.end(),
                     [](const LiveSessionRecord& a, const LiveSessionRecord& b) { return a.pid < b.pid; });
    survey.coverage = unreadable > 0 ? LiveSessionSurvey::Coverage::partial(unreadable, total)
                                     : LiveSessionSurvey::Coverage::complete();
    return survey;
}

LiveSessionSurvey ClaudeSessionRegistry::liveAmong(const LiveSessionSurvey& survey,
                                                   const QHash<qint32, Date>& startTimes,
                                                   const QHash<qint32, quint64>& startTicks) {
    // The coverage is carried over unchanged: a record dropped here was readable, its process was
    // just not matched.
    LiveSessionSurvey kept{{}, survey.coverage};
    for (const LiveSessionRecord& record : survey.records) {
        // When a record has ticks they decide alone, with no fall back to the date. A pid missing
        // from the table drops the record.
        if (record.processStartTicks) {
            const auto ticks = startTicks.constFind(record.pid);
            if (ticks == startTicks.cend() || *ticks != *record.processStartTicks) continue;
            LiveSessionRecord proven = record;
            const auto started = startTimes.constFind(record.pid);
            // A record with ticks carries no date of its own, so the observed start is filled in.
            // If none was observed the date stays empty, but the ticks still prove the record.
            proven.processStartedAt =
                started == startTimes.cend() ? std::nullopt : std::optional<Date>(*started);
            kept.records.append(std::move(proven));
            continue;
        }
        const auto started = startTimes.constFind(record.pid);
        if (started == startTimes.cend() || !record.processStartedAt) continue;
        if (withinTolerance(*record.processStartedAt, *started)) kept.records.append(record);
    }
    return kept;
}

std::optional<QString> ClaudeSessionRegistry::machine(const QString& domain) {
    // At most three parts: whatever follows the second colon belongs to the third.
    const qsizetype first = domain.indexOf(u':');
    const QString head = first < 0 ? domain : domain.left(first);
    // Whatever follows "darwin" is ignored, so two darwin domains compare as the same machine.
    if (head == QStringLiteral("darwin")) return QStringLiteral("darwin");
    if (head != QStringLiteral("linux") || first < 0) return std::nullopt;
    const qsizetype second = domain.indexOf(u':', first + 1);
    // For "linux:abc:123" the colons are at 5 and 9, so 3 characters from position 6 give "abc"
    // and the result is "linux:abc". Without a second colon, -1 takes the rest of the text.
    const QString machinePart = domain.mid(first + 1, second < 0 ? -1 : second - first - 1);
    if (machinePart.isEmpty()) return std::nullopt;
    return QStringLiteral("linux:") + machinePart;
}

LiveSessionSurvey ClaudeSessionRegistry::liveExpecting(const LiveSessionSurvey& survey,
                                                       const QString& expected,
                                                       const ProcessInspecting& inspector) {
    LiveSessionSurvey kept;
    qint64 unproven = 0;
    for (const LiveSessionRecord& record : survey.records) {
        // Without a domain there is no telling where the pid belongs, so the record is dropped but
        // lowers the coverage.
        if (!record.pidDomain) {
            ++unproven;
            continue;
        }
        if (*record.pidDomain == expected) {
            if (record.processStartTicks) {
                const std::optional<quint64> ticks = inspector.startTicks(record.pid);
                // In the same domain the inspector's answer counts as final: a missing or
                // different start drops the record without adding to the unproven.
                if (!ticks || *ticks != *record.processStartTicks) continue;
                LiveSessionRecord proven = record;
                proven.processStartedAt = inspector.startTime(record.pid);
                kept.records.append(std::move(proven));
            } else if (record.processStartedAt) {
                const std::optional<Date> started = inspector.startTime(record.pid);
                if (started && withinTolerance(*record.processStartedAt, *started))
                    kept.records.append(record);
            }
            continue;
        }
        const std::optional<QString> theirs = machine(*record.pidDomain);
        const std::optional<QString> ours = machine(expected);
        // With "linux:abc:1" expected, "linux:xyz:1" is skipped uncounted, while "linux:abc:2"
        // falls through as unproven: same machine, but a domain whose pids are not compared here.
        // A domain that yields no machine falls through too.
        if (theirs && ours && *theirs != *ours) continue; // another computer's process
        ++unproven;
    }
    // The record count serves as the total for a survey that was complete, where each register
    // file gave a record.
    kept.coverage = widened(survey.coverage, unproven, survey.records.size());
    return kept;
}

} // namespace corvane
