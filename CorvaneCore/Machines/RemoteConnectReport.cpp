/*
 * Turns the raw output of a connect-time script into a report of what the computer offers. read
 * cuts off what comes before the start mark, checks that the closing record arrived, and gathers
 * the tab-separated records by tag before it interprets them. Small helpers turn absent, empty or
 * malformed text into an absent value or a default, so a bad record costs its own field and not
 * the report. The const methods further down work on a filled report and derive answers from
 * several fields, such as which awk to run or where process ids are valid.
 */
#include "CorvaneCore/Machines/RemoteConnectReport.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Machines/RemoteScript.h"

#include <QHash>
#include <QHashFunctions>
#include <QJsonDocument>
#include <QStringDecoder>

#include <array>

namespace corvane {

namespace {

using Report = RemoteConnectReport;

// Standard base64 as `QByteArray::fromBase64Encoding` reads it with `AbortOnBase64DecodingErrors`: no
// character outside the alphabet, padding of one or two "=" only at the end of a length that is a multiple of
// four, missing padding accepted. Decodes into `into`, whose room is kept from value to value; false (and
// `into` empty) when the text does not decode.
bool decodeBase64(QByteArrayView text, QByteArray& into) {
    // Built at compile time and indexed by the unsigned byte value. Every byte outside the
    // alphabet, "=" included, stays at -1, which is how the loops below detect bad input.
    static constexpr auto table = [] {
        std::array<signed char, 256> digits{};
        digits.fill(-1);
        for (int c = 'A'; c <= 'Z'; ++c)
            digits[std::size_t(c)] = static_cast<signed char>(c - 'A');
        for (int c = 'a'; c <= 'z'; ++c)
            digits[std::size_t(c)] = static_cast<signed char>(c - 'a' + 26);
        for (int c = '0'; c <= '9'; ++c)
            digits[std::size_t(c)] = static_cast<signed char>(c - '0' + 52);
        digits[std::size_t('+')] = 62;
        digits[std::size_t('/')] = 63;
        return digits;
    }();
    const qsizetype size = text.size();
    // One or two "=" may end a text whose length is a multiple of four; any other "=" is refused below.
    qsizetype body = size;
    // A non-empty size divisible by four is at least 4, so reading size - 2 stays in range. "QQ=="
    // leaves a body of 2, "QUI=" one of 3.
    if (size % 4 == 0 && size > 0 && text[size - 1] == '=')
        body = text[size - 2] == '=' ? size - 2 : size - 1;
    // Enough for whole groups plus the two bytes a partial group can add: a body of 7 gives room
    // for 5 bytes, which is exactly what it decodes to. The surplus is trimmed at the end.
    into.resize(body / 4 * 3 + 2);
    auto* out = reinterpret_cast<unsigned char*>(into.data());
    const auto digit = [&](qsizetype at) { return int(table[static_cast<unsigned char>(text[at])]); };
    qsizetype written = 0;
    qsizetype at = 0;
    for (; at + 4 <= body; at += 4) {
        const int a = digit(at), b = digit(at + 1), c = digit(at + 2), d = digit(at + 3);
        // The digits are 0 to 63 or -1, so the OR is negative exactly when at least one of the
        // four is invalid. One test per group replaces four.
        if ((a | b | c | d) < 0) {
            into.resize(0);
            return false;
        }
        const unsigned quad = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6 | unsigned(d);
        out[written++] = static_cast<unsigned char>(quad >> 16);
        out[written++] = static_cast<unsigned char>(quad >> 8);
        out[written++] = static_cast<unsigned char>(quad);
    }
    // A last group of two or three digits gives one or two bytes; a lone digit gives none.
    unsigned rest = 0;
    for (qsizetype left = at; left < body; ++left) {
        const int d = digit(left);
        if (d < 0) {
            into.resize(0);
            return false;
        }
        rest = rest << 6 | unsigned(d);
    }
    // Two digits hold 12 bits, of which the low 4 are dropped; three hold 18, of which the low 2
    // are dropped. "QUI" is 16, 20, 8, so rest is 66824: shifted by 10 it gives 65 ("A"), and the
    // low byte after a shift by 2 is 66 ("B").
    if (body - at == 2) {
        out[written++] = static_cast<unsigned char>(rest >> 4);
    } else if (body - at == 3) {
        out[written++] = static_cast<unsigned char>(rest >> 10);
        out[written++] = static_cast<unsigned char>(rest >> 2);
    }
    into.resize(written);
    return true;
}

// A value of a record as its bytes: decoded after "b64:", else as written; one that does not decode is empty.
QByteArrayView decodedValue(QByteArrayView value, QByteArray& room) {
    // The result is a view, either into the record itself or into room, so it holds only until
    // room is used for the next decode. Callers that keep a value must copy it.
    if (!value.startsWith("b64:")) return value;
    decodeBase64(value.sliced(4), room);
    return room;
}

// Reads a whole decimal number with at most one sign. The digits are checked by hand because
// toLongLong would also accept surrounding white space: " 5" and "+-5" give nothing here, "+5"
// gives 5.
std::optional<qint64> number(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    QStringView digits(*text);
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) digits = digits.mid(1);
    if (digits.isEmpty()) return std::nullopt;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
    }
    // toLongLong takes a leading "+" itself and refuses an overflow.
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Three-way on purpose: any word but "yes" or "no", and an absent record, stay distinct from
// false. Callers that want a plain bool add value_or(false).
std::optional<bool> flag(const std::optional<QString>& text) {
    if (text == u"yes") return true;
    if (text == u"no") return false;
    return std::nullopt;
}

// Accepts absolute paths only, so a bare command name or an error message printed in place of a
// path is dropped.
std::optional<QString> path(const std::optional<QString>& text) {
    return text && text->startsWith(u'/') ? text : std::nullopt;
}

// Finds the case whose toRaw spelling equals the text, so the toRaw functions below also define
// the words the script must print. Changing a spelling there changes what is recognised here.
template <class E, std::size_t N>
E choose(const std::optional<QString>& text, const E (&cases)[N], E otherwise) {
    if (text) {
        for (const E value : cases) {
            if (toRaw(value) == *text) return value;
        }
    }
    return otherwise;
}

// Gives nothing for bytes that are not UTF-8, where QString::fromUtf8 would put replacement
// characters and so yield a different name. The flag keeps a leading byte order mark as a
// character instead of dropping it.
std::optional<QString> strictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    // decode returns a lazy result; the conversion to QString runs the decoder, so hasError can
    // only be asked after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

} // namespace

// read matches the userland record against these words through choose. The stat and awk versions
// below serve the same purpose.
QString toRaw(Report::Userland userland) {
    switch (userland) {
    case Report::Userland::gnu: return QStringLiteral("gnu");
    case Report::Userland::bsd: return QStringLiteral("bsd");
    case Report::Userland::busybox: return QStringLiteral("busybox");
    case Report::Userland::unknown: return QStringLiteral("unknown");
    }
    Q_UNREACHABLE();
}

QString toRaw(Report::StatDialect dialect) {
    switch (dialect) {
    case Report::StatDialect::gnu: return QStringLiteral("gnu");
    case Report::StatDialect::bsd: return QStringLiteral("bsd");
    case Report::StatDialect::unknown: return QStringLiteral("unknown");
    }
    Q_UNREACHABLE();
}

QString toRaw(Report::AwkKind awk) {
    switch (awk) {
    case Report::AwkKind::gawk: return QStringLiteral("gawk");
    case Report::AwkKind::mawk: return QStringLiteral("mawk");
    case Report::AwkKind::bsd: return QStringLiteral("bsd");
    case Report::AwkKind::busybox: return QStringLiteral("busybox");
    case Report::AwkKind::unknown: return QStringLiteral("unknown");
    }
    Q_UNREACHABLE();
}

// These words are not the ones in the systemd-run record: read maps "yes", "no" and "skipped" to
// the three values by itself.
QString toRaw(Report::SystemdRun run) {
    switch (run) {
    case Report::SystemdRun::works: return QStringLiteral("works");
    case Report::SystemdRun::fails: return QStringLiteral("fails");
    case Report::SystemdRun::notAsked: return QStringLiteral("notAsked");
    }
    Q_UNREACHABLE();
}

QString toRaw(Report::EnvironmentSource source) {
    switch (source) {
    case Report::EnvironmentSource::interactiveLogin: return QStringLiteral("interactiveLogin");
    case Report::EnvironmentSource::login: return QStringLiteral("login");
    case Report::EnvironmentSource::none: return QStringLiteral("none");
    }
    Q_UNREACHABLE();
}

Report::ParseError::ParseError(Kind kind)
    : m_kind(kind) {}

const char* Report::ParseError::what() const noexcept {
    return m_kind == Kind::noStartMark ? "the connect script did not start"
                                       : "the connect script stopped before it finished";
}

bool Report::CodexAppServerAnswer::isAppServerMode() const {
    // Only a known non-zero status rules the answer out; with no status the output alone decides.
    // Empty output fails as a JSON parse error.
    if (status && *status != 0) return false;
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(output, &error);
    return error.error == QJsonParseError::NoError && document.isObject();
}

QList<QList<QByteArray>> Report::records(const QByteArray& bytes) {
    QList<QList<QByteArray>> result;
    qsizetype start = 0;
    while (true) {
        const auto end = bytes.indexOf('\n', start);
        // The piece after the last line feed was cut off, whatever it holds.
        if (end < 0) break;
        // Values stay as written: "b64:" prefixes are not decoded here, unlike in read. Two tabs
        // in a row give an empty field between them.
        if (end > start) result.append(bytes.mid(start, end - start).split('\t'));
        start = end + 1;
    }
    return result;
}

std::optional<QMap<QString, QString>> Report::capturedEnvironment(const std::optional<QByteArray>& captured,
                                                                  const std::optional<QString>& status,
                                                                  const QString& opening, const QString& closing) {
    if (!captured || !status) return std::nullopt;
    // Only these two status texts let a capture count; any other, such as "1", discards it even if
    // both marks are present.
    if (*status != u"0" && *status != u"-") return std::nullopt;
    // The line feed is part of each mark, so a mark followed by other text on its line does not
    // match. The closing mark is sought after the opening one, and without it the capture counts
    // as cut short.
    const QByteArray open = opening.toUtf8() + '\n';
    const QByteArray close = closing.toUtf8() + '\n';
    const auto openAt = captured->indexOf(open);
    if (openAt < 0) return std::nullopt;
    const auto from = openAt + open.size();
    const auto closeAt = captured->indexOf(close, from);
    if (closeAt < 0) return std::nullopt;
    QMap<QString, QString> environment;
    // Entries are separated by NUL because values may contain line feeds.
    for (const auto& piece : captured->mid(from, closeAt - from).split('\0')) {
        if (piece.isEmpty()) continue;
        const auto text = QString::fromUtf8(piece);
        const auto equals = text.indexOf(u'=');
        // Skips entries without "=" and those with an empty name. The split is at the first "=",
        // so "A=b=c" gives A the value "b=c"; for a repeated name the last entry wins.
        if (equals <= 0) continue;
        environment.insert(text.left(equals), text.mid(equals + 1));
    }
    // No variable at all counts as a failed capture, which lets read fall back to the next one.
    if (environment.isEmpty()) return std::nullopt;
    return environment;
}

RemoteConnectReport Report::read(const QByteArray& output, const QString& startMark,
                                 const QString& environmentOpening, const QString& environmentClosing) {
    const QByteArray marked = startMark.toUtf8() + '\n';
    // Whatever was printed before the first mark is ignored. answer is a view into output, which
    // outlives it for the whole call.
    const auto markAt = output.indexOf(marked);
    if (markAt < 0) throw ParseError(ParseError::Kind::noStartMark);
    const QByteArrayView answer = QByteArrayView(output).sliced(markAt + marked.size());

    // The last complete line that is not empty must be "end"; what follows the last line feed was cut off.
    const auto lastFeed = answer.lastIndexOf('\n');
    // Steps back over trailing empty lines. For "end\n\n" lastFeed is 4 and lastEnd becomes 3, the
    // line feed that closes "end". Without any line feed lastEnd is -1 and the report is
    // incomplete.
    qsizetype lastEnd = lastFeed;
    while (lastEnd > 0 && answer[lastEnd - 1] == '\n')
        --lastEnd;
    if (lastEnd <= 0) throw ParseError(ParseError::Kind::incomplete);
    const auto lastStart = answer.lastIndexOf('\n', lastEnd - 1) + 1;
    const auto lastLine = answer.sliced(lastStart, lastEnd - lastStart);
    const auto lastTab = lastLine.indexOf('\t');
    // Only the tag is compared, so a closing record with values after a tab is accepted too.
    if ((lastTab < 0 ? lastLine : lastLine.first(lastTab)) != "end")
        throw ParseError(ParseError::Kind::incomplete);

    // Records are collected first and interpreted after the loop, so a field may depend on a
    // record that comes later in the output.
    QHash<QString, QList<QByteArray>> byTag;
    QList<RemoteHostedSession> hostedSessions;
    RemoteHostedSession::Shared shared;
    Report report;
    // Decoding buffers reused from line to line. Two are needed because the pane and metadata
    // views of a hosted record are alive together; with one, decoding the second would overwrite
    // the first.
    QByteArray first;
    QByteArray second;
    // The bound guarantees that indexOf finds a line feed, so end is not negative and a cut-off
    // last piece is not reached.
    for (qsizetype from = 0; from <= lastFeed;) {
        const auto end = answer.indexOf('\n', from);
        const auto line = answer.sliced(from, end - from);
        from = end + 1;
        if (line.isEmpty()) continue;
        const auto tab = line.indexOf('\t');
        const auto tag = tab < 0 ? line : line.first(tab);
        // Hosted records are parsed straight from views and collected in order, since the tag can
        // occur many times and byTag keeps one record per tag.
        if (tag == "hosted") {
            // Both values, and nothing after them: the tmux side prints no more.
            const auto rest = line.sliced(tab + 1);
            const auto between = tab < 0 ? -1 : rest.indexOf('\t');
            if (between < 0 || rest.indexOf('\t', between + 1) >= 0) continue;
            const auto pane = decodedValue(rest.first(between), first);
            const auto metadata = decodedValue(rest.sliced(between + 1), second);
            if (auto session = RemoteHostedSession::fromFields(pane, metadata, &shared)) {
                hostedSessions.append(std::move(*session));
            }
            continue;
        }
        QList<QByteArray> values;
        // Each pass takes the field after the tab at `at`. A line without a tab gives no values,
        // and a trailing tab gives an empty last one.
        for (qsizetype at = tab; at >= 0;) {
            const auto next = line.indexOf('\t', at + 1);
            const auto field = line.sliced(at + 1, (next < 0 ? line.size() : next) - at - 1);
            // The copy is needed: the view may point into first, which the next encoded field
            // overwrites.
            values.append(decodedValue(field, first).toByteArray());
            at = next;
        }
        // Another tag that may repeat, so its values are appended. A name that is not valid UTF-8
        // is left out, as a repaired one would name a different file.
        if (tag == "file-staging-kept") {
            if (!values.isEmpty()) {
                if (const auto kept = strictUtf8(values.first())) report.stagingFilesKept.append(*kept);
            }
        } else {
            // A repeated tag replaces the earlier record; the last one counts.
            byTag.insert(QString::fromUtf8(tag), values);
        }
    }
    // Keeps "present but empty" apart from "absent", which text below does not: there both give
    // nothing. Use this one where an empty value has a meaning, as for the Codex output.
    const auto firstValue = [&](const char* tag) -> std::optional<QByteArray> {
        const auto it = byTag.constFind(QString::fromLatin1(tag));
        if (it == byTag.cend() || it->isEmpty()) return std::nullopt;
        return it->first();
    };
    const auto text = [&](const char* tag) -> std::optional<QString> {
        const auto value = firstValue(tag);
        if (!value || value->isEmpty()) return std::nullopt;
        return QString::fromUtf8(*value);
    };

    const auto os = text("os");
    if (os == u"linux") report.system = Linux{};
    else if (os == u"darwin") report.system = Darwin{};
    else report.system = Unsupported{os.value_or(QString())};
    report.systemName = text("os-name");
    report.userland = choose(text("userland"), {Userland::gnu, Userland::bsd, Userland::busybox}, Userland::unknown);
    if (const auto identity = text("identity")) report.identity = RemoteIdentity::fromText(*identity);
    report.pidNamespace = text("pid-namespace");
    report.bootTime = number(text("boot-time"));
    report.clockTicks = number(text("clock-ticks"));
    report.now = number(text("now"));
    report.home = text("home");
    report.shell = text("shell");
    report.user = text("user");
    report.awk = choose(text("awk"), {AwkKind::gawk, AwkKind::mawk, AwkKind::bsd, AwkKind::busybox}, AwkKind::unknown);
    report.awkPath = text("awk-path");
    report.awkVersion = text("awk-version");
    // An unrecognised word gives nothing, the same as no record, and workingAwk then treats awk as
    // not asked about.
    const auto toolAnswer = [&](const char* tag) -> std::optional<ToolAnswer> {
        const auto raw = text(tag);
        if (raw == u"ok") return ToolAnswer::ok;
        if (raw == u"unanswered") return ToolAnswer::unanswered;
        if (raw == u"silent") return ToolAnswer::silent;
        if (raw == u"wrong") return ToolAnswer::wrong;
        if (raw == u"missing") return ToolAnswer::missing;
        return std::nullopt;
    };
    report.awkAnswer = toolAnswer("awk-answer");
    report.mawkPath = path(text("mawk-path"));
    report.mawkVersion = text("mawk-version");
    // An answer without an absolute mawk path is dropped, so mawkAnswer being set implies that
    // mawkPath is set.
    report.mawkAnswer = report.mawkPath ? toolAnswer("mawk-answer") : std::nullopt;
    report.stat = choose(text("stat"), {StatDialect::gnu, StatDialect::bsd}, StatDialect::unknown);
    report.wrapperTools = {.env = path(text("tool-env")), .sed = path(text("tool-sed")), .rm = path(text("tool-rm"))};
    report.killUserProcesses = flag(text("logind-kill-user-processes"));
    report.linger = flag(text("logind-linger"));
    const auto systemdRun = text("systemd-run");
    // Any other word, or no record, leaves systemdRun absent, which differs from notAsked.
    if (systemdRun == u"yes") report.systemdRun = SystemdRun::works;
    else if (systemdRun == u"no") report.systemdRun = SystemdRun::fails;
    else if (systemdRun == u"skipped") report.systemdRun = SystemdRun::notAsked;
    report.runtimeFolder = path(text("runtime"));

    const QString state = text("runtime-state").value_or(QStringLiteral("missing"));
    // Ready requires a usable folder as well as the word "ok", so isReady implies that
    // runtimeFolder is set here. "ok" with a relative or missing path ends as RuntimeFailed
    // carrying "ok".
    if (state == u"ok" && report.runtimeFolder) report.runtimeState = RuntimeReady{};
    else if (state == u"look-only") report.runtimeState = RuntimeLookedOnly{};
    else report.runtimeState = RuntimeFailed{state};

    // In order of preference: the first capture that yields variables is used alone and the two
    // are not merged. The index also selects the source recorded below.
    const std::pair<const char*, const char*> captures[] = {{"env-ilc", "env-ilc-status"}, {"env-lc", "env-lc-status"}};
    for (std::size_t index = 0; index < 2; ++index) {
        const auto captured = capturedEnvironment(firstValue(captures[index].first), text(captures[index].second),
                                                  environmentOpening, environmentClosing);
        if (!captured) continue;
        // The filter runs before the variables are stored, so the report does not hold the raw
        // capture.
        report.environment = RemoteEnvironmentFilter::keepingWhatOutlivesTheConnection(*captured);
        report.environmentSource = index == 0 ? EnvironmentSource::interactiveLogin : EnvironmentSource::login;
        break;
    }

    // A tool without an absolute path gets no entry, so a lookup in toolPaths also tells whether
    // it was found.
    for (const char* tool : {"tmux", "claude", "codex", "git"}) {
        if (const auto found = path(text((QByteArray("path-") + tool).constData()))) {
            report.toolPaths.insert(QString::fromLatin1(tool), *found);
        }
    }
    report.hasTmux256colorTerminfo = flag(text("terminfo-tmux-256color"));
    report.tmuxVersion = text("tmux-version");

    const auto hostedState = text("hosted-state");
    // The parsed sessions enter the report only with "ok". In every other state hosted stays
    // empty, even if hosted records were read.
    if (hostedState == u"ok") {
        report.hostedState = HostedListed{};
        report.hosted = std::move(hostedSessions);
    } else if (hostedState == u"no-server") {
        report.hostedState = HostedNoServer{};
    } else if (hostedState == u"no-tmux") {
        report.hostedState = HostedNoTmux{};
    } else if (hostedState == u"skipped") {
        report.hostedState = HostedFailed::notAsked();
    } else {
        report.hostedState = HostedFailed{text("hosted-error").value_or(QStringLiteral("tmux did not say"))};
    }

    // Read with firstValue because empty output is still an answer: it sets codexAppServer,
    // whereas no record leaves it absent.
    if (const auto codexOutput = firstValue("codex-app-server")) {
        CodexAppServerAnswer answer{.output = *codexOutput};
        if (const auto status = number(text("codex-app-server-status"));
            status && *status >= std::numeric_limits<qint32>::min() && *status <= std::numeric_limits<qint32>::max()) {
            answer.status = static_cast<qint32>(*status);
        }
        report.codexAppServer = answer;
    }

    // The presence of this tag, even without a value, is what says the file tools were examined.
    // Without it the other file records are ignored and fileTools stays absent.
    if (byTag.contains(QStringLiteral("file-digest"))) {
        RemoteFileTools tools;
        if (const auto digest = text("file-digest")) tools.digest = fromRaw<RemoteFileTools::Digest>(*digest);
        if (const auto resolver = text("file-resolve")) tools.resolver = fromRaw<RemoteFileTools::Resolver>(*resolver);
        tools.resolvesMissing = flag(text("file-realpath-m")).value_or(false);
        // Only a flag from the known list is taken over; any other text leaves base64Decode at its
        // default.
        if (const auto decode = text("file-base64"); decode && RemoteFileTools::base64DecodeFlags().contains(*decode)) {
            tools.base64Decode = decode;
        }
        if (const auto copier = text("file-cp")) {
            // An unknown copier becomes `other`, while a missing record leaves the default, so the
            // two cases can differ.
            tools.copier = fromRaw<RemoteFileTools::Copier>(*copier).value_or(RemoteFileTools::Copier::other);
        }
        tools.headTakesNUL = flag(text("file-head-z")).value_or(false);
        // Stays three-way, so "not known" survives; the abilities around it fall back to false,
        // which means a caller does not count on an ability nobody confirmed.
        tools.isCaseSensitive = flag(text("file-case-sensitive"));
        tools.moveRefusesFolders = flag(text("file-mv-t")).value_or(false);
        report.fileTools = tools;
    }
    report.stagingFilesRemoved = number(text("file-staging-removed"));
    report.maxSessions = number(text("max-sessions"));
    return report;
}

// Parsed on each call from the printed text, which remains the stored form; no text gives no
// release.
std::optional<RemoteTmuxVersion> Report::tmuxRelease() const {
    return tmuxVersion ? RemoteTmuxVersion::fromPrinted(*tmuxVersion) : std::nullopt;
}

std::optional<QString> Report::workingAwk() const {
    if (mawkPath && mawkAnswer == ToolAnswer::ok) return mawkPath;
    // No answer recorded means awk was not asked about, so it gets the benefit of the doubt, by
    // bare name if no path is known. Once an answer exists, only ok together with a path is
    // accepted.
    if (!awkAnswer) return awkPath.value_or(QStringLiteral("awk"));
    if (awkAnswer == ToolAnswer::ok && awkPath) return awkPath;
    return std::nullopt;
}

// Process ids from two reports can be compared only when both give the same text here. On Linux it
// joins machine and namespace: hardware "ab12" and namespace "77" give "linux:ab12:77". If either
// part is missing there is no domain, rather than one that could match another computer's.
std::optional<QString> Report::pidDomain() const {
    if (isDarwin()) return QStringLiteral("darwin");
    if (isLinux() && identity && identity->kind == RemoteIdentity::Kind::linux && pidNamespace &&
        !pidNamespace->isEmpty()) {
        return QStringLiteral("linux:") + identity->hardware + u':' + *pidNamespace;
    }
    return std::nullopt;
}

bool Report::isRuntimeFolderTerminalSafe() const {
    // terminalRefusal gives a value when it objects, so its absence is what passes. No folder
    // counts as not safe.
    return runtimeFolder && !RemoteQuoting::terminalRefusal(*runtimeFolder);
}

std::optional<double> Report::clockSkew(Date relativeTo) const {
    if (!now) return std::nullopt;
    // now is in whole seconds: a reported 1000 against a local 990.5 gives 9.5, so the computer is
    // ahead.
    return static_cast<double>(*now) - relativeTo.secondsSince1970();
}

// Uses a subset of the fields operator== compares, so equal reports hash alike. An absent now and
// a 0 coincide, which costs only a collision. Any field added here must also take part in
// equality.
size_t qHash(const RemoteConnectReport& report, size_t seed) noexcept {
    // Equal reports agree on every field; these few tell most reports apart.
    return qHashMulti(seed, int(report.system.index()), report.identity ? qHash(*report.identity) : 0,
                      report.now.value_or(0), report.runtimeFolder.value_or(QString()), report.hosted.size(),
                      report.environment.size(), int(report.userland), report.tmuxVersion.value_or(QString()));
}

} // namespace corvane
