#include "CorvaneUI/Look/ElidedText.h"

#include "CorvaneUI/Terminal/MonospacedFont.h"

#include <QApplication>
#include <QFontInfo>
#include <QHBoxLayout>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Names as the window's titles and rows show them: short ones, whose fractional widths round down, cut
// before; wide and narrow letters, marks, other scripts.
const QStringList names{
    "proj",      "demo",       "spotter",  "README.md", "hole",        "conflict",  "$(touch x)",   "Files",
    "project",   "orchard",    "main.cpp", "notes.md",  "src",         "a",         "WWW",          "iiii",
    "Zeta",      "file10",     "x y z",    "hello",     "CMakeLists.txt", "ü.txt",  "naïve café",   "日本語",
    "rtl",       "m",          "l1",       ".env",      "a-b_c",       "Makefile",  "worktree",     "fix #12",
    "TODO",      "v1.2.3",     "feature/long-branch-name", "ÅÄÖ"};

// The window's fonts: its own family and the monospaced one, at the sizes and weights its titles, captions
// and headers take.
QList<QFont> windowFonts() {
    QList<QFont> fonts;
    for (const QFont& family : {QApplication::font(), MonospacedFont::preferred()})
        for (const qreal points : {8.0, 9.0, 10.0, 10.5, 11.0, 12.0, 13.0, 14.0, 15.0})
            for (const QFont::Weight weight : {QFont::Normal, QFont::DemiBold, QFont::Bold}) {
                QFont font = family;
                font.setPointSizeF(points);
                font.setWeight(weight);
                fonts.append(font);
            }
    return fonts;
}

// A text laid out at its own size, as a row gives it beside a stretch, is drawn whole; one pixel less cuts
// it with an ellipsis.
TEST(ElidedText, ATextGivenItsOwnWidthIsDrawnWhole) {
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new ElidedText(QString(), Qt::ElideMiddle, &row);
    layout->addWidget(text);
    layout->addStretch(1);
    row.resize(800, 40);
    row.show();
    for (const QFont& font : windowFonts()) {
        text->setFont(font);
        for (const QString& name : names) {
            SCOPED_TRACE(QStringLiteral("%1 in %2 %3pt, weight %4")
                             .arg(name, QFontInfo(font).family())
                             .arg(font.pointSizeF())
                             .arg(font.weight())
                             .toStdString());
            text->setText(name);
            layout->activate();
            ASSERT_EQ(text->width(), text->sizeHint().width());
            EXPECT_EQ(text->shownText(), name);
        }
    }
    text->setFont(QApplication::font());
    text->setText(QStringLiteral("conflict"));
    layout->activate();
    text->setFixedWidth(text->sizeHint().width() - 1);
    EXPECT_TRUE(text->shownText().contains(u'\u2026')) << text->shownText().toStdString();
    EXPECT_NE(text->shownText(), QStringLiteral("conflict"));
}

} // namespace
} // namespace corvane
