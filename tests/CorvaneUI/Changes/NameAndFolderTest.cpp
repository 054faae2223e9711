/*
 * Checks how a name and its folder share one row: the size they ask for, the rectangles they get,
 * and the text drawn for a name with control characters. The first two tests use plain numbers;
 * the last uses a real font and compares the functions with one another, so it needs no pixel
 * counts.
 */
#include "CorvaneUI/Changes/NameAndFolder.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(NameAndFolder, MeasuresBothSideBySideWithinTheProposal) {
    const QList<QSizeF> both{{100, 14}, {60, 12}};
    // 100 + 6 + 60 = 166 wide, and as high as the taller of the two. A proposal only limits this
    // width: 120 gives 120, but 400 still gives 166.
    EXPECT_EQ(NameAndFolder::sizeThatFits(std::nullopt, both), QSizeF(166, 14));
    EXPECT_EQ(NameAndFolder::sizeThatFits(120.0, both), QSizeF(120, 14));
    EXPECT_EQ(NameAndFolder::sizeThatFits(400.0, both), QSizeF(166, 14));
    EXPECT_EQ(NameAndFolder::sizeThatFits(50.0, {{100, 14}}), QSizeF(50, 14));
    EXPECT_EQ(NameAndFolder::sizeThatFits(std::nullopt, {}), QSizeF(0, 0));
}

TEST(NameAndFolder, TheFolderIsCutFirstThenLeftOutThenTheNameIsCut) {
    struct Case {
        const char* name;
        qreal width;
        QSizeF folder;
        qreal nameWidth;
        qreal folderWidth;
    };
    // A name 100 wide; the folder starts after the name and the gap of 6.
    const QList<Case> cases{
        {"room for both", 300, {60, 12}, 100, 194},
        {"the folder cut", 150, {60, 12}, 100, 44},
        {"exactly the smallest folder", 134, {60, 12}, 100, 28},
        {"below it the folder goes", 133, {60, 12}, 100, 0},
        {"then the name is cut", 80, {60, 12}, 80, 0},
        {"a short folder shown whole", 126, {20, 12}, 100, 20},
        {"a short folder never cut", 125, {20, 12}, 100, 0},
        {"negative room", 100, {20, 12}, 100, 0},
    };
    // The folder gets the width less 106, all of it, even beyond its ideal 60: 300 gives 194. It
    // is cut down to 28 at the least, so 134 keeps it and 133, leaving 27, drops it. A folder
    // whose ideal is only 20 needs those 20 in full: 126 fits, 125 does not.
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const QList<QRectF> placed =
            NameAndFolder::placeSubviews(QRectF(10, 0, each.width, 20), {{100, 14}, each.folder});
        ASSERT_EQ(placed.size(), 2);
        // Each is centred in the height of 20: (20 - 14) / 2 = 3 and (20 - 12) / 2 = 4. A dropped
        // folder keeps its place and height with a width of 0.
        EXPECT_EQ(placed[0], QRectF(10, 3, each.nameWidth, 14));
        EXPECT_EQ(placed[1], QRectF(10 + each.nameWidth + 6, 4, each.folderWidth, 12));
    }
    EXPECT_EQ(NameAndFolder::placeSubviews(QRectF(0, 0, 50, 20), {{100, 14}}),
              (QList<QRectF>{{0, 3, 50, 14}}));
    EXPECT_TRUE(NameAndFolder::placeSubviews(QRectF(0, 0, 50, 20), {}).isEmpty());
}

TEST(NameAndFolder, ANameWithALineBreakIsMeasuredAsItIsDrawnAndShownWhole) {
    QFont font;
    font.setPixelSize(13);
    for (const QString& name : {QStringLiteral("new\nline.txt"), QStringLiteral("new\rline.txt"),
                                QStringLiteral("a\r\n\tb\x7f.txt"), QStringLiteral("plain.txt")}) {
        SCOPED_TRACE(name.toStdString());
        // The ideal width must be measured on the text as drawn; if it were measured on the raw
        // name, the fitted text could come out cut.
        const QString drawn = NameAndFolder::fitted(name, font, NameAndFolder::idealSize(name, font).width());
        EXPECT_EQ(drawn, NameAndFolder::shown(name));
        // Each control character is replaced by one symbol, so "\r\n" becomes two and the length
        // stays the same.
        EXPECT_EQ(drawn.size(), name.size());
        EXPECT_FALSE(drawn.contains(u'\n') || drawn.contains(u'\r')) << drawn.toStdString();
    }
    EXPECT_EQ(NameAndFolder::shown(QStringLiteral("new\nline")), QStringLiteral("new\u240Aline"));
}

} // namespace
} // namespace corvane
