/*
 * Pins the helpers behind the remote file scripts: cutting shell output into parts, reading
 * numbers and times, refusing paths, and putting a script together with its start mark. Most tests
 * walk a table of inputs and expected results in process. Where a helper yields shell text, the
 * test runs it with the local /bin/sh through QProcess and compares the bytes that come back, so
 * those cases also depend on the tools of the machine running them.
 */
#include "CorvaneCore/Machines/RemoteFileDialect.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/RemoteFiles/RemoteFileRequest.h"
#include "CorvaneCore/RemoteFiles/RemoteFileScripts.h"
#include "CorvaneModel/Files/ProjectFileError.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace corvane;
namespace Scripts = corvane::RemoteFileScripts;
using Bytes = QList<QByteArray>;

namespace {

// The explicit size keeps embedded NULs. Built from the bare pointer, the array would stop at the
// first one, and "a\0\0b\0c" would arrive as "a".
QByteArray nul(const char* text, qsizetype size) { return QByteArray(text, size); }

// The failure text of a check, or nothing when it passed.
template <typename Check>
std::optional<QString> refusal(Check check, const QString& path) {
    try {
        check(path);
        return std::nullopt;
    } catch (const ProjectFileError& error) {
        // A wrong kind marks the running test as failed but still returns the text. Exceptions of
        // other types are not caught here and reach GoogleTest.
        EXPECT_EQ(error.kind(), ProjectFileError::Kind::failed);
        return error.text();
    }
}

} // namespace

TEST(RemoteFilePieces, cutsAtTerminatorsAndSeparators) {
    // A NUL ends a part, so two in a row give an empty one, and the final c is dropped because
    // nothing ended it.
    EXPECT_EQ(Scripts::nulParts(nul("a\0\0b\0c", 6)), (Bytes{"a", "", "b"}));
    EXPECT_EQ(Scripts::nulParts(""), Bytes{});
    // The same rule with line breaks: y has no terminator yet, so it is not a complete line.
    EXPECT_EQ(Scripts::completeLines("x\ny"), Bytes{"x"});
    EXPECT_EQ(Scripts::completeLines("\n\n"), (Bytes{"", ""}));

    // Here the mark separates instead of ending, so n marks give n + 1 pieces: empty input is one
    // empty piece, and a trailing mark leaves an empty last one.
    EXPECT_EQ(Scripts::split("", "X"), Bytes{""});
    EXPECT_EQ(Scripts::split("aXXb", "X"), (Bytes{"a", "", "b"}));
    EXPECT_EQ(Scripts::split("aX", "X"), (Bytes{"a", ""}));
    EXPECT_EQ(Scripts::split("abc", "X"), Bytes{"abc"});
    // Marks are matched from the left without overlap: the first two T's are the cut and the third
    // stays with b.
    EXPECT_EQ(Scripts::split("aTTTb", "TT"), (Bytes{"a", "Tb"}));
}

TEST(RemoteFilePieces, piecesAreIndependentCopies) {
    QByteArray answer = nul("one\0two\0", 8);
    const Bytes parts = Scripts::nulParts(answer);
    // Overwrites the source buffer in place. Parts that merely pointed into it would now read as
    // z's.
    answer.fill('z');
    EXPECT_EQ(parts, (Bytes{"one", "two"}));
    EXPECT_EQ(parts[1][0], 't');
}

TEST(RemoteFilePieces, tokenRecords) {
    // With token T and two fields, a record is T, field, T, field, T and a line break. "TaTbT\nTc"
    // therefore gives the record a, b and sets partial for the unfinished rest, while a stray byte
    // before the first token gives no record at all. A line break inside a field is kept, because
    // only one right after the closing token ends the record.
    const struct {
        QByteArray input;
        QList<Bytes> records;
        bool partial;
    } cases[] = {
        {"", {}, false},
        {"TaTbT\n", {{"a", "b"}}, false},
        {"TaTbT\nTaTbT\n", {{"a", "b"}, {"a", "b"}}, false},
        {"TaTbT\nTc", {{"a", "b"}}, true},
        {"xTaTbT\n", {}, true},
        {"TaTbTx", {}, true},
        {"TaTbT", {}, true},
        {"Tline\nfeedTbT\n", {{"line\nfeed", "b"}}, false},
        {"TTT\n", {{"", ""}}, false},
    };
    for (const auto& c : cases) {
        const auto result = Scripts::tokenRecords(c.input, "T", 2);
        EXPECT_EQ(result.records, c.records) << c.input.constData();
        EXPECT_EQ(result.partial, c.partial) << c.input.constData();
    }
}

TEST(RemoteFileFields, fileTime) {
    // The fraction is filled up or cut to nine digits, so .5 is 500000000 ns. "-0.5" is the
    // special row: an integer cannot hold minus zero, so the sign has to move the seconds to -1,
    // and -1 s plus 500000000 ns is the instant half a second before 1970.
    const struct {
        QByteArray text;
        std::optional<FileTime> time;
    } cases[] = {
        {"7.1234567891", FileTime{7, 123456789}},
        {"5", FileTime{5, 0}},
        {"5.", FileTime{5, 0}},
        {"1700000000.5", FileTime{1700000000, 500000000}},
        // Before 1970 the whole seconds come floored, as the system keeps them, and the nanoseconds after them.
        {"-1.25", FileTime{-1, 250000000}},
        {"-61.9990000000", FileTime{-61, 999000000}},
        {"-3", FileTime{-3, 0}},
        {"-3.0000000000", FileTime{-3, 0}},
        {"-0.5", FileTime{-1, 500000000}},
        {"9223372036854775807", FileTime{std::numeric_limits<qint64>::max(), 0}},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {".5", std::nullopt},
        {"-", std::nullopt},
        {"+5", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1e5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"\xd9\xa5", std::nullopt}, // an Arabic-Indic five
    };
    for (const auto& c : cases)
        EXPECT_EQ(Scripts::fileTime(c.text), c.time) << c.text.constData();
}

TEST(RemoteFileFields, integerRule) {
    // A sign is accepted for unsigned types too, as long as the value fits: -0 is 0, but -1 gives
    // nothing.
    EXPECT_EQ(Scripts::integer<quint32>("+12"), 12u);
    EXPECT_EQ(Scripts::integer<quint32>("-0"), 0u);
    EXPECT_EQ(Scripts::integer<quint32>("-1"), std::nullopt);
    EXPECT_EQ(Scripts::integer<quint32>("4294967295"), 4294967295u);
    // One past the largest quint32. Overflow must give nothing, as a wrapped result would read as
    // a valid 0.
    EXPECT_EQ(Scripts::integer<quint32>("4294967296"), std::nullopt);
    EXPECT_EQ(Scripts::integer<quint64>("18446744073709551616"), std::nullopt);
    for (const QByteArray refused : {"", "+", "-", " 1", "1 ", "0x10", "1_0"})
        EXPECT_EQ(Scripts::integer<qint64>(refused), std::nullopt) << refused.constData();
    // The lowest qint64 has no positive counterpart, so reading the digits as a qint64 first and
    // negating afterwards would overflow on this input.
    EXPECT_EQ(Scripts::integer<qint64>("-9223372036854775808"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(Scripts::integer<qint64>("9223372036854775808"), std::nullopt);
    EXPECT_EQ(Scripts::integer<qint32>("-7"), -7);
    // The second argument is the base: 755 in base 8 is 493, and 8 is not an octal digit.
    EXPECT_EQ(Scripts::integer<quint32>("755", 8), 0755u);
    EXPECT_EQ(Scripts::integer<quint32>("8", 8), std::nullopt);
}

TEST(RemoteFileFields, deniedWords) {
    // Base64 keeps the line breaks and raw bytes of the message from disturbing the line that
    // carries it.
    const auto line = [](const QByteArray& message) { return "denied\t" + message.toBase64(); };
    // Only the words after the last colon and space remain, trimmed. The quoted path holds such a
    // pair itself, so cutting at the first one would leave part of the path in the result.
    EXPECT_EQ(Scripts::deniedWords(line("find: '/srv/a: b': Permission denied\n")), "Permission denied");
    EXPECT_EQ(Scripts::deniedWords(line("  Operation not permitted \n")), "Operation not permitted");
    EXPECT_EQ(Scripts::deniedWords(line("stat: /x: No such file or directory")), "No such file or directory");
    EXPECT_EQ(Scripts::deniedWords(line("bad \xff byte")), QString::fromUtf8("bad \xef\xbf\xbd byte"));
    // When no words can be had, because the message is empty, is not base64 or ends at its colon,
    // the general wording stands in.
    EXPECT_EQ(Scripts::deniedWords("denied\t"), "Permission denied");
    EXPECT_EQ(Scripts::deniedWords("denied\tnot base64!"), "Permission denied");
    EXPECT_EQ(Scripts::deniedWords(line("tool: ")), "Permission denied");
}

TEST(RemoteFileFields, capNULInBothForms) {
    RemoteFileDialect dialect;
    dialect.headTakesNUL = true;
    EXPECT_EQ(Scripts::capNUL(9, dialect), "head -z -n 9");
    dialect.headTakesNUL = false;
    // Without head -z, tr swaps NUL and line break so that head can count records as lines, and
    // the second tr swaps them back. A line break inside a record travels as a NUL in between.
    EXPECT_EQ(Scripts::capNUL(9, dialect), "tr '\\000\\n' '\\n\\000' | head -n 9 | tr '\\000\\n' '\\n\\000'");

    // Both stages let the first records through whole, line breaks inside them included.
    for (const bool takesNUL : {true, false}) {
        dialect.headTakesNUL = takesNUL;
        QProcess sh;
        sh.start("/bin/sh", {"-c", Scripts::capNUL(2, dialect)});
        ASSERT_TRUE(sh.waitForStarted());
        sh.write(nul("a\nb\0c\0d\0", 8));
        // The tr form reads until its input ends, so leaving the channel open could keep the
        // pipeline waiting.
        sh.closeWriteChannel();
        ASSERT_TRUE(sh.waitForFinished());
        EXPECT_EQ(sh.readAllStandardOutput(), nul("a\nb\0c\0", 6)) << takesNUL;
    }
}

TEST(RemoteFileChecks, absoluteAndPlainPaths) {
    // A plain path is also absolute, but not the other way round: the root, doubled or trailing
    // slashes and the components . and .. fail only the plain check. Whole components count, so
    // /a/..b passes. A NUL fails both checks.
    const struct {
        QString path;
        bool absolute;
        bool plain;
    } cases[] = {
        {"/a/b", true, true},     {"/a//b", true, false}, {"/a/", true, false},  {"/", true, false},
        {"/a/./b", true, false},  {"/a/../b", true, false}, {"/a/..b", true, true}, {"/.x", true, true},
        {"a/b", false, false},    {"", false, false},
        {QStringLiteral("/a") + QChar(0) + "b", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!refusal(Scripts::checkAbsolute, c.path), c.absolute) << c.path.toStdString();
        EXPECT_EQ(!refusal(Scripts::checkPlain, c.path), c.plain) << c.path.toStdString();
    }
    EXPECT_EQ(refusal(Scripts::checkPlain, "/a//b"), "\"/a//b\" is not a plain path to a file");
    // The plain check reports a relative path as not absolute, so that test comes before the one
    // on components.
    EXPECT_EQ(refusal(Scripts::checkPlain, "a/b"), "\"a/b\" is not an absolute path");
}

TEST(RemoteFileChecks, refusedPathIsShownAsALiteral) {
    const QString path = QStringLiteral("rel") + QChar(0) + "\t\"'\\" + QChar(0x85) + "\n\r\x01" + "é";
    EXPECT_EQ(refusal(Scripts::checkAbsolute, path),
              QStringLiteral("\"rel\\0\\t\\\"\\'\\\\\\u{85}\\n\\r\\u{1}é\" is not an absolute path"));
    // Error texts elsewhere keep their single quotes bare.
    EXPECT_EQ(FilePathText::quoted("it's"), "\"it's\"");
}

TEST(RemoteFileScriptSpine, preambleAndRequest) {
    // An edit that changes the length of the preamble has to change this number too.
    EXPECT_EQ(Scripts::preamble.size(), 90);
    // Uses names that the preamble must define. vq_b64 has to print no line break of its own: the
    // three bytes of a, line break, b become exactly YQpi.
    const RemoteScript script = Scripts::script("printf '%s|%s|' \"$vq_nl\" \"$vq_tab\"; printf 'a\\nb' | vq_b64\n");
    EXPECT_TRUE(script.startMark.startsWith("CORVANE_"));
    EXPECT_EQ(script.startMark.size(), 8 + 32);
    EXPECT_NE(Scripts::script("").startMark, script.startMark);

    QProcess sh;
    sh.start("/bin/sh", {"-c", script.body});
    ASSERT_TRUE(sh.waitForFinished());
    EXPECT_EQ(sh.readAllStandardOutput(), "\n|\t|YQpi");

    const RemoteFileRequest<int> request{.script = script,
                                         .timeout = std::chrono::seconds(5),
                                         .outputLimit = 10,
                                         .stagingFile = std::nullopt,
                                         .reader = [](const RemoteRunResult& result) {
                                             if (result.output.isEmpty()) throw ProjectFileError::corrupt();
                                             return int(result.output.size());
                                         }};
    // The reader's result and its exception both come out through answer: three bytes give 3, and
    // empty output throws.
    EXPECT_EQ(request.answer(RemoteRunResult{.output = "abc"}), 3);
    EXPECT_THROW(request.answer(RemoteRunResult{}), ProjectFileError);
}

TEST(RemoteStagingNames, patternAndTest) {
    const QString digits = QStringLiteral("0123456789abcdef").repeated(2);
    const auto name = [](const QString& middle) { return ".corvane-save-" + middle + ".part"; };
    EXPECT_TRUE(RemoteStagingFile::isStagingName(name(digits)));
    // Each refused name breaks one rule: 31 digits, 33 digits, upper case, a letter past f, and
    // text after the ending.
    EXPECT_FALSE(RemoteStagingFile::isStagingName(name(digits.left(31))));
    EXPECT_FALSE(RemoteStagingFile::isStagingName(name(digits + "a")));
    EXPECT_FALSE(RemoteStagingFile::isStagingName(name(digits.toUpper())));
    EXPECT_FALSE(RemoteStagingFile::isStagingName(name(digits.left(31) + "g")));
    EXPECT_FALSE(RemoteStagingFile::isStagingName(name(digits) + "x"));

    // The glob matches what the test accepts, as the shell reads it.
    const std::initializer_list<std::pair<QString, bool>> globCases{
        {digits, true}, {digits.left(31), false}, {digits + "0", false}, {digits.toUpper(), false}};
    for (const auto& [middle, matches] : globCases) {
        QProcess sh;
        // After -c, the word following the script becomes $0 and the name $1, so the name needs no
        // quoting. The pattern stands unquoted, since quotes would make case compare it literally.
        sh.start("/bin/sh", {"-c", "case $1 in " + RemoteStagingFile::namePattern + ") echo yes;; *) echo no;; esac",
                             "sh", name(middle)});
        ASSERT_TRUE(sh.waitForFinished());
        EXPECT_EQ(sh.readAllStandardOutput(), matches ? "yes\n" : "no\n") << middle.toStdString();
    }
}
