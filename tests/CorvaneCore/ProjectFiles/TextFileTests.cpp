/*
 * Checks TextFile and FileContent, mostly by tables of bytes and expected results. decode turns
 * bytes into a text and a format, and encode with that same format must give UTF-8 files back byte
 * for byte. changeOf takes the old bytes with their decoded text and format and the new bytes, and
 * answers one replacement in the text, or nothing when the new bytes have to be decoded whole; the
 * tests hold it against a full decode. FileContent decides between text, binary and too large from
 * the first bytes, the name and the size, or from a file on disk.
 */
#include "CorvaneCore/ProjectFiles/FileContentKind.h"
#include "CorvaneCore/ProjectFiles/TextFile.h"
#include "QStringPrinting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace corvane;

namespace {

using Encoding = TextFormat::Encoding;
using LineEnding = TextFormat::LineEnding;

// Takes the size because the data contain NUL bytes, where a conversion from a plain C string
// would stop.
QByteArray bytes(const char* text, qsizetype size) {
    return QByteArray(text, size);
}

TEST(TextFile, DecodesByMarkEncodingAndLineEnding) {
    struct Case {
        QByteArray data;
        QString text;
        TextFormat format;
    };
    // The same character is expected from two sources: the UTF-8 bytes C3 A9, and the single byte
    // E9 in data that are not valid UTF-8.
    const QString e = QString::fromUtf8("\xC3\xA9");
    const Case cases[] = {
        {"", "", TextFormat::standard()},
        {"\xEF\xBB\xBF", "", {Encoding::utf8, true, LineEnding::lf}},
        // A second mark after the first belongs to the text.
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", QString(QChar(0xFEFF)) + "x", {Encoding::utf8, true, LineEnding::lf}},
        {"a\r\nb\r\n", "a\nb\n", {Encoding::utf8, false, LineEnding::crlf}},
        {"a\r\nb\n", "a\r\nb\n", {Encoding::utf8, false, LineEnding::asFound}},
        {"a\rb\r", "a\rb\r", {Encoding::utf8, false, LineEnding::asFound}},
        {"a\r\nb\r", "a\r\nb\r", {Encoding::utf8, false, LineEnding::asFound}},
        {"a\nb", "a\nb", TextFormat::standard()},
        {"caf\xC3\xA9", "caf" + e, TextFormat::standard()},
        // No valid UTF-8 and no mark: one character a byte.
        {"\xFF", QString(QChar(0xFF)), {Encoding::unknown, false, LineEnding::lf}},
        {"caf\xE9\r\n", "caf" + e + "\n", {Encoding::unknown, false, LineEnding::crlf}},
        {bytes("\xFF\xFE"
               "a\0\r\0\n\0",
               8),
         "a\n",
         {Encoding::utf16LittleEndian, true, LineEnding::crlf}},
        {bytes("\xFE\xFF\0a\xD8\x3D\xDE\0", 8),
         QStringLiteral("a\U0001F600"),
         {Encoding::utf16BigEndian, true, LineEnding::lf}},
        // UTF-16 that does not decode (odd length, a lone surrogate) falls through to the later rules.
        {bytes("\xFF\xFE"
               "a",
               3),
         QString::fromLatin1("\xFF\xFE"
                             "a"),
         {Encoding::unknown, false, LineEnding::lf}},
        {bytes("\xFE\xFF\xD8\x3D", 4),
         QString::fromLatin1("\xFE\xFF\xD8\x3D"),
         {Encoding::unknown, false, LineEnding::lf}},
        // A mark followed by bytes that are no UTF-8 is no UTF-8 file.
        {"\xEF\xBB\xBF\xFF",
         QString::fromLatin1("\xEF\xBB\xBF\xFF"),
         {Encoding::unknown, false, LineEnding::lf}},
        // Surrogates and overlong forms are no valid UTF-8.
        {"\xED\xA0\x80", QString::fromLatin1("\xED\xA0\x80"), {Encoding::unknown, false, LineEnding::lf}},
        {"\xC0\x80", QString::fromLatin1("\xC0\x80"), {Encoding::unknown, false, LineEnding::lf}},
    };
    // The bytes are printed in hex on failure, since many of them cannot be shown as text.
    for (const Case& c : cases) {
        const TextFile file = TextFile::decode(c.data);
        EXPECT_EQ(file.text, c.text) << c.data.toHex().constData();
        EXPECT_EQ(file.format, c.format) << c.data.toHex().constData();

        // Storage to decode into changes nothing of the result: room enough, too little, or shared.
        QString roomy;
        roomy.reserve(64);
        EXPECT_EQ(TextFile::decode(c.data, std::move(roomy)), file) << c.data.toHex().constData();
        QString tight;
        tight.reserve(1);
        EXPECT_EQ(TextFile::decode(c.data, std::move(tight)), file) << c.data.toHex().constData();
        QString shared = QStringLiteral("keep");
        shared.reserve(64);
        // Passed without std::move, so this test keeps its own hold on the buffer. Writing into it
        // in place would show up as a changed "keep" on the next line.
        EXPECT_EQ(TextFile::decode(c.data, shared), file) << c.data.toHex().constData();
        EXPECT_EQ(shared, "keep") << "a storage shared with another text is never written";
    }
}

TEST(TextFile, DecodesUtf8IntoTheStorageGivenWhenItHasRoom) {
    QString roomy;
    roomy.reserve(64);
    // Taken with constData, which never detaches. The same address after decoding proves that the
    // text was written into this buffer and not into a new one.
    const QChar* room = roomy.constData();
    const TextFile file = TextFile::decode("caf\xC3\xA9\r\n", std::move(roomy));
    EXPECT_EQ(file.text, QString::fromUtf8("caf\xC3\xA9\n"));
    EXPECT_EQ(file.text.constData(), room);

    QString huge;
    // Room for 1048576 characters is offered for a text of five; what comes back must have a
    // capacity below half of that.
    huge.reserve(1 << 20);
    EXPECT_LT(TextFile::decode("short", std::move(huge)).text.capacity(), 1 << 19)
        << "a short text keeps no room it was given for a long one";
}

// The line ends survive in two ways. "a\r\nb\r\n" loses its returns in the text and gets them back
// through the crlf format, while the mixed "a\r\nb\nc\rd" is asFound and keeps them in the text
// itself.
TEST(TextFile, RoundTripsUtf8BytesExactly) {
    const QByteArray cases[] = {
        "",         "\xEF\xBB\xBF", "a\r\nb\r\n",    "a\r\nb\nc\rd", "\xEF\xBB\xBFx\r\ny",
        "no break", "a\nb\n",       "caf\xC3\xA9\n", "\r",           "\r\n\r\n"};
    for (const QByteArray& data : cases) {
        const TextFile file = TextFile::decode(data);
        EXPECT_EQ(TextFile::encode(file.text, file.format), data) << data.toHex().constData();
    }
}

TEST(TextFile, EncodesCrlfWithoutDoublingReturns) {
    const TextFormat crlf{Encoding::utf8, false, LineEnding::crlf};
    // The first line feed already has its return and stays as it is; only the one after b gains a
    // return. Adding one before each line feed would give CR CR LF after a.
    EXPECT_EQ(TextFile::encode("a\r\nb\nc", crlf), QByteArray("a\r\nb\r\nc"));
    // With asFound the line ends are written as they stand in the text. The mark comes from the
    // flag in the format, as the text does not contain it.
    EXPECT_EQ(TextFile::encode("a\r\nb", {Encoding::utf8, true, LineEnding::asFound}),
              QByteArray("\xEF\xBB\xBF"
                         "a\r\nb"));
}

TEST(TextFile, OtherEncodingsAreReadOnly) {
    struct Case {
        Encoding encoding;
        const char* named;
    };
    const Case cases[] = {{Encoding::utf16BigEndian, "UTF-16 (big-endian)"},
                          {Encoding::utf16LittleEndian, "UTF-16 (little-endian)"},
                          {Encoding::unknown, "not UTF-8"}};
    for (const Case& c : cases) {
        // Built by hand rather than decoded: the same one-letter text is used throughout, so the
        // refusal and its reason can only come from the encoding.
        const TextFile file{"x", {c.encoding, false, LineEnding::lf}};
        EXPECT_FALSE(file.format.isEditable());
        // encode answers nothing instead of converting, so a file in one of these encodings cannot
        // be saved as something else by accident.
        EXPECT_FALSE(TextFile::encode(file.text, file.format).has_value());
        EXPECT_EQ(file.readOnlyReason(),
                  QStringLiteral("This file is %1. Corvane edits UTF-8 files only, so it is "
                                 "open read-only.")
                      .arg(QLatin1String(c.named)));
    }
    // Neither a byte-order mark nor CR LF line ends make a UTF-8 file read-only.
    const TextFile utf8{"x", {Encoding::utf8, true, LineEnding::crlf}};
    EXPECT_TRUE(utf8.format.isEditable());
    EXPECT_FALSE(utf8.readOnlyReason().has_value());
}

// Writes the mark and then the two bytes of each 16-bit unit: "a" becomes 00 61 big-endian and 61
// 00 little-endian. Surrogates are not checked, so the result can hold a lone one, which some
// cases need.
QByteArray utf16(const QString& text, bool bigEndian) {
    QByteArray data = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (const QChar unit : text) {
        const char high = char(unit.unicode() >> 8);
        const char low = char(unit.unicode() & 0xFF);
        data += bigEndian ? QByteArray{&high, 1} + QByteArray{&low, 1}
                          : QByteArray{&low, 1} + QByteArray{&high, 1};
    }
    return data;
}

// Lines long enough that a change in one has more than its context on either side, with characters of
// two, three and four bytes and the line end given.
QString lines(int count, const QString& end) {
    QString text;
    for (int i = 1; i <= count; ++i)
        text += QStringLiteral("line %1 caf\u00E9 \u2014 \U0001F600 end").arg(i) + end;
    return text;
}

TEST(TextFile, FindsTheChangeFromTheBytesThatDifferAlone) {
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after;
        // Whether the change is told without decoding all of `after`.
        bool told;
    };
    const QByteArray lf = lines(40, "\n").toUtf8();
    const QByteArray crlf = lines(40, "\r\n").toUtf8();
    const QString text = lines(40, "\n");
    // These are offsets in the UTF-8 bytes, not in the text. The accent takes two bytes for one
    // UTF-16 unit, the dash three for one and the emoji four for two, so the two kinds of position
    // drift apart along each line.
    const qsizetype middle = lf.indexOf("line 20 ");
    // Takes the data by value, so lf and crlf stay whole for the other cases. A count of 0
    // inserts, and an empty replacement removes.
    const auto changed = [](QByteArray data, qsizetype at, qsizetype count, const QByteArray& by) {
        return data.replace(at, count, by);
    };
    const qsizetype emoji = lf.indexOf("\xF0\x9F\x98\x80", middle);
    const qsizetype accent = lf.indexOf("\xC3\xA9", middle);
    const qsizetype crlfMiddle = crlf.indexOf("line 20 ");
    const qsizetype lineEnd = crlf.indexOf("\r\n", crlfMiddle);
    // A change is not told when the format differs afterwards, when the bytes no longer decode in
    // the known encoding, or when the known format is one that is always decoded whole. For
    // example "one\r\n" is crlf, but "one" has no line end and decodes as lf, so the answer is
    // nothing although the edit is tiny.
    const Case cases[] = {
        {"a digit in the middle", lf, changed(lf, middle + 5, 2, "21"), true},
        {"the first byte", lf, changed(lf, 0, 1, "L"), true},
        {"the last byte", lf, changed(lf, lf.size() - 1, 1, "!"), true},
        {"grew at the end", lf, lf + "more\n", true},
        {"shrank at the end", lf, lf.first(lf.size() - 20), true},
        {"grew at the start", lf, "new\n" + lf, true},
        {"a line less", lf, changed(lf, middle, lf.indexOf('\n', middle) + 1 - middle, ""), true},
        {"from nothing", "", "abc\n", true},
        {"to nothing", "abc\n", "", true},
        // Characters cut by the first difference: the second byte of two, the last of four.
        {"an accent's second byte", lf, changed(lf, accent + 1, 1, "\xA8"), true},
        {"an emoji's last byte", lf, changed(lf, emoji + 3, 1, "\x81"), true},
        {"a character for an ASCII one", lf, changed(lf, accent, 2, "e"), true},
        {"a return in a file of line feeds", lf, changed(lf, middle, 0, "\r"), false},
        {"bytes that are no UTF-8", lf, changed(lf, middle, 0, "\xFF"), false},
        {"half a character left", lf, changed(lf, emoji + 3, 1, ""), false},
        // Byte-order marks.
        {"after a mark", "\xEF\xBB\xBF" + lf, "\xEF\xBB\xBF" + changed(lf, 0, 1, "L"), true},
        {"the mark dropped", "\xEF\xBB\xBF" + lf, lf, false},
        {"a mark arrives", lf, "\xEF\xBB\xBF" + lf, false},
        // CR LF lines: pairs come and go whole.
        {"CR LF: a digit", crlf, changed(crlf, crlfMiddle + 5, 2, "21"), true},
        {"CR LF: a line more", crlf, changed(crlf, lineEnd + 2, 0, "x\r\n"), true},
        {"CR LF: a line less", crlf, changed(crlf, crlfMiddle, lineEnd + 2 - crlfMiddle, ""), true},
        {"CR LF: the last byte of a line", crlf, changed(crlf, lineEnd - 1, 1, "D"), true},
        {"CR LF: a lone line feed", crlf, changed(crlf, crlfMiddle, 0, "\n"), false},
        {"CR LF: a lone return", crlf, changed(crlf, crlfMiddle, 0, "\r"), false},
        {"CR LF: text between a return and its line feed", crlf, changed(crlf, lineEnd + 1, 0, "x"), false},
        {"CR LF: the only pair goes", "one\r\n", "one", false},
        // UTF-16, by two bytes.
        {"UTF-16 LE: a digit", utf16(text, false),
         utf16(QString(text).replace("line 20 ", "line 21 "), false), true},
        {"UTF-16 BE: an emoji's low half", utf16(text, true),
         utf16(QString(text).replace(QStringLiteral("20 caf\u00E9 \u2014 \U0001F600"),
                                     QStringLiteral("20 caf\u00E9 \u2014 \U0001F601")),
               true),
         true},
        {"UTF-16 LE: CR LF lines", utf16(lines(40, "\r\n"), false),
         utf16(lines(40, "\r\n").replace("line 20 ", "line 21 "), false), true},
        {"UTF-16: a lone surrogate", utf16(text, true),
         utf16(QString(text).replace(QStringLiteral("\U0001F600 end"), QString(QChar(0xD83D)) + " end"),
               true),
         false},
        {"UTF-16: an odd length", utf16(text, false), utf16(text, false) + "x", false},
        // Others are decoded whole.
        {"Latin-1", "caf\xE9 " + lf, "caf\xE9 " + changed(lf, 0, 1, "L"), false},
        {"mixed line ends", "a\r\nb\n" + lf, "a\r\nb\n" + changed(lf, 0, 1, "L"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextFile known = TextFile::decode(c.before);
        // The full decode is the measure: whatever changeOf tells must lead to this same text and
        // format.
        const TextFile now = TextFile::decode(c.after);
        const auto change = TextFile::changeOf(c.before, known.text, known.format, c.after);
        EXPECT_EQ(change.has_value(), c.told);
        if (!change) continue;
        // The change describes text only, so it may be told only when the format stays the same. A
        // caller who applied it would otherwise keep a wrong encoding, mark or line end.
        EXPECT_EQ(now.format, known.format);
        // Location and removed count UTF-16 units of the old text, which is how QString::replace
        // takes them. The copy is there because replace edits its string in place.
        EXPECT_EQ(QString(known.text).replace(change->location, change->removed, change->inserted), now.text);
    }
}

TEST(TextFile, AChangeIsTheLeastAndNeverSplitsACharacter) {
    const TextFile known = TextFile::decode("a\xF0\x9F\x98\x80"
                                            "b");
    // Only the last byte differs, and in UTF-16 only the low half: D83D DE00 becomes D83D DE01.
    // The change still starts at 1, after the "a", and removes 2 units, because replacing the low
    // half alone would cut the character in two.
    EXPECT_EQ(TextFile::changeOf("a\xF0\x9F\x98\x80"
                                 "b",
                                 known.text, known.format,
                                 "a\xF0\x9F\x98\x81"
                                 "b"),
              (TextFile::Change{1, 2, QStringLiteral("\U0001F601")}));
    // The same low half after another high one.
    EXPECT_EQ(TextFile::changeOf("a\xF0\x9F\x98\x80"
                                 "b",
                                 known.text, known.format,
                                 "a\xF0\xAF\x98\x80"
                                 "b"),
              (TextFile::Change{1, 2, QStringLiteral("\U0002F600")}));
    const auto none = TextFile::changeOf("a\xF0\x9F\x98\x80"
                                         "b",
                                         known.text, known.format,
                                         "a\xF0\x9F\x98\x80"
                                         "b");
    // Equal bytes give a change that removes and inserts nothing. This is different from
    // std::nullopt, which says that the change could not be told.
    ASSERT_TRUE(none);
    EXPECT_EQ(none->removed, 0);
    EXPECT_EQ(none->inserted, QString());

    // A known text that is not the known bytes' where they changed tells nothing.
    const QByteArray before = lines(40, "\n").toUtf8();
    const QByteArray after = QByteArray(before).replace("line 20 ", "line 21 ");
    const QString wrong = lines(40, "\n").replace("line 20 caf", "line 20 kaf");
    EXPECT_EQ(TextFile::changeOf(before, wrong, TextFormat::standard(), after), std::nullopt);
}

TEST(FileContent, ClassifiesByNulBytesExtensionAndSize) {
    // The prefix is what was read from the start of the file and the size is the length of the
    // whole, so they need not match: movie.mp4 comes with three bytes and a size of 100 GiB.
    struct Case {
        QByteArray prefix;
        const char* name;
        qint64 size;
        FileContentKind kind;
    };
    const QByteArray nul = bytes("a\0b", 3);
    // The cases also fix which rule wins. A UTF-16 mark excuses the NUL bytes after it, a binary
    // extension counts before the size, so the 100 GiB movie is binary and not too large, and
    // openLimit itself can still be opened while one byte more cannot. The extension is looked for
    // in the last part of the path, without regard to case: "dir.png/file" has none, and ".png" is
    // taken as one.
    const Case cases[] = {
        {"abc", "notes", 3, FileContentKind::text},
        {nul, "notes.txt", 3, FileContentKind::binary},
        {bytes("\xFF\xFE"
               "a\0",
               4),
         "notes.txt", 4, FileContentKind::text},
        {bytes("\xFE\xFF\0a", 4), "notes.txt", 4, FileContentKind::text},
        // Other control bytes are text.
        {"\x01\x1B[0m\x7F", "log", 5, FileContentKind::text},
        // A NUL past the examined prefix is not seen.
        {QByteArray(FileContent::sniffLength, 'a') + '\0', "big", 8001, FileContentKind::text},
        {"abc", "IMAGE.PNG", 3, FileContentKind::binary},
        {"abc", "dir.png/file", 3, FileContentKind::text},
        {"abc", ".png", 3, FileContentKind::binary},
        {"abc", "movie.mp4", 100LL << 30, FileContentKind::binary},
        {"abc", "big.txt", FileContent::openLimit, FileContentKind::text},
        {"abc", "big.txt", FileContent::openLimit + 1, FileContentKind::tooLarge},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileContent::classify(c.prefix, c.name, c.size), c.kind) << c.name;
    // Pins the length of the list, so adding or removing an extension means changing this number
    // too.
    EXPECT_EQ(FileContent::binaryExtensions().size(), 64);
}

TEST(FileContent, ClassifiesFilesOnDiskByTheirTarget) {
    QTemporaryDir dir;
    const auto write = [&](const QString& name, const QByteArray& data) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    };
    write("plain", "hello\n");
    write("picture.png", "not really a picture");
    write("zeros", QByteArray(20, '\0'));
    // The link's own name ends in .txt and the content is plain text, so the answer binary,
    // expected below, can only come from the name of the target.
    ASSERT_TRUE(QFile::link(dir.filePath("picture.png"), dir.filePath("link.txt")));
    ASSERT_TRUE(QFile::link(dir.filePath("gone"), dir.filePath("dangling.txt")));
    // No one writes to this pipe, and an ordinary open for reading would wait for a writer without
    // end. classifyFileAt therefore has to notice what kind of entry it is before it tries to
    // read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));

    EXPECT_EQ(FileContent::classifyFileAt(dir.filePath("plain")), FileContentKind::text);
    EXPECT_EQ(FileContent::classifyFileAt(dir.filePath("zeros")), FileContentKind::binary);
    EXPECT_EQ(FileContent::classifyFileAt(dir.filePath("link.txt")), FileContentKind::binary);
    // A path that does not lead to a regular file gets no kind at all, rather than one of the
    // three: a folder, a pipe, a link whose target is gone, and a name that does not exist.
    for (const char* absent : {"folder", "fifo", "dangling.txt", "missing"})
        EXPECT_FALSE(FileContent::classifyFileAt(dir.filePath(absent)).has_value()) << absent;
}

} // namespace
