// The session list narrowed to another computer, as a real window system shows it: the computer's icon on its
// folder's header at full strength while it is connected, dimmed with the orange mark once it is unreachable,
// and a copying line whose numbers move without the rest of the sidebar being painted again.
#include "CorvaneUI/Root/SidebarWiring.h"
#include "CorvaneUI/Window/AppModelSupport.h"

#include "CorvaneUI/Sidebar/SessionListDelegate.h"
#include "CorvaneUI/Sidebar/SessionListModel.h"
#include "CorvaneUI/Sidebar/SessionListView.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "support/screen/Screenshots.h"

#include <QEvent>
#include <QHash>
#include <QListView>
#include <QPaintEvent>

using namespace corvane;
using namespace corvane::test;

namespace {

// What each widget painted, in the coordinates of `top`.
class PaintCounter final : public QObject {
public:
    // `top` is not owned and must be an ancestor of each watched widget, or the widget itself,
    // since areas are mapped into its coordinates.
    explicit PaintCounter(QWidget* top)
        : m_top(top) {}
    QHash<const QWidget*, QRect> painted;

protected:
    // Only looks on: it returns false in each case, so the widget still gets its paint event. The
    // cast relies on the filter being installed on widgets alone.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        auto* widget = static_cast<QWidget*>(watched);
        const QRect area = static_cast<QPaintEvent*>(event)->rect();
        // Unites the areas of repeated paints. The first one meets a null rectangle, which leaves
        // the area as it is.
        painted[widget] |= QRect(widget->mapTo(m_top, area.topLeft()), area.size());
        return false;
    }

private:
    QWidget* m_top;
};

// A box of the window in the grab's pixels.
QRect inGrab(const QRectF& box, qreal ratio) {
    // Rounds outwards so that no partly covered pixel is lost: at ratio 1 a box from 10.5 with
    // width 16 becomes 10 to 27, 17 pixels wide.
    return QRectF(box.topLeft() * ratio, box.size() * ratio).toAlignedRect();
}

// The lightness of the darkest grey pixel in the box: the symbol's ink, not the orange mark over its corner.
int darkest(const QImage& grab, const QRect& box) {
    // The result when the box holds no greyish pixel at all. The loops include right() and
    // bottom(), which in a QRect are the last pixels inside.
    int found = 255;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (const QColor pixel = colorAt(grab, QPoint(x, y)); pixel.hsvSaturation() < 40)
                found = std::min(found, pixel.lightness());
    return found;
}

int orangePixels(const QImage& grab, const QRect& box) {
    int found = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor pixel = colorAt(grab, QPoint(x, y));
            // A loose range that allows for smoothing: (255, 149, 0) counts, while pure red has
            // too little green and pure yellow too much.
            if (pixel.red() > 180 && pixel.green() > 70 && pixel.green() < 190 && pixel.blue() < 110) ++found;
        }
    return found;
}

class MachineListScreenTest : public WindowModelTest {
protected:
    // Three of ten files copied: the copying line is expected to show these numbers, and the
    // second test raises the first of them to 4.
    const MachineRow orchard{.id = "other",
                             .name = "Orchard Box",
                             .icon = "desktopcomputer",
                             .mirror = {.filesTotal = 10, .filesDone = 3}};
};

TEST_F(MachineListScreenTest, NarrowedToAComputerItsIconIsPlainWhileConnectedAndMarkedOnceUnreachable) {
    const QString machine = otherMachine().rawValue();
    const qint64 pears = insertProject("/home/me/pears", "pears", machine);
    insert({.key = QStringLiteral("claude:pears@") + machine, .machine = machine, .projectID = pears});
    machines.publish({orchard});

    auto model = make(WindowID::primary(), true);
    model->browser().start();
    // Changes only the machine in a copy of the current filter, then waits until the browser has
    // taken it over; before that the list could still show the wider selection.
    SessionFilter narrowed = model->filter();
    narrowed.machine = MachineScope::forMachine(otherMachine());
    model->setFilter(narrowed);
    ASSERT_TRUE(runUntil([&] { return model->browser().filter().machine == narrowed.machine; }));

    QWidget window;
    window.setFixedSize(320, 480);
    paintWhite(window);
    auto* view = new SessionListView(sidebarModel(*model), {}, &window);
    view->setGeometry(window.rect());
    window.show();
    const SessionListModel& lines = view->listModel();
    // Gives the row of the first group header, or -1 while the list has none, which the wait below
    // uses as its sign to refresh again.
    const auto headerRow = [&] {
        for (int row = 0; row < lines.rowCount(); ++row)
            if (lines.item(row)->kind == SessionListItem::Kind::groupHeader) return row;
        return -1;
    };
    ASSERT_TRUE(runUntil([&] {
        view->refresh();
        return headerRow() >= 0;
    }));
    // Asks the delegate where it puts icon and mark, so the test holds no positions of its own.
    // The delegate counts from the list's viewport and the grab from the window, hence the shift.
    // It is worked out anew on each call, as the mark exists only in the unreachable state.
    const auto header = [&] {
        const int row = headerRow();
        const QRect inList = view->list()->visualRect(lines.index(row));
        SessionListDelegate::Header shape = view->delegate().header(inList, *lines.item(row), view->list()->font());
        const QPointF offset = view->list()->viewport()->mapTo(&window, QPoint(0, 0));
        if (shape.machineIcon) shape.machineIcon = shape.machineIcon->translated(offset);
        if (shape.machineMark) shape.machineMark = shape.machineMark->translated(offset);
        return shape;
    };
    const qreal ratio = window.devicePixelRatioF();

    // Connected and copying: the line says so, and the icon is drawn at full strength, without a mark.
    QWidget* copying = window.findChild<QWidget*>(QStringLiteral("copyingLine"));
    ASSERT_TRUE(copying && copying->isVisible());
    EXPECT_EQ(copying->accessibleName(), QStringLiteral("Copying Orchard Box's sessions\u2026 3 of 10"));
    const QImage plain = grabWindow(&window);
    ASSERT_FALSE(plain.isNull()) << "the window was never exposed";
    const SessionListDelegate::Header connected = header();
    ASSERT_TRUE(connected.machineIcon);
    EXPECT_FALSE(connected.machineMark);
    // The darkest ink of the connected icon, kept as the measure for the dimmed one.
    const int full = darkest(plain, inGrab(*connected.machineIcon, ratio));

    // Unreachable: dimmed, with orange in the mark's box.
    machines.setState("other", MachineState::unreachable(Date(), QString()));
    const SessionListDelegate::Header away = header();
    ASSERT_TRUE(away.machineIcon && away.machineMark);
    const QImage marked = grabWindow(&window);
    const QString kept = keepImages("MachineList", {{"connected", plain}, {"unreachable", marked}});
    EXPECT_LT(full, 150) << "the connected computer's icon is at full strength: " << kept.toStdString();
    // On the white ground, dimming makes ink lighter: if the full icon's darkest pixel is 100, the
    // dimmed one must be above 130.
    EXPECT_GT(darkest(marked, inGrab(*away.machineIcon, ratio)), full + 30)
        << "the unreachable computer's icon is dimmed: " << kept.toStdString();
    EXPECT_GT(orangePixels(marked, inGrab(*away.machineMark, ratio)), 0) << kept.toStdString();
    // The mark's box in the earlier grab has no orange, so the colour found above comes from the
    // mark and not from the icon or the ground.
    EXPECT_EQ(orangePixels(plain, inGrab(*away.machineMark, ratio)), 0) << kept.toStdString();
    model->browser().stop();
}

TEST_F(MachineListScreenTest, ANewCountRepaintsTheCopyingLineAlone) {
    machines.publish({orchard});
    auto model = make(WindowID::primary(), true);
    QWidget window;
    window.setFixedSize(320, 480);
    paintWhite(window);
    auto* view = new SessionListView(sidebarModel(*model), {}, &window);
    view->setGeometry(window.rect());
    window.show();
    ASSERT_FALSE(grabWindow(&window).isNull()) << "the window was never exposed";
    QWidget* line = window.findChild<QWidget*>(QStringLiteral("copyingLine"));
    ASSERT_TRUE(line && line->isVisible());

    // Set up after the first grab, so the paints of showing the window are not counted. The search
    // below leaves out the window itself, so only its descendants are watched.
    PaintCounter counter(&window);
    const QList<QWidget*> all = window.findChildren<QWidget*>();
    for (QWidget* widget : all)
        widget->installEventFilter(&counter);
    machines.edit("other", [](MachineRow& row) { row.mirror.filesDone = 4; });
    ASSERT_TRUE(runUntil([&] { return line->accessibleName().endsWith(QStringLiteral("4 of 10")); }));
    ASSERT_TRUE(runUntil([&] { return !counter.painted.isEmpty(); }));
    // The condition never holds, so this simply handles events for 200 ms and gives a late repaint
    // elsewhere the time to be recorded.
    runUntil([] { return false; }, std::chrono::milliseconds(200));

    // Parents paint only the ground beneath the line.
    const QRect lineArea(line->mapTo(&window, QPoint(0, 0)), line->size());
    for (auto it = counter.painted.cbegin(); it != counter.painted.cend(); ++it)
        EXPECT_TRUE(lineArea.contains(it.value()))
            << "painted outside the copying line: " << it.key()->metaObject()->className() << " "
            << it.key()->objectName().toStdString();
}

} // namespace
