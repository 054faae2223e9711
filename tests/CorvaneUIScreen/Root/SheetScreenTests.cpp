// A window's sheets and its switcher as the X server shows them: the sheet framed over a veiled window with
// a shadow around it, and the switcher centred over the window.
#include "../../CorvaneUI/Window/AppModelSupport.h"

#include "CorvaneUI/Root/RootView.h"
#include "CorvaneUI/Root/SheetVeil.h"
#include "CorvaneUI/Root/WindowParts.h"
#include "CorvaneUI/Workspace/SessionSwitcherPanel.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "support/screen/Screenshots.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

using namespace corvane;
using namespace corvane::test;

namespace {

const QColor sheetWorkspaceFill(20, 60, 140);

QWidget* sheetFilledWorkspace(QWidget* parent) {
    auto* area = new QWidget(parent);
    QPalette palette = area->palette();
    palette.setColor(QPalette::Window, sheetWorkspaceFill);
    area->setPalette(palette);
    area->setAutoFillBackground(true);
    return area;
}

// What the screen shows where the window lies, other windows over it included.
QImage grabScreenOver(QWidget* window) {
    if (grabWindow(window).isNull()) return {};
    const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QColor blend(const QColor& over, const QColor& under) {
    const double a = over.alphaF();
    return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a), over.greenF() * a + under.greenF() * (1 - a),
                            over.blueF() * a + under.blueF() * (1 - a));
}

} // namespace

TEST_F(WindowModelTest, TheNewSessionSheetIsFramedOverAVeiledWindowWithAShadow) {
    auto model = make();
    QMainWindow window;
    RootParts parts = standardRootParts(*model);
    parts.workspace = sheetFilledWorkspace;
    auto* view = new RootView(rootModel(*model), {}, parts);
    window.setCentralWidget(view);
    window.resize(1100, 700);
    window.show();
    const QImage before = grabScreenOver(&window);
    ASSERT_FALSE(before.isNull());

    model->newSessions().showNewSession();
    QDialog* sheet = view->sheets().newSessionSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_FALSE(grabWindow(sheet).isNull()) << "the sheet was never exposed";
    ASSERT_TRUE(runUntil([&] { return view->sheetVeil().isVisible(); }));
    settle();
    const QImage shown = grabScreenOver(&window);
    const QString kept = keepImages("sheet-veil", {{"before", before}, {"shown", shown}});
    const QRect box(window.mapFromGlobal(sheet->frameGeometry().topLeft()), sheet->frameGeometry().size());
    ASSERT_TRUE(QRect(QPoint(0, 0), window.size()).contains(box)) << kept.toStdString();

    // The workspace beneath shows through the veil, away from the sheet and its shadow.
    const QPoint far(window.width() - 30, window.height() - 30);
    EXPECT_TRUE(sameColor(colorAt(before, far), sheetWorkspaceFill, 6)) << kept.toStdString();
    const QColor veiled = blend(SheetVeil::fill(view->palette()), sheetWorkspaceFill);
    EXPECT_TRUE(sameColor(colorAt(shown, far), veiled, 8))
        << colorAt(shown, far).name().toStdString() << " " << veiled.name().toStdString() << kept.toStdString();

    // The frame: the sheet's outermost line is drawn in the border colour, unlike its inside.
    const QPoint edge(box.left(), box.center().y());
    const QColor border = sheet->palette().color(QPalette::Mid);
    EXPECT_TRUE(sameColor(colorAt(shown, edge), border, 8)) << kept.toStdString();
    EXPECT_FALSE(sameColor(colorAt(shown, edge + QPoint(6, 0)), border, 8)) << kept.toStdString();

    // The shadow: darkest by the sheet's edge, gone a radius away.
    const auto level = [&](QPoint at) { return qGray(colorAt(shown, at).rgb()); };
    const QPoint below(box.center().x(), box.bottom() + 3);
    const QPoint clear(box.center().x(), box.bottom() + SheetVeil::shadowRadius + 10);
    ASSERT_LT(clear.y(), window.height()) << kept.toStdString();
    EXPECT_LT(level(below) + 10, level(clear)) << kept.toStdString();

    // Closed, the veil goes with it.
    model->newSessions().setNewSessionVisible(false);
    EXPECT_TRUE(runUntil([&] { return !view->sheetVeil().isVisible(); }));
}

TEST_F(WindowModelTest, TheSwitcherOpensOverTheWindowsCentre) {
    auto model = make();
    QMainWindow window;
    RootParts parts = standardRootParts(*model);
    parts.workspace = sheetFilledWorkspace;
    auto* view = new RootView(rootModel(*model), {}, parts);
    window.setCentralWidget(view);
    window.resize(1300, 700);
    window.show();
    ASSERT_FALSE(grabWindow(&window).isNull());

    model->newSessions().showSwitcher();
    auto* switcher = view->findChild<SessionSwitcherPanel*>();
    ASSERT_NE(switcher, nullptr);
    ASSERT_TRUE(runUntil([&] { return switcher->isVisible(); }));
    settle();
    const QImage shown = grabScreenOver(&window);
    const QString kept = keepImages("switcher-centre", {{"shown", shown}});
    // The card's two sides on the row of its query field: the outermost pixels in its border's colour.
    const int row = switcher->mapTo(&window, QPoint(0, 12)).y();
    const QColor border = switcher->palette().color(QPalette::Mid);
    int left = -1;
    int right = -1;
    for (int x = 0; x < shown.width(); ++x) {
        if (!sameColor(colorAt(shown, QPoint(x, row)), border, 4)) continue;
        if (left < 0) left = x;
        right = x;
    }
    ASSERT_GT(right - left, 200) << kept.toStdString();
    EXPECT_LE(right - left + 1, SessionSwitcherView::maximumWidth) << kept.toStdString();
    const int centre = view->mapTo(&window, QPoint(view->width() / 2, 0)).x();
    EXPECT_LE(std::abs((left + right) / 2 - centre), 3) << left << " " << right << " " << centre << kept.toStdString();
}
