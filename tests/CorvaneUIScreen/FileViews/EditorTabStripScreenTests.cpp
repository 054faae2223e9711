// The editor's tab strip as the X server shows it: the front tab's bar, an unsaved tab's dot and the
// folder of a shared name.
#include "../../CorvaneUI/Files/FilesFixture.h"

#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/FileViews/EditorHeader.h"
#include "CorvaneUI/FileViews/EditorTab.h"
#include "CorvaneUI/Look/Appearance.h"
#include "CorvaneUI/SessionRows/InFrontHighlight.h"
#include "support/screen/Screenshots.h"

#include <QScrollArea>
#include <QTextCursor>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

int colouredIn(const QImage& image, const QRect& box, const QColor& colour, int tolerance) {
    int count = 0;
    for (int y = std::max(0, box.top()); y <= std::min(image.height() - 1, box.bottom()); ++y)
        for (int x = std::max(0, box.left()); x <= std::min(image.width() - 1, box.right()); ++x)
            if (sameColor(image.pixelColor(x, y), colour, tolerance)) ++count;
    return count;
}

QRect scaled(const QRect& box, qreal ratio) {
    return QRect(qRound(box.x() * ratio), qRound(box.y() * ratio), qRound(box.width() * ratio),
                 qRound(box.height() * ratio));
}

TEST(EditorTabStripScreen, FrontTabUnsavedDotAndASharedNamesFolder) {
    FilesFixture fixture;
    fixture.put("README.md");
    fixture.put("docs/readme.md");
    fixture.put("notes.txt");
    fixture.followHere();
    fixture.openHere("README.md");
    const auto notes = fixture.openHere("notes.txt");
    const auto docs = fixture.openHere("docs/readme.md");
    QTextCursor(notes.buffer()->textStorage()).insertText("edit ");

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    const TerminalTheme theme = TerminalTheme::corvaneLight();
    auto* header = new EditorHeader(*fixture.files, EditorHeader::Window{.theme = [theme] { return theme; }});
    layout->addWidget(header);
    layout->addStretch(1);
    paintWhite(window);
    window.resize(560, 60);
    window.show();
    header->rebuildNow();
    const QImage grab = grabWindow(&window);
    ASSERT_FALSE(grab.isNull());
    const QString kept = keepImages("EditorTabStrip", {{"strip", grab}});
    const qreal ratio = window.devicePixelRatioF();
    const auto inWindow = [&](const EditorTab* tab, const QRect& box) {
        return scaled(QRect(tab->mapTo(&window, box.topLeft()), box.size()), ratio);
    };

    // The front tab carries the accent's bar along its foot.
    const EditorTab* front = header->tab(docs.id);
    const QColor bar = [&] {
        const ThemeColor c = InFrontHighlight::barColor(theme.accent(), Appearance::isDark(front->palette()));
        return QColor(c.red, c.green, c.blue);
    }();
    const QRect foot = inWindow(front, QRect(0, front->height() - 4, front->width(), 4));
    EXPECT_GT(colouredIn(grab, foot, bar, 24), 10) << kept.toStdString();
    EXPECT_EQ(colouredIn(grab,
                         inWindow(header->tab(notes.id), QRect(QPoint(0, 0), header->tab(notes.id)->size())),
                         bar, 24),
              0)
        << kept.toStdString();

    // The unsaved background tab shows its dot where the close button would be.
    const EditorTab* unsaved = header->tab(notes.id);
    ASSERT_EQ(unsaved->shownSlot(), EditorTab::CloseSlot::dot);
    EXPECT_LT(darkest(grab, inWindow(unsaved, unsaved->parts().close)), 200) << kept.toStdString();
    // A clean background tab leaves that place empty.
    const EditorTab* clean = header->tab(fixture.files->tabs().first().id);
    EXPECT_GT(darkest(grab, inWindow(clean, clean->parts().close)), 200) << kept.toStdString();

    // The shared names show their folders: "./" at the top, "docs/" below.
    EXPECT_EQ(front->look().note, "docs/");
    EXPECT_EQ(clean->look().note, "./");
    ASSERT_TRUE(front->parts().note);
    EXPECT_LT(darkest(grab, inWindow(front, *front->parts().note)), 200) << kept.toStdString();
    EXPECT_TRUE(window.rect().contains(front->mapTo(&window, front->rect().bottomRight())));
}

// Seven tabs in a strip too narrow for them: each tab opened last is drawn whole inside the strip, the first
// ones scrolled away, and selecting the first again brings it back.
TEST(EditorTabStripScreen, ATabOpenedIntoAFullStripIsDrawnInside) {
    FilesFixture fixture;
    for (int i = 1; i <= 7; ++i)
        fixture.put(QStringLiteral("chapter-%1-of-the-orchard-notes.md").arg(i));
    fixture.followHere();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    const TerminalTheme theme = TerminalTheme::corvaneLight();
    auto* header = new EditorHeader(*fixture.files, EditorHeader::Window{.theme = [theme] { return theme; }});
    layout->addWidget(header);
    layout->addStretch(1);
    paintWhite(window);
    window.resize(560, 60);
    window.show();
    QList<QUuid> ids;
    const auto inside = [&](const QUuid& id) {
        const EditorTab* shown = header->tab(id);
        if (!shown || !shown->isVisible()) return false;
        const QWidget* viewport = header->strip()->viewport();
        const QRect box(shown->mapTo(viewport, QPoint(0, 0)), shown->size());
        return viewport->rect().contains(box);
    };
    for (int i = 1; i <= 7; ++i) {
        ids.append(fixture.openHere(QStringLiteral("chapter-%1-of-the-orchard-notes.md").arg(i)).id);
        header->rebuildNow();
        EXPECT_TRUE(runUntil([&] { return inside(ids.last()); }, std::chrono::seconds(3)))
            << "tab " << i << " lies outside the strip";
    }
    EXPECT_FALSE(inside(ids.first())) << "seven tabs fit: the strip is not full";
    const QImage grab = grabWindow(&window);
    const QString kept = keepImages("EditorTabStripSeven", {{"strip", grab}});
    // The last tab's close button is drawn inside the window.
    const EditorTab* last = header->tab(ids.last());
    const QRect close(last->mapTo(&window, last->parts().close.topLeft()), last->parts().close.size());
    EXPECT_TRUE(window.rect().contains(close)) << kept.toStdString();
    EXPECT_LT(darkest(grab, scaled(close, window.devicePixelRatioF())), 200) << kept.toStdString();

    fixture.files->selectTab(ids.first(), false);
    header->rebuildNow();
    EXPECT_TRUE(runUntil([&] { return inside(ids.first()); }, std::chrono::seconds(3)));
}

} // namespace
} // namespace corvane::test
