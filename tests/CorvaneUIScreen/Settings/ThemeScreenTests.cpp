// The Themes tab in a real window system, measured in grabs: the swatch's dots, each preview line in its
// colour, the report's symbols, a built-in theme's dimmed wells, and the tab's size and list column.
#include "CorvaneModel/Themes/ThemeChoice.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Settings/ContrastReport.h"
#include "CorvaneUI/Settings/SettingsTestSupport.h"
#include "CorvaneUI/Settings/SettingsView.h"
#include "CorvaneUI/Settings/ThemePreview.h"
#include "CorvaneUI/Settings/ThemeSettingsModel.h"
#include "CorvaneUI/Settings/ThemeSettingsView.h"
#include "CorvaneUI/Themes/ThemeModel.h"
#include "CorvaneUI/Themes/ThemeStoreFixture.h"
#include "support/screen/Screenshots.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QTest>

using namespace std::chrono_literals;

namespace corvane::test {
namespace {

// Opens the theme settings on a library made by the test, grabs the shown window and compares its
// pixels with the colours the theme holds. A test fills a ThemeLibrary and hands it to open(),
// which makes the ThemeModel the view works on. After that the steps repeat: change something,
// call drawn(), grab again. A grab taken without drawn() in between may still hold the old
// picture. Places are worked out in widget coordinates and turned into grab pixels by inGrab(),
// and the path from keepImages() goes into failure messages so the picture can be looked at.
QColor shown(const ThemeColor& c) {
    return QColor(c.red, c.green, c.blue);
}

// Sums the differences of the three channels, so the result runs from 0 to 765 and alpha plays no
// part. From (0x20, 0x20, 0x28) to (0x30, 0x70, 0x50) it is 16 + 80 + 40 = 136. The tolerances in
// the tests are on this scale: 6 is about 2 per channel.
int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// How many pixels of the box are within `tolerance` (summed over the channels) of `color`.
int pixelsNear(const QImage& grab, const QRect& box, const QColor& color, int tolerance = 45) {
    int near = 0;
    // Clipped first, because pixelColor() is only valid inside the image. A box wholly outside
    // leaves an empty rectangle, the loops don't run and the count is 0.
    const QRect inside = box.intersected(grab.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (distance(grab.pixelColor(x, y), color) <= tolerance) ++near;
    return near;
}

// A widget's rectangle, or a box in its coordinates, in the grab of its window.
QRect inGrab(const QWidget* widget, const QRectF& box) {
    // Widgets measure in logical units and the grab in device pixels, so both position and size
    // are scaled. toAlignedRect() then grows the box outwards to whole pixels: at a ratio of 1.5 a
    // 5 by 5 box at (10, 10) becomes 15 to 22.5 and ends as 8 by 8 at (15, 15).
    const qreal ratio = widget->devicePixelRatioF();
    const QPointF origin = widget->mapTo(widget->window(), QPoint(0, 0));
    return QRectF((box.topLeft() + origin) * ratio, box.size() * ratio).toAlignedRect();
}

// Dark, with every colour the preview, the swatch and the report use far from the others: the report
// reads green for the text, red for the hints and orange for the faint text.
TerminalTheme measuredTheme() {
    TerminalTheme theme = TerminalTheme::corvaneDark();
    theme.setId(ThemeID::custom());
    theme.setName(QStringLiteral("Measured"));
    theme.setBackground({0x20, 0x20, 0x28});
    theme.setForeground({0xE0, 0xE0, 0xE0});
    theme.setCursor(ThemeColor(0xFF, 0x80, 0x00));
    // The palette is edited as a copy and set back whole. Entries not assigned here keep the dark
    // theme's colours.
    QList<ThemeColor> ansi = theme.ansi();
    ansi[1] = {0xE0, 0x30, 0x30};
    ansi[2] = {0x30, 0xD0, 0x30};
    ansi[3] = {0xE0, 0xC0, 0x20};
    ansi[4] = {0x40, 0x70, 0xF0};
    ansi[7] = {0xB0, 0x30, 0xE0};
    ansi[8] = {0x90, 0x50, 0x50};
    theme.setAnsi(ansi);
    return theme;
}

// Owns what the views only refer to. A view is a local of the test body, so it is gone before
// TearDown() runs and before `themes` is destroyed, and `themes` in turn goes before the
// appearance and the store it was given.
class ThemeScreenTest : public ::testing::Test {
protected:
    void open(ThemeLibrary library) {
        // Set before the model is made, so that the model finds a reading from the start.
        appearance->reading = portal(1);
        themes = std::make_unique<ThemeModel>(fixture.store, std::move(library), fixture.clock, appearance);
    }
    // Moves the fixture's clock on by an hour so that work waiting on it comes due, then waits
    // until the store has finished as many calls as were made to it. This happens while the model
    // and the store still exist.
    void TearDown() override {
        fixture.clock->advance(1h);
        EXPECT_TRUE(runUntil([&] { return fixture.store->finished == fixture.store->calls.size(); }));
    }
    // Lets the window system draw what was changed.
    static void drawn() {
        // The condition is never true, so events are handled for the full 50 ms. The result is of
        // no interest and is dropped.
        runUntil([] { return false; }, 50ms);
    }

    ThemeStoreFixture fixture;
    std::shared_ptr<FakeAppearance> appearance = std::make_shared<FakeAppearance>();
    std::unique_ptr<ThemeModel> themes;
};

TEST_F(ThemeScreenTest, TheSwatchPreviewAndReportDrawTheThemesColours) {
    const TerminalTheme measured = measuredTheme();
    TerminalTheme plain = measured;
    // Needs an id of its own, as rows and the selection are found by id. The colours stay those of
    // `measured` apart from the cursor, so the second pass of the preview loop differs in the
    // block alone.
    plain.setId(ThemeID::custom());
    plain.setName(QStringLiteral("No cursor"));
    plain.setCursor(std::nullopt);
    ThemeLibrary library;
    library.custom = {measured, plain};
    library.appChoice = ThemeChoice::fixed(measured.id());
    open(library);
    ThemeSettingsView view(*themes);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Everything measured up to the preview loop belongs to this theme, so the test stops here if
    // the app's choice did not become the selection.
    ASSERT_EQ(view.model().selection(), measured.id());
    drawn();
    QImage grab = grabWindow(&view);
    const QString kept = keepImages("ThemeColours", {{"measured", grab}});

    // The swatch is the box of the theme's background in its row; its dots sit on its middle line.
    QListView* list = view.list();
    // visualRect() answers in the viewport's coordinates, not the list's, so the viewport is the
    // widget to map from.
    const QRect row =
        inGrab(list->viewport(),
               list->visualRect(view.listModel()->index(view.listModel()->rowOf(measured.id().rawValue))));
    QRect swatch;
    // Grows a box around every pixel within 6 of the background. A stray match elsewhere in the
    // row would stretch the box, which the two size checks below would then report.
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x <= row.right(); ++x)
            if (distance(grab.pixelColor(x, y), shown(measured.background())) <= 6)
                swatch = swatch.united(QRect(x, y, 1, 1));
    ASSERT_FALSE(swatch.isEmpty()) << kept.toStdString();
    EXPECT_NEAR(swatch.width(), ThemeRowDelegate::swatchSize.width(), 3) << kept.toStdString();
    EXPECT_NEAR(swatch.height(), ThemeRowDelegate::swatchSize.height(), 3) << kept.toStdString();
    const QPointF middle = QRectF(swatch).center();
    for (int i = 0; i < 4; ++i) {
        const int entry = ThemeSettingsModel::swatchEntries[i];
        // The dots lie 5.5 apart and evenly about the middle: for i = 0 to 3 the offsets are
        // -8.25, -2.75, 2.75 and 8.25.
        const QPoint dot((middle + QPointF((i - 1.5) * 5.5, 0)).toPoint());
        EXPECT_LE(distance(colorAt(grab, dot), shown(measured.ansi()[entry])), 30)
            << "dot " << i << " (palette " << entry << ") " << kept.toStdString();
    }

    // Each run of text in its colour, the block in the cursor colour, or the text colour without one.
    for (const TerminalTheme& theme : {measured, plain}) {
        SCOPED_TRACE(theme.name().toStdString());
        view.model().setSelection(theme.id());
        drawn();
        grab = grabWindow(&view);
        const QString shot = keepImages("ThemePreview", {{theme.name(), grab}});
        const QList<ThemePreview::Piece> pieces = view.preview()->pieces();
        ASSERT_EQ(pieces.size(), 10);
        // In the order of pieces(), which the loop below matches by index. The last entry is the
        // block: FF8000 for the theme with a cursor, and the text colour E0E0E0 for the one
        // without.
        const QList<ThemeColor> expected{
            theme.foreground(),       theme.ansi()[8],
            theme.dimmedForeground(), theme.ansi()[2],
            theme.ansi()[1],          theme.ansi()[3],
            theme.ansi()[4],          theme.ansi()[8],
            theme.foreground(),       theme.cursor().value_or(theme.foreground())};
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].color, expected[i]) << i;
            const QRect box = inGrab(view.preview(), pieces[i].box);
            // A piece without text is a filled block, so its centre must have the colour almost
            // exactly. Letters are thin and smoothed at their edges, and the centre of their box
            // may miss them, so three near pixels anywhere in the box are enough.
            if (pieces[i].text.isEmpty())
                EXPECT_LE(distance(colorAt(grab, box.center()), shown(expected[i])), 6) << shot.toStdString();
            else
                EXPECT_GE(pixelsNear(grab, box, shown(expected[i])), 3)
                    << pieces[i].text.toStdString() << " " << shot.toStdString();
        }
    }

    // The report's symbols: green, red and orange, each at the left of its reading's lower line.
    view.model().setSelection(measured.id());
    drawn();
    grab = grabWindow(&view);
    const QList<ContrastReading>& readings = view.contrastReport()->readings();
    ASSERT_EQ(readings.size(), 3);
    const QList<NamedColor> colours{NamedColor::green(), NamedColor::red(), NamedColor::orange()};
    // findChildren() gives the order of the child list, not of the layout. Sorting by x puts the
    // views from left to right, to pair them with the readings by index.
    QList<QWidget*> readingViews = view.contrastReport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    std::sort(readingViews.begin(), readingViews.end(),
              [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    ASSERT_EQ(readingViews.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(readings[i].label.toStdString());
        EXPECT_EQ(readings[i].color(), colours[i]);
        const QWidget* reading = readingViews[i];
        // A square of half the reading's height, at the left of its lower half: for a height of 40
        // it starts at (0, 20) and is 20 by 20.
        const QRect symbol = inGrab(
            reading, QRectF(0, reading->height() / 2.0, reading->height() / 2.0, reading->height() / 2.0));
        const QColor colour = colours[i].resolved(reading->palette());
        EXPECT_GE(pixelsNear(grab, symbol, colour, 30), 4)
            << keepImages("ThemeReport", {{"report", grab}}).toStdString();
        // The other two colours may show in one pixel at most, so a symbol of mixed or wrong
        // colour fails even if enough of the right one is found.
        for (int other = 0; other < 3; ++other) {
            if (other == i) continue;
            EXPECT_LT(pixelsNear(grab, symbol, colours[other].resolved(reading->palette()), 30), 2);
        }
    }

    // A text colour picked as the background's turns the Text reading's green symbol red.
    Q_EMIT view.textWell()->picked(shown(measured.background()));
    drawn();
    grab = grabWindow(&view);
    ASSERT_EQ(view.contrastReport()->readings()[0].color(), NamedColor::red());
    // The widgets found before the pick are used again, so this relies on the report updating its
    // readings in place and not making new ones.
    const QWidget* text = readingViews[0];
    const QRect textSymbol =
        inGrab(text, QRectF(0, text->height() / 2.0, text->height() / 2.0, text->height() / 2.0));
    EXPECT_GE(pixelsNear(grab, textSymbol, NamedColor::red().resolved(text->palette()), 30), 4)
        << keepImages("ThemeReportRed", {{"report", grab}}).toStdString();
    EXPECT_LT(pixelsNear(grab, textSymbol, NamedColor::green().resolved(text->palette()), 30), 2);
}

// Compares two grabs of the same state, one reached by partial repaints and one after every widget
// was asked to repaint. Where a step failed to repaint something it had changed, the first grab
// still holds an older colour and the two differ.
TEST_F(ThemeScreenTest, ColoursDraggedInTheDialogPaintWhatTheWholeTabPaintedAfreshShows) {
    const TerminalTheme measured = measuredTheme();
    ThemeLibrary library;
    library.custom = {measured};
    library.appChoice = ThemeChoice::fixed(measured.id());
    open(library);
    ThemeSettingsView view(*themes);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    drawn();

    // A drag through the dialog: each step repaints only what it changed.
    const QColor last(0x30, 0x70, 0x50);
    // Black, near white and dark red lie far from one another and from the last colour, so a
    // leftover of an earlier step stands out.
    for (const QColor& step :
         {QColor(0x00, 0x00, 0x00), QColor(0xF0, 0xF0, 0xF0), QColor(0x80, 0x20, 0x20), last}) {
        Q_EMIT view.backgroundWell()->picked(step);
        // Each step must be painted before the next pick. Without this the updates would be merged
        // into a single paint, and nothing stale could be left to find.
        drawn();
    }
    Q_EMIT view.textWell()->picked(QColor(0x40, 0x90, 0x60));
    drawn();
    const QImage stepped = grabWindow(&view);
    view.update();
    // The search is recursive, so widgets inside the list and the scroll area are asked as well.
    for (QWidget* child : view.findChildren<QWidget*>())
        child->update();
    drawn();
    const QImage whole = grabWindow(&view);
    const QString kept = keepImages("ThemeDragged", {{"stepped", stepped}, {"whole", whole}});
    // The same boxes are cut out of both images below, which only compares like with like if the
    // sizes agree.
    ASSERT_EQ(stepped.size(), whole.size());

    QListView* list = view.list();
    const QRect row =
        inGrab(list->viewport(),
               list->visualRect(view.listModel()->index(view.listModel()->rowOf(measured.id().rawValue))));
    const QRect preview = inGrab(view.preview(), view.preview()->rect());
    // Compared part by part, exactly and without tolerance, so that a failure names the part that
    // was left stale.
    const QList<std::pair<const char*, QRect>> parts{
        {"row", row},
        {"preview", preview},
        {"report", inGrab(view.contrastReport(), view.contrastReport()->rect())},
        {"background well", inGrab(view.backgroundWell(), view.backgroundWell()->rect())},
        {"text well", inGrab(view.textWell(), view.textWell()->rect())},
    };
    for (const auto& [name, box] : parts)
        EXPECT_EQ(stepped.copy(box), whole.copy(box)) << name << " " << kept.toStdString();

    // The preview's frame: the pane outside its rounded corner, the separator along its edge, the last
    // colour inside.
    const QColor separator = view.preview()->palette().color(QPalette::Mid);
    // The corner pixel only has to differ from the separator, as the rounded frame leaves it out.
    // The points after it are the middle of the left and top edges, which lie on the line, and two
    // points 3 pixels in, which lie past it.
    EXPECT_GT(distance(colorAt(whole, preview.topLeft()), separator), 0) << kept.toStdString();
    EXPECT_LE(distance(colorAt(whole, {preview.left(), preview.center().y()}), separator), 6)
        << kept.toStdString();
    EXPECT_LE(distance(colorAt(whole, {preview.center().x(), preview.top()}), separator), 6)
        << kept.toStdString();
    EXPECT_LE(distance(colorAt(whole, {preview.left() + 3, preview.center().y()}), last), 6)
        << kept.toStdString();
    EXPECT_LE(distance(colorAt(whole, preview.bottomRight() - QPoint(3, 3)), last), 6) << kept.toStdString();
    EXPECT_GE(pixelsNear(whole, row, last, 6), 300) << kept.toStdString();
}

// Takes one of the user's own themes first, as proof that an enabled well shows its full colour,
// and then selects a built-in theme in the same view.
TEST_F(ThemeScreenTest, ABuiltInThemesWellsAreDimmedAndItsCaptionShown) {
    const TerminalTheme measured = measuredTheme();
    ThemeLibrary library;
    library.custom = {measured};
    library.appChoice = ThemeChoice::fixed(measured.id());
    open(library);
    ThemeSettingsView view(*themes);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    drawn();
    const QImage own = grabWindow(&view);
    const QColor fullBackground =
        colorAt(own, inGrab(view.backgroundWell(), view.backgroundWell()->rect()).center());
    EXPECT_LE(distance(fullBackground, shown(measured.background())), 6);

    const TerminalTheme builtIn = TerminalTheme::corvaneLight();
    view.model().setSelection(builtIn.id());
    drawn();
    const QImage grab = grabWindow(&view);
    const QString kept = keepImages("ThemeBuiltIn", {{"own", own}, {"built-in", grab}});
    ASSERT_TRUE(view.builtInCaption()->isVisible());
    const QRect caption = inGrab(view.builtInCaption(), view.builtInCaption()->rect());
    // The caption's top left corner is taken to be free of letters and stands for the pane.
    // Anything further than 24 from it counts as drawn text.
    const QColor paneColour = colorAt(grab, caption.topLeft());
    EXPECT_FALSE(drawnBox(grab.copy(caption), paneColour, 24).isEmpty()) << kept.toStdString();

    // A disabled well shows its colour at half strength over the pane.
    const QList<std::pair<ColorWell*, ThemeColor>> wells{
        {view.backgroundWell(), builtIn.background()},
        {view.textWell(), builtIn.foreground()},
        {view.paletteWells()[1], builtIn.ansi()[1]},
        {view.paletteWells()[12], builtIn.ansi()[12]},
    };
    // A QListView is not a QScrollArea, so this finds the area that holds the wells and not the
    // theme list.
    auto* scroll = view.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    for (const auto& [well, colour] : wells) {
        // A well scrolled out of sight is not in the grab, so each is brought into view first. The
        // box is worked out after that, since scrolling moves it.
        scroll->ensureWidgetVisible(well);
        drawn();
        const QImage seenGrab = grabWindow(&view);
        const QString seenKept = keepImages("ThemeBuiltInWell", {{"built-in", seenGrab}});
        const QRect box = inGrab(well, well->rect());
        const QColor seen = colorAt(seenGrab, box.center());
        const QColor ground = colorAt(seenGrab, box.topLeft() - QPoint(3, 0));
        // The mean of the colour and the pane beside the well, per channel: 255 over 240 gives
        // 247. The tolerance of 12 leaves room for rounding in the blend.
        const QColor half((shown(colour).red() + ground.red()) / 2,
                          (shown(colour).green() + ground.green()) / 2,
                          (shown(colour).blue() + ground.blue()) / 2);
        EXPECT_LE(distance(seen, half), 12) << colour.hex().toStdString() << " " << seenKept.toStdString();
    }
}

// Starts the settings window without a theme model, measures the waiting page, then hands the
// model over and measures the real tab in the same window.
TEST_F(ThemeScreenTest, TheTabIsItsSizeWithItsListColumnAndWaitsForTheThemes) {
    settings::SettingsWorld world;
    SettingsView::Models models{
        .settings = &world.makeSettings(), .planUsage = &world.makePlanUsage(), .home = world.home.path()};
    SettingsView settings(models);
    settings.showTab(SettingsTab::themes);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    QWidget* page = settings.page(SettingsTab::themes);
    ASSERT_NE(page, nullptr);
    drawn();
    QImage grab = grabWindow(&settings);
    const QRect waiting = inGrab(page, page->rect());
    EXPECT_EQ(waiting.size(), ThemeSettingsView::tabSize);
    // Inside the page's edges, which the window may frame.
    const QImage part = grab.copy(waiting.adjusted(4, 4, -4, -4));
    // The page's colour is read near the corner of the part, and the box around whatever differs
    // from it is the waiting text. The edges were cut equally on all sides, so the middle of the
    // part is still the middle of the page.
    const QRect words = drawnBox(part, colorAt(part, {2, 2}), 24);
    const QString kept = keepImages("ThemeTabWaiting", {{"waiting", grab}});
    ASSERT_FALSE(words.isEmpty()) << kept.toStdString();
    EXPECT_NEAR(words.center().x(), part.width() / 2, 4) << kept.toStdString();
    EXPECT_NEAR(words.center().y(), part.height() / 2, 4) << kept.toStdString();

    // The theme model arrives while the window is open.
    open({});
    models.themes = themes.get();
    // The whole set of models is passed again with the themes added; the tab may appear a little
    // later, hence the wait for it to be visible.
    settings.setModels(models);
    ThemeSettingsView* tab = settings.themes();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(runUntil([&] { return tab->isVisible(); }));
    // Sets the window's grey and the list's white far apart, 47 per channel or 141 in all, so the
    // list's edges can be found whatever the desktop's own palette is.
    tab->setPalette([&] {
        QPalette marked = tab->palette();
        marked.setColor(QPalette::Window, QColor(0xD0, 0xD0, 0xD0));
        marked.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xFF));
        return marked;
    }());
    drawn();
    grab = grabWindow(&settings);
    const QString shot = keepImages("ThemeTab", {{"tab", grab}});
    const QRect box = inGrab(tab, tab->rect());
    EXPECT_EQ(box.size(), ThemeSettingsView::tabSize);
    // Along a line through the list: the window's grey, the list's white from 20 for 200, then grey again.
    const int y = box.top() + 40;
    // Offsets from the tab's left edge. They stay -1 if no white is found, which fails the check
    // for 20. Only the first and last white pixel count, so anything drawn between them does no
    // harm: 20 and 219 give 219 - 20 + 1 = 200. White beyond 300 is not looked at.
    int first = -1, last = -1;
    for (int x = box.left(); x < box.left() + 300; ++x)
        if (distance(grab.pixelColor(x, y), Qt::white) <= 6) {
            if (first < 0) first = x - box.left();
            last = x - box.left();
        }
    EXPECT_NEAR(first, 20, 2) << shot.toStdString();
    EXPECT_NEAR(last - first + 1, ThemeSettingsView::listWidth, 3) << shot.toStdString();
    EXPECT_LE(distance(grab.pixelColor(box.left() + 10, y), QColor(0xD0, 0xD0, 0xD0)), 6)
        << shot.toStdString();
}

} // namespace
} // namespace corvane::test
