/*
 * Checks the records that identify and describe files: locations, keys, stamps, stats, folder
 * listings and escaped names. Most are sent through JSON and back to show that nothing is lost,
 * and malformed input must raise a decoding error. Keys and times are also checked for their
 * order, and names that are not valid UTF-8 for the text shown in their place.
 */
#include "CorvaneModel/Files/EscapedName.h"
#include "CorvaneModel/Files/FileLocation.h"
#include "CorvaneModel/Files/FileReading.h"
#include "CorvaneModel/Files/FileStat.h"
#include "CorvaneModel/Files/FolderListing.h"

#include "support/TestSupport.h"

#include <limits>

using namespace corvane;

namespace {

// fromRaw() returns an optional that is dereferenced unchecked, so these texts must remain valid
// machine IDs.
const MachineID m1 = *MachineID::fromRaw("111111111111");
const MachineID m2 = *MachineID::fromRaw("222222222222");

// A baseline with every required field set and no symlink target; tests copy it and change only
// what they are about.
FileStat regularStat() {
    return FileStat{.kind = FileStat::Kind::regular,
                    .inode = 42,
                    .size = 10,
                    .modified = {1700000000, 5},
                    .mode = 0644,
                    .linkCount = 1,
                    .uid = 1000,
                    .gid = 1000,
                    .isWritable = true};
}

} // namespace

TEST(FileLocation, CodesWithoutTheMachineForThisComputer) {
    const FileLocation here{std::nullopt, "/Users/a/x.txt"};
    // A missing machine is left out of the object altogether, not written as null.
    EXPECT_EQ(coding::compact(toJson(here)), R"({"path":"/Users/a/x.txt"})");
    EXPECT_EQ(test::roundTrip(here), here);
    EXPECT_TRUE(test::roundTrip(here).isLocal());
    const FileKey there{m1, "/srv/x"};
    EXPECT_EQ(test::roundTrip(there), there);
    EXPECT_EQ(there.location(), (FileLocation{m1, "/srv/x"}));

    test::expectDecodingError([] { fromJson<FileLocation>(coding::parse(R"({"machine":"111111111111"})")); },
                              DecodingError::Kind::keyNotFound);
    // Here both keys are present but the machine's text is not a valid ID; the input after it is
    // cut off and is not JSON at all.
    test::expectDecodingError([] { fromJson<FileKey>(coding::parse(R"({"machine":"XYZ","path":"/a"})")); });
    test::expectDecodingError([] { fromJson<FileKey>(coding::parse(R"({"path":)")); });
}

TEST(FileKey, OrdersThisComputerFirstThenMachineThenPath) {
    // The machine outweighs the path: /z on this computer comes before /a on m1, and /z on m1
    // before /a on m2.
    EXPECT_LT((FileKey{std::nullopt, "/z"}), (FileKey{m1, "/a"}));
    EXPECT_LT((FileKey{m1, "/z"}), (FileKey{m2, "/a"}));
    EXPECT_LT((FileKey{m1, "/a"}), (FileKey{m1, "/b"}));
    const FileKey key{m1, "/a"};
    EXPECT_FALSE(key < key);
    // Code point order, not UTF-16 order: U+1F600 comes after U+FF5E.
    EXPECT_LT((FileKey{std::nullopt, QString::fromUtf8("/\uFF5E")}),
              (FileKey{std::nullopt, QString::fromUtf8("/😀")}));
    // Texts that differ only in normalisation sort together but stay distinct keys.
    const FileKey composed{std::nullopt, QString::fromUtf8("/caf\u00E9")};
    const FileKey decomposed{std::nullopt, QString::fromUtf8("/cafe\u0301")};
    EXPECT_NE(composed, decomposed);
    // Exactly one of the two must be less than the other. If neither were, an ordered map would
    // treat them as the same key and lose one.
    EXPECT_TRUE((composed < decomposed) != (decomposed < composed));
    // In composed form é is U+00E9 (233), above z (122). Compared as stored, the plain e (101)
    // would put this path before /cafz.
    EXPECT_GT(decomposed, (FileKey{std::nullopt, "/cafz"})) << "compared in composed form, é after z";
}

TEST(FileTime, OrdersBySecondsThenNanoseconds) {
    // Even the largest nanosecond part does not outweigh one more second.
    EXPECT_LT((FileTime{5, 999999999}), (FileTime{6, 0}));
    EXPECT_LT((FileTime{5, 1}), (FileTime{5, 2}));
    EXPECT_EQ(test::roundTrip(FileTime{-3, 7}), (FileTime{-3, 7}));
    // 2^63 is one more than a signed 64-bit integer can hold, so the inode must stay unsigned all
    // the way through.
    const FileStamp stamp{quint64(1) << 63, 12, {1, 2}};
    EXPECT_EQ(test::roundTrip(stamp), stamp);
}

TEST(FileStamp, KeepsEveryInodeExactly) {
    // Inodes of 2^63 and above were once written as doubles and read back rounded: always "changed".
    for (const quint64 inode : {(quint64(1) << 63) + 1, std::numeric_limits<quint64>::max() - 1,
                                std::numeric_limits<quint64>::max()}) {
        // A double keeps 53 significant bits, so from 2^63 up its values lie 2048 apart: 2^63 + 1
        // would come back as 2^63.
        const FileStamp stamp{inode, 12, {1, 2}};
        EXPECT_EQ(test::roundTrip(stamp), stamp) << inode;
    }
    // A stamp stored in that older form still reads.
    const FileStamp old = fromJson<FileStamp>(
        coding::parse(R"({"inode":9223372036854775808,"size":12,"modified":{"seconds":1,"nanoseconds":2}})"));
    // 2^63 is a power of two, which a double holds exactly, so this inode has one certain value to
    // compare with.
    EXPECT_EQ(old.inode, quint64(1) << 63);
}

TEST(FileStat, CodesAllFieldsAndRefusesUnknownKinds) {
    const FileStat stat = regularStat();
    const QJsonObject coded = toJson(stat).toObject();
    EXPECT_FALSE(coded.contains("symlinkTarget"));
    EXPECT_EQ(coded.value("kind").toString(), "regular");
    EXPECT_EQ(test::roundTrip(stat), stat);

    FileStat dangling = stat;
    // A link to nothing: the kind describes what the link leads to, and the presence of
    // symlinkTarget is what marks it as a link.
    dangling.kind = FileStat::Kind::missing;
    dangling.symlinkTarget = "../gone";
    dangling.isWritable = false;
    EXPECT_TRUE(dangling.isSymlink());
    EXPECT_EQ(test::roundTrip(dangling), dangling);

    QJsonObject bad = coded;
    // "symlink" is not a kind, because a link is told by its target field.
    bad.insert("kind", "symlink");
    test::expectDecodingError([&] { fromJson<FileStat>(bad); });
    // Each attempt starts again from the good object, so only one field is wrong and the error can
    // be put down to it.
    bad = coded;
    // 70000 is more than 16 bits can hold (65535), and it is refused instead of being cut down.
    bad.insert("mode", 70000);
    test::expectDecodingError([&] { fromJson<FileStat>(bad); });
    bad = coded;
    bad.remove("gid");
    test::expectDecodingError([&] { fromJson<FileStat>(bad); }, DecodingError::Kind::keyNotFound);
}

TEST(FileStat, StampIgnoresEverythingButInodeSizeAndTime) {
    FileStat a = regularStat();
    FileStat b = a;
    b.isWritable = false;
    // The change shows in the full comparison but not in the stamp, so a permission change alone
    // does not look like new contents.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.stamp(), b.stamp());
    EXPECT_EQ(a.stamp(), (FileStamp{42, 10, {1700000000, 5}}));
}

TEST(FolderListing, EntriesAndNotices) {
    FileStat dangling = regularStat();
    dangling.kind = FileStat::Kind::missing;
    dangling.symlinkTarget = "nowhere";
    const FolderListing::Entry link{"l", "/p/l", std::nullopt, dangling, false};
    EXPECT_TRUE(link.stat.isSymlink());
    EXPECT_FALSE(link.isFolder());
    EXPECT_EQ(link.id(), "/p/l");
    EXPECT_EQ(FolderListing::Entry::joinedPath("/p", "a"), "/p/a");
    // The root already ends in a slash, so joining must not produce //a.
    EXPECT_EQ(FolderListing::Entry::joinedPath("/", "a"), "/a");

    // A fixed locale keeps the expected "20,000" independent of the settings of the computer
    // running the test.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Three names are unshowable as well, but the cut-off notice takes precedence over the count.
    EXPECT_EQ(FolderListing::noticeFor(true, 3, english),
              "Only the first 20,000 entries of this folder are listed.");
    EXPECT_EQ(FolderListing::noticeFor(false, 1, english), "1 name can't be shown");
    EXPECT_EQ(FolderListing::noticeFor(false, 3, english), "3 names can't be shown");
    EXPECT_EQ(FolderListing::noticeFor(false, 0, english), std::nullopt);
    EXPECT_EQ(FolderListing::limit, 20000);
    EXPECT_EQ(FileReading::peekLength, 8000);
}

// A name that is not UTF-8 reads as `ls -b` writes it in a UTF-8 locale, but for spaces, which stay.
TEST(EscapedName, WritesWhatIsNotTextAsLsDoes) {
    // Bytes that are not text become three octal digits: 0xE9 is 233, which is 3*64 + 5*8 + 1,
    // hence \351. Valid sequences in the same name stay readable, so c3 a9 is still shown as é.
    const struct {
        QByteArray raw;
        QString shown;
    } cases[] = {
        {"caf\xe9.txt", "caf\\351.txt"},
        {"\xff\xfe", "\\377\\376"},
        {"caf\xc3\xa9 \xff", "caf\u00e9 \\377"},
        // A backslash is doubled, so "a\\377" (the text) and "a\377" (the byte) never read the same.
        {"a\\377\xff", "a\\\\377\\377"},
        {"tab\there\nnl\x7f\xff", "tab\\there\\nnl\\177\\377"},
        // Overlong forms, surrogates, points past U+10FFFF and cut sequences are bytes, not characters.
        {"\xc0\xaf", "\\300\\257"},
        {"\xed\xa0\x80", "\\355\\240\\200"},
        {"\xf4\x90\x80\x80", "\\364\\220\\200\\200"},
        {"ab\xe2\x82", "ab\\342\\202"},
        // C1 controls and a right-to-left override, which would turn the rest of the line around.
        {"x\xc2\x85y\xe2\x80\xae\xff", "x\\302\\205y\\342\\200\\256\\377"},
        {"\xf0\x9f\x8d\x8a\xff", "\U0001F34A\\377"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapedName::of(c.raw), c.shown) << c.raw.toHex().constData();

    FolderListing listing;
    // The 0xFF at the end makes each name invalid UTF-8. Five more than the limit are left out:
    // the count includes them, but the stored names stop at namesKept.
    for (int i = 0; i < FolderListing::namesKept + 5; ++i)
        listing.leaveOut(QByteArray::number(i) + '\xff');
    EXPECT_EQ(listing.unshowableCount, FolderListing::namesKept + 5);
    ASSERT_EQ(listing.unshowableNames.size(), FolderListing::namesKept);
    // The earliest names are the ones kept, and they are stored already escaped.
    EXPECT_EQ(listing.unshowableNames.first(), "0\\377");
}
