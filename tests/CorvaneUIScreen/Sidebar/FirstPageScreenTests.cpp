// The session list's first frame, drawn from its first page while the whole list is still being read, as
// a real window system shows it: every line as wide as the list, and nothing on screen moving when the
// whole list takes the page's place.
#include "CorvaneUI/Sidebar/FirstPageSupport.h"

#include "CorvaneUI/Root/SidebarWiring.h"
#include "CorvaneUI/Sidebar/SessionListDelegate.h"
#include "CorvaneUI/Sidebar/SessionListView.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "support/screen/Screenshots.h"

#include <QListView>
#include <QScrollBar>

using namespace corvane;
using namespace corvane::test;

namespace {

class FirstPageScreenTest : public FirstPageTest {};

} // namespace

TEST_F(FirstPageScreenTest, TheFirstFrameIsTheLayoutTheWholeListKeeps) {
    // More lines than the list holds, on the page and in the whole list, with Earlier rows among them.
    sixtyFolders(35, 8.5, true);
    auto slow = std::make_unique<SlowWholeListStore>(store->database(), clock);
    SlowWholeListStore* slowList = slow.get();
    failing = std::move(slow);
    auto model = make();

    QWidget window;
    window.setFixedSize(320, 480);
    paintWhite(window);
    auto* view = new SessionListView(sidebarModel(*model),
                                     {.isCollapsed = [](const ProjectGroup&) { return false; }}, &window);
    view->setGeometry(window.rect());
    window.show();
    model->browser().start();
    QListView* list = view->list();
    ASSERT_TRUE(runUntil([&] { return model->list().drawsPage() && view->listModel().rowCount() > 0; }));
    settle();
    const int pageLines = view->listModel().rowCount();
    const QImage first = grabWindow(&window);
    ASSERT_FALSE(first.isNull()) << "the window was never exposed";
    ASSERT_TRUE(list->verticalScrollBar()->isVisible()) << "the page is longer than the list";
    const qreal ratio = window.devicePixelRatioF();
    const QRect viewport(list->viewport()->mapTo(&window, QPoint(0, 0)), list->viewport()->size());
    const QRect pixels(viewport.topLeft() * ratio, viewport.size() * ratio);

    // Every line of the first frame is as wide as the list: no horizontal scroll bar, and what a line
    // draws (its time at the right end) ends inside the list, short of its right inset.
    const QString keptFirst = keepImages("FirstPageFrame", {{"first", first}});
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << keptFirst.toStdString();
    int sessionLines = 0;
    for (int row = 0; row < pageLines; ++row) {
        const QRect line = list->visualRect(view->listModel().index(row));
        if (!line.intersects(list->viewport()->rect())) continue;
        EXPECT_LE(line.right(), list->viewport()->rect().right()) << "line " << row << " " << keptFirst.toStdString();
        if (view->listModel().item(row)->kind != SessionListItem::Kind::session) continue;
        ++sessionLines;
        // The part of the line in view.
        const QRect area = QRect(QPoint(viewport.left() * ratio, (viewport.top() + line.top()) * ratio),
                                 QSize(viewport.width() * ratio, line.height() * ratio))
                               .intersected(pixels);
        const QRect ink = drawnBox(first.copy(area), Qt::white, 40);
        ASSERT_FALSE(ink.isNull()) << "line " << row << " is not drawn " << keptFirst.toStdString();
        EXPECT_LE(ink.right(), (viewport.width() - SessionListDelegate::sideInset) * ratio + 1)
            << "line " << row << " runs past the list " << keptFirst.toStdString();
    }
    EXPECT_GT(sessionLines, 5);

    // The whole list takes the page's place below the lines already shown: not one of them moves or is
    // drawn anew otherwise.
    slowList->letThrough();
    ASSERT_TRUE(runUntil([&] { return !model->list().drawsPage() && view->listModel().rowCount() > pageLines; }));
    settle();
    const QImage whole = grabWindow(&window);
    const double changed = changedShare(first.copy(pixels), whole.copy(pixels), 40);
    EXPECT_EQ(changed, 0.0) << keepImages("FirstPageThenWhole", {{"first", first}, {"whole", whole}}).toStdString();
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    model->browser().stop();
}
