// Feeds arbitrary bytes to the reader of the connect script's answer, as another computer's login shell and
// tools may print it, and to what the machines service reads from the report. Besides crashes, hangs and
// sanitizer reports it stops on:
// - an error other than the reader's own;
// - a different report once a banner (NUL, invalid UTF-8, a line without its line feed) comes before it;
// - an answer with one "end" record that still reads when cut anywhere before that record's line feed;
// - a base64 value read otherwise than Qt reads it when it aborts on errors;
// - hosted sessions that differ from the same records read one by one, without the names they share;
// - a report that breaks its own rules: sessions without a listing, tool paths that are not absolute, a ready
//   runtime without its folder.

#include "CorvaneCore/Machines/MachineConnectReading.h"
#include "CorvaneCore/Machines/RemoteConnectReport.h"
#include "CorvaneCore/Machines/RemoteFileDialect.h"
#include "CorvaneCore/RemoteScripts/HostingRecords.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace corvane;
using fuzz::check;
using Report = RemoteConnectReport;

namespace {

const QString mark = QStringLiteral("CORVANE_0123");
const QString opening = QStringLiteral("CORVANE_ENV_OPEN");
const QString closing = QStringLiteral("CORVANE_ENV_CLOSE");

using Outcome = std::variant<Report, Report::ParseError::Kind>;

Outcome readOf(const QByteArray& output) {
    try {
        return Report::read(output, mark, opening, closing);
    } catch (const Report::ParseError& error) {
        check(!error.description().isEmpty(), "an error without words", output);
        return error.kind();
    }
}

QByteArray decodedAsQt(QByteArrayView value) {
    if (!value.startsWith("b64:")) return value.toByteArray();
    const auto decoded =
        QByteArray::fromBase64Encoding(value.sliced(4).toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

// The answer's lines after the mark, up to the last line feed, without the empty ones.
QList<QByteArrayView> answerLines(QByteArrayView answer) {
    QList<QByteArrayView> lines;
    qsizetype from = 0;
    for (qsizetype end = answer.indexOf('\n'); end >= 0; end = answer.indexOf('\n', from)) {
        if (end > from) lines.append(answer.sliced(from, end - from));
        from = end + 1;
    }
    return lines;
}

QByteArrayView tagOf(QByteArrayView line) {
    const qsizetype tab = line.indexOf('\t');
    return tab < 0 ? line : line.first(tab);
}

// The sessions of the answer's "hosted" records, each read alone from what Qt decodes.
QList<RemoteHostedSession> hostedOneByOne(QByteArrayView answer) {
    QList<RemoteHostedSession> sessions;
    for (const QByteArrayView line : answerLines(answer)) {
        if (tagOf(line) != "hosted") continue;
        const QList<QByteArray> fields = line.toByteArray().split('\t');
        if (fields.size() != 3) continue;
        const QByteArray pane = decodedAsQt(fields[1]);
        const QByteArray metadata = decodedAsQt(fields[2]);
        if (auto session = RemoteHostedSession::fromFields(QByteArrayView(pane), QByteArrayView(metadata)))
            sessions.append(std::move(*session));
    }
    return sessions;
}

void checkReport(const Report& report, QByteArrayView answer, const QByteArray& input) {
    (void)qHash(report);
    (void)report.tmuxRelease();
    (void)report.pidDomain();
    (void)report.isRuntimeFolderTerminalSafe();
    (void)report.clockSkew(Date::fromUnix(1700000000));
    if (report.codexAppServer) (void)report.codexAppServer->isAppServerMode();
    check(std::holds_alternative<Report::HostedListed>(report.hostedState) || report.hosted.isEmpty(),
          "sessions without a listing", input);
    check(!report.isReady() || report.runtimeFolder.has_value(), "a ready runtime without its folder", input);
    for (auto it = report.toolPaths.cbegin(); it != report.toolPaths.cend(); ++it)
        check(it.value().startsWith(u'/'), "a tool path that is not absolute", input);
    for (auto it = report.environment.cbegin(); it != report.environment.cend(); ++it)
        check(!it.key().isEmpty() && !it.key().contains(u'='), "a variable without a name", input);
    if (std::holds_alternative<Report::HostedListed>(report.hostedState))
        check(report.hosted == hostedOneByOne(answer), "sessions read otherwise one by one", input);

    (void)RemoteFileDialect::fromReport(report);
    (void)RemoteFileSupport::fromReport(report);
    (void)RemotePersonsTmux::fromReport(report);
    const RemoteHostedListing listing = RemoteHostedListing::fromReport(report);
    check(listing.isComplete != listing.shortfall.has_value(), "a listing both complete and short", input);
    (void)MachineConnectReading::systemRefusal(report);
    (void)MachineConnectReading::systemLine(report);
    (void)MachineConnectReading::tmuxSupport(report);
    (void)MachineConnectReading::executablePaths(report, {});
}

void readWhole(const QByteArray& input) {
    const Outcome outcome = readOf(input);
    check(readOf(input) == outcome, "a second reading differs", input);
    // What a login shell's rc files print before the script starts.
    const QByteArray banner = QByteArray("Last login: \xff\xfe", 14) + QByteArray(1, '\0') + "\x1b[0m\nmotd\tend\n";
    check(readOf(banner + input) == outcome, "a banner changed the report", input);

    const QByteArray marked = mark.toUtf8() + '\n';
    const qsizetype markAt = input.indexOf(marked);
    if (markAt < 0) {
        check(outcome == Outcome(Report::ParseError::Kind::noStartMark), "read without its mark", input);
        return;
    }
    const qsizetype start = markAt + marked.size();
    const QByteArrayView answer = QByteArrayView(input).sliced(start);
    const auto* report = std::get_if<Report>(&outcome);
    if (!report) return;
    checkReport(*report, answer, input);

    // The one "end" record's line feed: a cut before it is an answer that stopped.
    qsizetype endFeed = -1;
    int ends = 0;
    qsizetype from = 0;
    for (qsizetype feed = answer.indexOf('\n'); feed >= 0; feed = answer.indexOf('\n', from)) {
        if (feed > from && tagOf(answer.sliced(from, feed - from)) == "end") {
            ++ends;
            endFeed = feed;
        }
        from = feed + 1;
    }
    if (ends != 1) return;
    for (const qsizetype cut : fuzz::cuts(QByteArrayView(input).first(start + endFeed)))
        check(std::holds_alternative<Report::ParseError::Kind>(readOf(input.first(cut))),
              "a cut answer read as whole", input);
}

// The first line, up to any tab, as the base64 of a value.
void readBase64(const QByteArray& input) {
    qsizetype end = input.indexOf('\n');
    if (end < 0) end = input.size();
    const qsizetype tab = input.first(end).indexOf('\t');
    const QByteArray token = input.first(tab < 0 ? end : tab);
    const QByteArray answer = mark.toUtf8() + "\nos-name\tb64:" + token + "\nend\n";
    const Report report = Report::read(answer, mark, opening, closing);
    const QByteArray qt = decodedAsQt("b64:" + token);
    const std::optional<QString> expected = qt.isEmpty() ? std::nullopt : std::optional(QString::fromUtf8(qt));
    check(report.systemName == expected, "base64 read otherwise than Qt reads it", input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = fuzz::bytesOf(data, size);
    readWhole(input);
    readBase64(input);
    return 0;
}
