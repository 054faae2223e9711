// Walk 11: the first window's looks: symbols that are icons or drawings, never filled discs; sheets with their
// frame; the menu bar on the palette's colour.
#include "Walks/support/Walk.h"

#include "support/screen/Screenshots.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

namespace corvane::test {
namespace {

class Looks : public Walk {};

// Whether what is drawn in the box is one filled disc: ink (what differs from the box's corner) filling a
// square box as a circle fills its square.
bool isFilledDisc(const QImage& grab, const QRect& box) {
    const QImage part = grab.copy(box);
    const QColor ground = colorAt(part, QPoint(0, 0));
    const QRect ink = drawnBox(part, ground, 40);
    if (ink.width() < 6 || std::abs(ink.width() - ink.height()) > 2) return false;
    int inked = 0;
    for (int y = ink.top(); y <= ink.bottom(); ++y)
        for (int x = ink.left(); x <= ink.right(); ++x)
            inked += sameColor(part.pixelColor(x, y), ground, 40) ? 0 : 1;
    return double(inked) / (ink.width() * ink.height()) > 0.7;
}

TEST_F(Looks, SymbolsFramesAndTheMenuBar) {
    WALK_UNTIL("Repairs IV: the workspace, sheets, menus and `make run` as a person meets them; Repairs IV: crashes, "
               "hangs and lost data",
               "four toolbar symbols are drawn as filled discs; the New Session sheet has no frame; opening it with "
               "sessions in the index is a use after free (NewSessionModel.cpp:91)");
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitForSteadyLine(QStringLiteral("orchard")));
    const QImage grab = look(QStringLiteral("window"));

    for (const QString& symbol : {QStringLiteral("Toggle the session list"), QStringLiteral("Toggle the file panel"),
                                  QStringLiteral("Toggle the terminal"), QStringLiteral("Show all sessions"),
                                  QStringLiteral("New session"), QStringLiteral("Session switcher")}) {
        QWidget* shown = named(symbol);
        ASSERT_TRUE(shown) << symbol.toStdString();
        EXPECT_FALSE(isFilledDisc(grab, inWindow(QRect(shown->mapToGlobal(QPoint(0, 0)), shown->size()))))
            << symbol.toStdString() << " is drawn as a filled disc";
    }
    // The rows' agent marks, at the left of each row's second line.
    for (const ListLine& line : listLines()) {
        if (line.screen.height() < 30) continue;
        const QRect row = inWindow(line.screen);
        EXPECT_FALSE(isFilledDisc(grab, QRect(row.left() + 20, row.top() + row.height() / 2, 24, row.height() / 2)))
            << line.text.toStdString() << ": its mark is a filled disc";
    }

    // The menu bar's ground, right of its last menu, is the palette's.
    QMenuBar* bar = window()->menuBar();
    const QPoint blank = bar->mapTo(window(), QPoint(bar->width() - 10, bar->height() / 2));
    EXPECT_TRUE(sameColor(colorAt(grab, blank), bar->palette().color(QPalette::Window), 8))
        << colorAt(grab, blank).name().toStdString() << " against "
        << bar->palette().color(QPalette::Window).name().toStdString();

    // A sheet has its frame.
    person.press(QStringLiteral("ctrl+shift+n"));
    ASSERT_TRUE(waitFor([this] { return sheet() != nullptr; }));
    pause(std::chrono::milliseconds(300));
    const QImage over = look(QStringLiteral("sheet"));
    EXPECT_TRUE(framed(over, QRect(sheet()->geometry().topLeft() - window()->geometry().topLeft(), sheet()->size())));
    person.press(QStringLiteral("Escape"));
}

} // namespace
} // namespace corvane::test
