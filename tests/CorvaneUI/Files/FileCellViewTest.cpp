/*
 * Checks how one file row is painted and which words go with it. paintRow renders a cell into a
 * white image under a palette of its own, and Painted counts the pixels near a colour between two
 * columns, so the painting test can tell by place and colour whether the name, the dot at the
 * right or the arc at the left was drawn. The other two tests call static text functions and paint
 * nothing.
 */
#include "CorvaneUI/Files/FileCellView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The name serves as the key too, and there is no parent. The entry is never marked as a link: a
// test that wants a link's words gives the target in the cell instead.
std::shared_ptr<FileNode> entryNode(const QString& name, bool folder, bool hidden) {
    return std::make_shared<FileNode>(FileEntry{QStringLiteral("/p/") + name, name, folder, false, hidden},
                                      std::weak_ptr<FileNode>(), name, std::nullopt, false, std::nullopt,
                                      std::nullopt);
}

// Paints one row and counts the pixels of a colour within a column range.
struct Painted {
    QImage image;

    // fromX is included and toX is not, so 225 to 240 covers the last fifteen columns of the 240
    // wide row.
    int count(const QColor& colour, int fromX, int toX) const {
        int found = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = fromX; x < toX; ++x) {
                const QColor seen = image.pixelColor(x, y);
                // The three channel differences are added and must stay below 12. Against the
                // secondary colour, white differs by 102 + 255 + 102 = 459, so the background and
                // strongly blended glyph edges are not counted.
                found += std::abs(seen.red() - colour.red()) + std::abs(seen.green() - colour.green()) +
                             std::abs(seen.blue() - colour.blue()) <
                         12;
            }
        return found;
    }
};

Painted paintRow(const FileCellView::Cell& cell, bool selectedInFocus) {
    FileCellView view(nullptr);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 240, 22);
    QPalette palette = QApplication::palette();
    // The roles get colours far apart from each other and from the white ground, so a count shows
    // which role was painted with.
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::PlaceholderText, QColor(0x99, 0x00, 0x99));
    palette.setColor(QPalette::HighlightedText, QColor(0x00, 0xcc, 0x00));
    option.palette = palette;
    option.font = QApplication::font();
    option.fontMetrics = QFontMetrics(option.font);
    if (selectedInFocus) option.state |= QStyle::State_Selected | QStyle::State_Active;
    Painted painted{QImage(240, 22, QImage::Format_ARGB32)};
    // A QImage made from a size holds uninitialised pixels, and without the fill these could match
    // a colour at random.
    painted.image.fill(Qt::white);
    QPainter painter(&painted.image);
    view.paintCell(painter, option, cell);
    return painted;
}

TEST(FileCellView, ColoursDotAndArcAsTheRowAsks) {
    const QColor secondary(0x99, 0x00, 0x99);
    const QColor highlighted(0x00, 0xcc, 0x00);
    const auto name = QStringLiteral("a-fairly-long-file-name.txt");
    const Painted hidden = paintRow({entryNode(name, false, true), false, {}, false, {}}, false);
    // With the unsaved flag off, the coloured pixels here can only come from the name.
    EXPECT_GT(hidden.count(secondary, 23, 200), 10);
    const Painted shown = paintRow({entryNode(name, false, false), false, {}, false, {}}, false);
    EXPECT_EQ(shown.count(secondary, 23, 200), 0);
    EXPECT_GT(shown.count(Qt::black, 23, 200), 10);
    const Painted selected = paintRow({entryNode(name, false, true), true, {}, false, {}}, true);
    // Selected in focus, the hidden name and the dot both change from the secondary to the
    // highlighted text colour.
    EXPECT_GT(selected.count(highlighted, 23, 200), 10);
    EXPECT_GT(selected.count(highlighted, 225, 240), 4);

    // The dot only for a file; the arc stands where the icon was.
    const Painted unsavedFile = paintRow({entryNode(name, false, false), true, {}, false, {}}, false);
    EXPECT_GT(unsavedFile.count(secondary, 225, 240), 4);
    const Painted folder =
        paintRow({entryNode(QStringLiteral("src"), true, false), true, {}, false, {}}, false);
    // The unsaved flag is set for this folder as well, so a count of zero shows that its kind
    // suppresses the dot.
    EXPECT_EQ(folder.count(secondary, 225, 240), 0);
    const Painted reading =
        paintRow({entryNode(QStringLiteral("src"), true, false), false, {}, true, {}}, false);
    EXPECT_GT(reading.count(secondary, 0, 20), 4);
    // The same folder without a read under way has none of that colour in the icon's columns, so
    // the pixels counted above belong to the arc.
    EXPECT_EQ(folder.count(secondary, 0, 20), 0);
}

TEST(FileCellView, NamesShowOnOneLineInTheirOwnOrder) {
    // Each replaced character becomes one mark, so a shown name keeps its length and reveals where
    // something was taken out.
    const QChar mark(0xFFFD);
    const struct {
        QString name;
        QString shown;
    } cases[] = {
        {QStringLiteral("plain.txt"), QStringLiteral("plain.txt")},
        {QStringLiteral("rtl\u202Eexe.txt"), QStringLiteral("rtl") + mark + QStringLiteral("exe.txt")},
        {QStringLiteral("a\u2067b\u2069c\u200Fd\u061Ce"),
         QStringLiteral("a") + mark + u'b' + mark + u'c' + mark + u'd' + mark + u'e'},
        {QStringLiteral("new\nline\x1b"), QStringLiteral("new") + mark + QStringLiteral("line") + mark},
        // Right-to-left letters are a name's own and stay.
        {QStringLiteral("\u05E9\u05DC\u05D5\u05DD.txt"), QStringLiteral("\u05E9\u05DC\u05D5\u05DD.txt")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileCellView::shownName(c.name), c.shown) << c.name.toStdString();
}

TEST(FileCellView, AccessibleNamesAndHelp) {
    // The second field, true here, is the unsaved flag: it adds words to the accessible name but
    // none to the help.
    FileCellView::Cell cell{entryNode(QStringLiteral("main-link"), false, false), true,
                            QStringLiteral("src/main.c"), false,
                            QStringLiteral("Refreshed every 10 s: this folder has 6,000 entries.")};
    EXPECT_EQ(FileCellView::accessibleName(cell),
              QStringLiteral("main-link, a link to src/main.c, unsaved changes"));
    EXPECT_EQ(FileCellView::helpText(cell),
              QStringLiteral("\u201Cmain-link\u201D is a link to src/main.c. Edits are saved to src/main.c.\n"
                             "Refreshed every 10 s: this folder has 6,000 entries."));
    // With neither a target nor a refresh note there is no help at all, which differs from an
    // empty text.
    EXPECT_EQ(FileCellView::helpText({entryNode(QStringLiteral("x"), false, false), false, {}, false, {}}),
              std::nullopt);
}

} // namespace
} // namespace corvane
