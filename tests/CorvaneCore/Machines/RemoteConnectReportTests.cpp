/*
 * Checks how RemoteConnectReport reads the tab-separated records a connect script prints after its
 * start mark, and what is then derived from them. Small helpers build the bytes: noise and the
 * mark go in front, values are encoded where needed, and the same marks are handed to the reader.
 * Most tests pass just the records they are about and a closing "end", without which the reader
 * refuses the answer. The later tests turn such reports into a RemoteFileDialect and a
 * RemoteFileSupport, and the last one covers the JSON form of RemoteStagingFile.
 */
#include "CorvaneCore/Machines/RemoteConnectReport.h"
#include "CorvaneCore/Machines/RemoteFileDialect.h"
#include "support/HostileNames.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace corvane;
using Report = RemoteConnectReport;

namespace {

// The reader is told the marks on each call, so it can find the script's own output among whatever
// a login prints.
const QString mark = "CORVANE_0123";
const QString opening = "CORVANE_ENV_OPEN";
const QString closing = "CORVANE_ENV_CLOSE";
const QString identityText = "linux:0123456789abcdef0123456789abcdef:uid:1000";

// The encoded form of a value. It lets a value hold tabs, line feeds or bytes that are not UTF-8,
// which would otherwise break up its record.
QByteArray b64(const QByteArray& bytes) { return "b64:" + bytes.toBase64(); }

// An environment as a login shell would print it: a banner, the opening mark, the variables, the
// closing mark. Each variable ends with a NUL and not a line feed, since values may span lines.
// For {"A=1"} the encoded text is "banner", CORVANE_ENV_OPEN, "A=1" with its NUL, then
// CORVANE_ENV_CLOSE.
QByteArray capture(const QList<QByteArray>& variables) {
    QByteArray bytes = "banner\n" + opening.toUtf8() + "\n";
    for (const auto& variable : variables) bytes += variable + '\0';
    return b64(bytes + closing.toUtf8() + "\n");
}

// The lines after noise and the mark, each ended by a line feed.
QByteArray answer(const QList<QByteArray>& lines) {
    // The last line of noise has no line feed, so the mark begins in the middle of a line and has
    // to be found there.
    QByteArray bytes = "Last login: never\nmotd without a line feed" + mark.toUtf8() + "\n";
    for (const auto& line : lines) bytes += line + '\n';
    return bytes;
}

Report read(const QList<QByteArray>& lines) { return Report::read(answer(lines), mark, opening, closing); }

// The kind of parse error, or nothing when the bytes read well. An exception of another type
// passes through and fails the test, which is what makes the cutting loop below meaningful.
std::optional<Report::ParseError::Kind> failure(const QByteArray& bytes) {
    try {
        Report::read(bytes, mark, opening, closing);
    } catch (const Report::ParseError& error) {
        return error.kind();
    }
    return std::nullopt;
}

} // namespace

TEST(RemoteConnectReport, failsOnlyWithoutTheMarkOrTheEnd) {
    using Kind = Report::ParseError::Kind;
    // Complete records are worth nothing without the mark before them.
    EXPECT_EQ(failure("os\tlinux\nend\tok\n"), Kind::noStartMark);
    EXPECT_EQ(failure(answer({})), Kind::incomplete);
    // The end record counts only with its line feed; without it the answer may have been cut
    // there.
    EXPECT_EQ(failure(answer({"os\tlinux"}) + "end\tok"), Kind::incomplete);
    // It must also be the last record, and its tag must match whole: "ends" is not "end".
    EXPECT_EQ(failure(answer({"os\tlinux", "end\tok", "home\t/h"})), Kind::incomplete);
    EXPECT_EQ(failure(answer({"os\tlinux", "ends"})), Kind::incomplete);
    // The value after "end" is not needed, and empty lines around it do no harm.
    EXPECT_EQ(failure(answer({"end"})), std::nullopt);
    EXPECT_EQ(failure(answer({"", "end\tok", ""})), std::nullopt);
    EXPECT_EQ(Report::ParseError(Kind::noStartMark).description(), "the connect script did not start");
    EXPECT_EQ(Report::ParseError(Kind::incomplete).description(), "the connect script stopped before it finished");

    // Cut anywhere, the answer either reads or fails with a named error.
    const auto whole = answer({"os\tlinux", "identity\t" + identityText.toUtf8(), "hosted-state\tok",
                               "hosted\t" + b64("vq-a\t1\t0\t\t\t1") + "\t" + b64("CORVANE_X=1"), "end\tok"});
    // The longest cut lacks only the final line feed, and even that must fail.
    for (qsizetype cut = 0; cut < whole.size(); ++cut) {
        EXPECT_TRUE(failure(whole.left(cut)).has_value()) << cut;
    }
}

TEST(RemoteConnectReport, anotherIdentityReportsOnlyItsSystem) {
    // Records that did not come are no error. Plain fields stay unknown or empty, while the
    // runtime and hosted states become failures with a reason of their own, so a caller can still
    // say what is lacking.
    const auto report = read({"os\tlinux", "identity\t" + identityText.toUtf8(), "end\tok"});
    EXPECT_TRUE(report.isLinux());
    EXPECT_EQ(report.identity->description(), identityText);
    EXPECT_EQ(report.userland, Report::Userland::unknown);
    EXPECT_EQ(report.awk, Report::AwkKind::unknown);
    EXPECT_EQ(report.stat, Report::StatDialect::unknown);
    EXPECT_EQ(report.runtimeState, Report::RuntimeState(Report::RuntimeFailed{"missing"}));
    EXPECT_EQ(report.environmentSource, Report::EnvironmentSource::none);
    EXPECT_EQ(report.hostedState, Report::HostedState(Report::HostedFailed{"tmux did not say"}));
    EXPECT_FALSE(report.fileTools);
    EXPECT_TRUE(report.stagingFilesKept.isEmpty());
    EXPECT_FALSE(report.stagingFilesRemoved);
}

TEST(RemoteConnectReport, readsEachRecordAsItsTableSays) {
    // Good, odd and damaged records mixed in one answer. A bad record costs only its own field and
    // never the whole report.
    const auto report =
        read({"os\tdarwin", "os-name\t" + b64("macOS\t14"), "userland\tbsd", "stat\tbsd", "awk\tbsd",
              "awk-path\tawk", "now\t+1700000000", "boot-time\t12x", "clock-ticks\t100", "home\t/Users/a",
              "home\t/Users/b", "tool-env\t/usr/bin/env", "tool-sed\tsed", "logind-linger\tyes",
              "logind-kill-user-processes\tmaybe", "systemd-run\tskipped", "path-tmux\t/opt/tmux",
              "path-claude\tbin/claude", "path-git\t/usr/bin/git", "path-other\t/x", "tmux-version\ttmux 3.3a",
              "max-sessions\t", "unknown-tag\tx", "file-staging-kept\t" + b64("/a/.corvane-save-1.part"),
              "file-staging-kept\t" + b64("bad\xff"), "file-staging-kept", "file-staging-removed\t2",
              "identity\tb64:***", "end\tok"});
    EXPECT_TRUE(report.isDarwin());
    EXPECT_EQ(report.systemName, "macOS\t14");
    EXPECT_EQ(report.userland, Report::Userland::bsd);
    // A bare name will do for awk, unlike the sed below.
    EXPECT_EQ(report.awkPath, "awk");
    EXPECT_EQ(report.now, 1700000000);
    // "12x" is not a whole number, so there is no boot time, rather than 12.
    EXPECT_FALSE(report.bootTime);
    EXPECT_EQ(report.clockTicks, 100);
    // When a tag comes twice, the later record wins; dialectReport() below relies on this.
    EXPECT_EQ(report.home, "/Users/b");
    // The sed path is not absolute and is dropped, which leaves env alone.
    EXPECT_EQ(report.wrapperTools, (Report::WrapperTools{.env = "/usr/bin/env"}));
    EXPECT_EQ(report.linger, true);
    // Neither yes nor no, so it stays unset instead of turning into false.
    EXPECT_FALSE(report.killUserProcesses);
    EXPECT_EQ(report.systemdRun, Report::SystemdRun::notAsked);
    // claude is left out for its relative path, and "other" for its name, though its path is
    // absolute.
    EXPECT_EQ(report.toolPaths, (QMap<QString, QString>{{"tmux", "/opt/tmux"}, {"git", "/usr/bin/git"}}));
    EXPECT_EQ(report.tmuxRelease(), (RemoteTmuxVersion{3, 3, "a"}));
    EXPECT_FALSE(report.maxSessions);
    // The path that is not UTF-8 is dropped, not repaired, since a repaired name would point at
    // another file. The record without a value is dropped too.
    EXPECT_EQ(report.stagingFilesKept, QStringList{"/a/.corvane-save-1.part"});
    EXPECT_EQ(report.stagingFilesRemoved, 2);
    EXPECT_FALSE(report.identity);
    EXPECT_EQ(report.pidDomain(), "darwin");
    // The computer's time less the given one: 1700000000 - 1700000010 = -10, so a clock that is
    // behind gives a negative skew.
    EXPECT_EQ(report.clockSkew(Date::fromUnix(1700000010)), -10.0);
    EXPECT_EQ(read({"max-sessions\t+5", "end"}).maxSessions, 5);
    // An unknown system keeps its word for messages, and a missing record reads as an empty one.
    EXPECT_EQ(read({"os\tplan9", "end"}).system, Report::System(Report::Unsupported{"plan9"}));
    EXPECT_EQ(read({"end"}).system, Report::System(Report::Unsupported{""}));
}

TEST(RemoteConnectReport, decodesBase64AsQtDoesWhenItAbortsOnErrors) {
    const QByteArray texts[] = {"",     "YQ==",  "YQ",       "YQ=",  "YWI=",   "YWI",    "YWJj", "Y===",
                                "YQ=A", "Y Q==", "YQ==YQ==", "-_8=", "/+8=",   "YWJjZA", "Zm8",  "=",
                                "==",   "====",  "w6k=",     "/w==", "YWJj\r", "YW=j"};
    for (const auto& text : texts) {
        // Qt's strict decoder is the measure here, so the texts need no expected values: padding
        // that is missing, misplaced or doubled, foreign characters and the URL alphabet must all
        // come out as Qt has them.
        const auto qt = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        const QByteArray decoded = qt ? *qt : QByteArray();
        const auto report = read({"os-name\tb64:" + text, "end"});
        // A text that fails to decode and one that decodes to nothing both mean no name. Bytes
        // that are not UTF-8 are replaced here: "/w==" is the byte 0xff and reads as the
        // replacement character.
        EXPECT_EQ(report.systemName,
                  decoded.isEmpty() ? std::nullopt : std::optional(QString::fromUtf8(decoded)))
            << text.toStdString();
    }
}

TEST(RemoteConnectReport, runtimeAndHostedStates) {
    EXPECT_TRUE(read({"runtime\t/c/r", "runtime-state\tok", "end"}).isReady());
    // The script said ok, but a relative folder cannot be used, so the state is a failure with the
    // script's word as its reason.
    EXPECT_EQ(read({"runtime\tc/r", "runtime-state\tok", "end"}).runtimeState,
              Report::RuntimeState(Report::RuntimeFailed{"ok"}));
    EXPECT_EQ(read({"runtime\t/c/r", "runtime-state\tlook-only", "end"}).runtimeState,
              Report::RuntimeState(Report::RuntimeLookedOnly{}));
    // A word the reader has no state for becomes the reason of the failure.
    EXPECT_EQ(read({"runtime\t/c/r", "runtime-state\ta-link", "end"}).runtimeState,
              Report::RuntimeState(Report::RuntimeFailed{"a-link"}));

    // Two encoded values in one record: the session's own tab-separated fields, then its
    // variables.
    const QByteArray pane = "hosted\t" + b64("vq-a\t42\t0\t\t\t1700000000") + "\t" + b64("CORVANE_K=v");
    const auto listed = read({pane, "hosted\tb64:!!\tb64:!!", "hosted\t" + b64("vq-b\t\t0\t\t\t1") + "\t", pane,
                              "hosted-state\tok", "end"});
    EXPECT_EQ(listed.hostedState, Report::HostedState(Report::HostedListed{}));
    // Four hosted records come in and two sessions come out; the surplus is left out without
    // failing the report. This is an ASSERT because the next line takes the first element.
    ASSERT_EQ(listed.hosted.size(), 2);
    EXPECT_EQ(listed.hosted[0].metadata.value("CORVANE_K"), "v");
    // The state outranks the records: without a server, a session that was listed all the same is
    // dropped.
    EXPECT_TRUE(read({pane, "hosted-state\tno-server", "end"}).hosted.isEmpty());
    EXPECT_EQ(read({"hosted-state\tno-tmux", "end"}).hostedState, Report::HostedState(Report::HostedNoTmux{}));
    EXPECT_EQ(read({"hosted-state\tskipped", "end"}).hostedState,
              Report::HostedState(Report::HostedFailed{"not asked"}));
    // The error text replaces the bare "failed" as the reason, its tab kept intact by the
    // encoding.
    EXPECT_EQ(read({"hosted-state\tfailed", "hosted-error\t" + b64("no\tserver"), "end"}).hostedState,
              Report::HostedState(Report::HostedFailed{"no\tserver"}));
}

TEST(RemoteConnectReport, hostedSessionsKeepTheirOwnVariables) {
    // Names and values recur from session to session; each session still gets exactly its own.
    QList<QByteArray> lines{"hosted-state\tok"};
    QList<QMap<QString, QString>> expected;
    // One NAME=value to a line. The fourth has an empty value, which must stay as an empty entry
    // and not vanish, and a value in UTF-8.
    const QList<QByteArray> metadata{"CORVANE_A=1\nCORVANE_B=x", "CORVANE_A=2\nCORVANE_B=x", "CORVANE_A=1",
                                     "CORVANE_B=\nCORVANE_C=\xc3\xa9", "CORVANE_A=1\nCORVANE_B=x"};
    for (qsizetype index = 0; index < metadata.size(); ++index) {
        lines << "hosted\t" + b64("vq-" + QByteArray::number(index) + "\t1\t0\t\t\t1") + "\t" +
                     b64(metadata[index]);
    }
    expected << QMap<QString, QString>{{"CORVANE_A", "1"}, {"CORVANE_B", "x"}}
             << QMap<QString, QString>{{"CORVANE_A", "2"}, {"CORVANE_B", "x"}}
             << QMap<QString, QString>{{"CORVANE_A", "1"}}
             << QMap<QString, QString>{{"CORVANE_B", ""}, {"CORVANE_C", "\u00e9"}}
             << QMap<QString, QString>{{"CORVANE_A", "1"}, {"CORVANE_B", "x"}};
    // More different names than are kept for sharing.
    QByteArray many;
    QMap<QString, QString> manyExpected;
    // All 40 names differ while the values go round 0, 1, 2; CORVANE_N5, for one, is 2.
    for (int index = 0; index < 40; ++index) {
        many += "CORVANE_N" + QByteArray::number(index) + "=" + QByteArray::number(index % 3) + "\n";
        manyExpected.insert("CORVANE_N" + QString::number(index), QString::number(index % 3));
    }
    lines << "hosted\t" + b64("vq-many\t1\t0\t\t\t1") + "\t" + b64(many) << "end";
    expected << manyExpected;
    const auto report = read(lines);
    // Stops here on a wrong count, as the loop below would otherwise index past the end.
    ASSERT_EQ(report.hosted.size(), expected.size());
    for (qsizetype index = 0; index < expected.size(); ++index)
        EXPECT_EQ(report.hosted[index].metadata, expected[index]) << index;
}

TEST(RemoteConnectReport, environmentCapturesFallThroughAndAreFiltered) {
    // One entry for each rule of the filter. Those without a name or an equals sign are dropped,
    // and so are TERM and SSH_AUTH_SOCK, which belong to the one session. The later LANG wins,
    // MULTI keeps its line feed, and the bad byte is replaced.
    const auto interactive = capture({"LANG=C", "PATH=/a:/b", "TERM=xterm", "SSH_AUTH_SOCK=/tmp/ssh-x/agent.1",
                                      "=skipped", "noequals", "MULTI=a\nb", "LANG=C.UTF-8", "BAD=\xff"});
    auto report = read({"env-ilc\t" + interactive, "env-ilc-status\t0", "end"});
    EXPECT_EQ(report.environmentSource, Report::EnvironmentSource::interactiveLogin);
    EXPECT_EQ(report.environment, (QMap<QString, QString>{{"LANG", "C.UTF-8"},
                                                          {"PATH", "/a:/b"},
                                                          {"MULTI", "a\nb"},
                                                          {"BAD", QString::fromUtf8("\xff")}}));

    const auto login = capture({"FROM=login"});
    // Anything but a plain 0 here, an empty status included, rejects the interactive capture
    // although its text is whole, and the login capture is used instead. That one is accepted with
    // "-" as its status.
    for (const QByteArray& status : {QByteArray("1"), QByteArray("124"), QByteArray("")}) {
        report = read({"env-ilc\t" + interactive, "env-ilc-status\t" + status, "env-lc\t" + login, "env-lc-status\t-",
                       "end"});
        EXPECT_EQ(report.environmentSource, Report::EnvironmentSource::login) << status.toStdString();
        EXPECT_EQ(report.environment.value("FROM"), "login");
    }
    // Both variables are filtered out, yet the capture itself succeeded. It stays the source with
    // an empty environment, and the login capture is not tried.
    report = read({"env-ilc\t" + capture({"TERM=x", "PWD=/"}), "env-ilc-status\t0", "env-lc\t" + login,
                   "env-lc-status\t0", "end"});
    EXPECT_EQ(report.environmentSource, Report::EnvironmentSource::interactiveLogin);
    EXPECT_TRUE(report.environment.isEmpty());

    // A status of 0 does not save a capture that cannot be decoded or lacks its marks. With both
    // unusable there is no source.
    report = read({"env-ilc\tb64:@@", "env-ilc-status\t0", "env-lc\t" + b64("no marks"), "env-lc-status\t0", "end"});
    EXPECT_EQ(report.environmentSource, Report::EnvironmentSource::none);
    EXPECT_TRUE(report.environment.isEmpty());
}

TEST(RemoteConnectReport, codexAnswersAndFileTools) {
    // Dereferences the answer, so each case given to it must hold a codex-app-server record with a
    // value.
    const auto codex = [](const QList<QByteArray>& lines) { return *read(lines).codexAppServer; };
    // "-" means that no status is known. That alone does not speak against the app server, whereas
    // the status 1 below does.
    auto answer = codex({"codex-app-server\t" + b64("{}"), "codex-app-server-status\t-", "end"});
    EXPECT_FALSE(answer.status);
    EXPECT_TRUE(answer.isAppServerMode());
    answer = codex({"codex-app-server\t" + b64("{}"), "codex-app-server-status\t1", "end"});
    EXPECT_EQ(answer.status, 1);
    EXPECT_FALSE(answer.isAppServerMode());
    // The output must be a JSON object: an array is refused, and so is plain text, even with
    // status 0.
    EXPECT_FALSE(codex({"codex-app-server\t" + b64("[1]"), "end"}).isAppServerMode());
    EXPECT_FALSE(codex({"codex-app-server\t" + b64("error: no"), "codex-app-server-status\t0", "end"})
                     .isAppServerMode());
    EXPECT_FALSE(read({"codex-app-server", "end"}).codexAppServer);

    // A resolver alone does not make a set of tools. The fuller list below does, although its
    // digest is empty.
    EXPECT_FALSE(read({"file-resolve\trealpath", "end"}).fileTools);
    const auto tools = *read({"file-digest\t", "file-resolve\treadlink", "file-base64\t--base64", "file-cp\tbsd",
                              "file-head-z\tyes", "end"})
                            .fileTools;
    EXPECT_FALSE(tools.digest);
    EXPECT_EQ(tools.resolver, RemoteFileTools::Resolver::readlink);
    // The decoding flag is taken only in a form the reader knows, and --base64 is not one.
    EXPECT_FALSE(tools.base64Decode);
    EXPECT_EQ(tools.copier, RemoteFileTools::Copier::other);
    EXPECT_TRUE(tools.headTakesNUL);
    EXPECT_FALSE(tools.isCaseSensitive);
}

TEST(RemoteConnectReport, hostileNamesInAnyValueReadAsText) {
    for (const auto& name : test::HostileNames::all()) {
        // The slash put in front keeps the runtime folder absolute whatever the name is, so the
        // report must come out ready every time.
        const auto report = read({"home\t" + b64(name), "runtime\t" + b64("/" + name), "runtime-state\tok",
                                  "user\t" + b64(name), "end"});
        EXPECT_EQ(report.home, QString::fromUtf8(name));
        EXPECT_TRUE(report.isReady());
        // Only a single quote, a backslash, a line feed or a carriage return makes the folder
        // unfit for a terminal. Other odd characters do not, and the report is ready either way.
        EXPECT_EQ(report.isRuntimeFolderTerminalSafe(),
                  !name.contains('\'') && !name.contains('\\') && !name.contains('\n') && !name.contains('\r'))
            << name.toStdString();
    }
}

namespace {

// A Linux report that is fit for editing, with the extra records after the usual ones. As the
// later record of a tag wins, {"userland\tbsd"} replaces gnu, and {"file-digest\t"} takes the
// digest tool away.
Report dialectReport(const QList<QByteArray>& extra) {
    QList<QByteArray> lines{"os\tlinux", "userland\tgnu", "file-digest\tsha256sum", "file-resolve\trealpath",
                            "file-base64\t-d", "file-cp\tgnu", "runtime\t/c/r", "runtime-state\tok"};
    return read(lines + extra + QList<QByteArray>{"end"});
}

} // namespace

TEST(RemoteFileDialect, readsTheReportAndNamesWhyFilesAreReadOnly) {
    // A stat of unknown dialect does not stand in the way when the userland is gnu.
    const auto dialect = *RemoteFileDialect::fromReport(dialectReport({"stat\tunknown", "path-git\t/g"}));
    EXPECT_EQ(dialect.flavour, RemoteFileDialect::Flavour::gnu);
    EXPECT_EQ(dialect.runtimeFolder, "/c/r");
    EXPECT_EQ(dialect.git, "/g");
    EXPECT_TRUE(dialect.isCaseSensitive);
    EXPECT_TRUE(dialect.copiesAttributes);
    EXPECT_FALSE(dialect.readOnlyReason());
    EXPECT_EQ(RemoteFileSupport::fromReport(dialectReport({})).value,
              decltype(RemoteFileSupport::value)(RemoteFileSupport::Editable{true}));

    // No dialect at all, which is more than read-only: a bsd userland with a gnu stat, a busybox
    // userland, no way to resolve paths, or an unsupported system.
    EXPECT_FALSE(RemoteFileDialect::fromReport(dialectReport({"userland\tbsd", "stat\tgnu"})));
    EXPECT_FALSE(RemoteFileDialect::fromReport(dialectReport({"userland\tbusybox"})));
    EXPECT_FALSE(RemoteFileDialect::fromReport(dialectReport({"file-resolve\tnone"})));
    EXPECT_FALSE(RemoteFileDialect::fromReport(dialectReport({"os\tplan9"})));
    const auto darwin = *RemoteFileDialect::fromReport(dialectReport({"os\tdarwin", "userland\tbsd", "stat\tbsd"}));
    EXPECT_EQ(darwin.flavour, RemoteFileDialect::Flavour::bsd);
    // Nothing was reported about case here, so the system decides: darwin counts as insensitive,
    // while the Linux report above counts as sensitive.
    EXPECT_FALSE(darwin.isCaseSensitive);

    const auto looked = *RemoteFileDialect::fromReport(dialectReport({"runtime-state\tlook-only"}));
    // The folder is known but was not made ready. Its path is therefore kept in corvaneFolder
    // only, and the dialect gives a reason for being read-only.
    EXPECT_FALSE(looked.runtimeFolder);
    EXPECT_EQ(looked.corvaneFolder, "/c/r");
    EXPECT_EQ(looked.readOnlyReason(), "Corvane's runtime folder there could not be made");
    EXPECT_EQ(looked.readOnlyCause(), ReadOnlyCause::noRuntimeFolder);
    // The support still says editable: a runtime folder that is not ready makes the dialect
    // read-only but is not counted here.
    EXPECT_EQ(RemoteFileSupport::fromReport(dialectReport({"runtime-state\tlook-only"})).value,
              decltype(RemoteFileSupport::value)(RemoteFileSupport::Editable{true}));

    // With both tools missing, the digest tool is the one named; the decoder is named only when a
    // digest tool is there.
    const auto bare = dialectReport({"file-digest\t", "file-base64\t"});
    EXPECT_EQ(RemoteFileDialect::fromReport(bare)->readOnlyReason(), "sha256sum, shasum or openssl was not found");
    EXPECT_EQ(RemoteFileDialect::fromReport(bare)->readOnlyCause(), ReadOnlyCause::noDigestTool);
    EXPECT_EQ(RemoteFileSupport::fromReport(bare).value,
              decltype(RemoteFileSupport::value)(RemoteFileSupport::ReadOnly{ReadOnlyCause::noDigestTool}));
    const auto noDecoder = dialectReport({"file-base64\t"});
    EXPECT_EQ(RemoteFileDialect::fromReport(noDecoder)->readOnlyReason(), "base64 cannot decode there");
    EXPECT_EQ(RemoteFileSupport::fromReport(noDecoder).value,
              decltype(RemoteFileSupport::value)(RemoteFileSupport::ReadOnly{ReadOnlyCause::noBase64Decoder}));
    // A digest tool is no help without a dialect.
    EXPECT_EQ(RemoteFileSupport::fromReport(dialectReport({"userland\tbusybox"})).value,
              decltype(RemoteFileSupport::value)(RemoteFileSupport::Unreadable{}));
}

TEST(RemoteStagingFile, roundTripsThroughJsonAndRefusesAMissingKey) {
    const RemoteStagingFile file{.path = "/p/.corvane-save-ab.part", .target = "/p/it's"};
    // Goes through the written text and not just the object, so that the quote in the target is
    // escaped and read back as well.
    EXPECT_EQ(RemoteStagingFile::fromJson(QJsonDocument::fromJson(QJsonDocument(file.toJson()).toJson()).object()),
              file);
    // A missing key, a target that is not a string and a value that is not an object all give
    // nothing, never a half-filled file.
    EXPECT_FALSE(RemoteStagingFile::fromJson(QJsonObject{{"path", "/p"}}));
    EXPECT_FALSE(RemoteStagingFile::fromJson(QJsonObject{{"path", "/p"}, {"target", 3}}));
    EXPECT_FALSE(RemoteStagingFile::fromJson(QJsonValue("text")));
    // The same path with another target is another file.
    EXPECT_NE(file, (RemoteStagingFile{.path = file.path, .target = "/other"}));
}
