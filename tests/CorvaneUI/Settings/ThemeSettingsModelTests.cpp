// The Themes tab's model over the real theme model and a real store in a temporary folder.
#include "../Themes/ThemeStoreFixture.h"

#include "CorvaneModel/Themes/ThemeChoice.h"
#include "CorvaneUI/Settings/SettingsView.h"
#include "CorvaneUI/Settings/ThemeSettingsModel.h"
#include "CorvaneUI/Settings/ThemePreview.h"
#include "CorvaneUI/Settings/ThemeSettingsView.h"
#include "SettingsTestSupport.h"
#include "CorvaneUI/Themes/ThemeModel.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QRadioButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace std::chrono_literals;

namespace corvane::test {
namespace {

// Each test calls `open()` before it touches `themes` or `model`, because both pointers are null
// until then. Delayed saves are driven by advancing `fixture.clock`, so a test that looks for a
// write first moves the clock and then waits for the store to catch up.
class ThemeSettingsModelTest : public ::testing::Test {
protected:
    // Portal answers: 1 dark, 2 light.
    void open(ThemeLibrary library = {}, uint scheme = 2) {
        // A test may open more than once, as the loops over cases do. That replaces the appearance
        // and both models but keeps the store and its clock, so pointers and views made over the
        // earlier models must not be used afterwards. The library is handed to the model and not
        // written to the store here.
        appearance = std::make_shared<FakeAppearance>();
        appearance->reading = portal(scheme);
        themes = std::make_unique<ThemeModel>(fixture.store, std::move(library), fixture.clock, appearance);
        model = std::make_unique<ThemeSettingsModel>(*themes);
    }
    QStringList customNames() const {
        QStringList names;
        for (const auto& theme : themes->library().custom) names.append(theme.name());
        return names;
    }
    ThemeLibrary stored() {
        // The qualified name switches off virtual dispatch, so the read goes straight to the
        // SQLite store and runs no override of the fixture's store type.
        auto reading = fixture.store->SQLiteSessionStore::themeLibrary();
        return runTask(std::move(reading));
    }
    static TerminalTheme own(const QString& name, ThemeColor background) {
        // Everything except id, name and background comes from the dark preset, including the text
        // colour, even when a test passes a light background.
        TerminalTheme theme = TerminalTheme::corvaneDark();
        theme.setId(ThemeID::custom());
        theme.setName(name);
        theme.setBackground(background);
        return theme;
    }

    // Lets every delayed write run to its end, so none is left suspended when the store goes.
    void TearDown() override {
        // The clock has to move first. A save still waiting for its delay has not been noted as a
        // call yet, so the counts could match before it had even started.
        fixture.clock->advance(1h);
        EXPECT_TRUE(runUntil([&] { return fixture.store->finished == fixture.store->calls.size(); }));
    }

    // Members are destroyed from the last to the first: the settings model goes before the theme
    // model it was built on, and both go before the store and the clock.
    ThemeStoreFixture fixture;
    std::shared_ptr<FakeAppearance> appearance;
    std::unique_ptr<ThemeModel> themes;
    std::unique_ptr<ThemeSettingsModel> model;
};

// Before anything is picked the selection falls on the first preset. Each new theme or copy then
// becomes the selection itself, which the later steps have to allow for.
TEST_F(ThemeSettingsModelTest, NewAndDuplicateNameTheirThemesAndSelectThem) {
    open();
    EXPECT_TRUE(themes->library().custom.isEmpty());
    ASSERT_TRUE(model->selected());
    EXPECT_EQ(model->selected()->id(), TerminalTheme::presets().front().id());

    model->makeNew();
    ASSERT_TRUE(model->selected());
    EXPECT_EQ(model->selected()->name(), "My Theme");
    EXPECT_FALSE(model->selected()->isBuiltIn());
    EXPECT_EQ(model->selection(), model->selected()->id());
    model->makeNew();
    model->makeNew();
    // A name already taken gets " Copy", and if that is taken too, a number starting at 2. Three
    // new themes therefore end as "My Theme", "My Theme Copy" and "My Theme Copy 2".
    EXPECT_EQ(customNames(), (QStringList{"My Theme", "My Theme Copy", "My Theme Copy 2"}));

    model->setSelection(TerminalTheme::corvaneLight().id());
    model->duplicateSelected();
    EXPECT_EQ(model->selected()->name(), TerminalTheme::corvaneLight().name() + " Copy");
    EXPECT_TRUE(model->selected()->paintsTheSameAs(TerminalTheme::corvaneLight()));
    // The first duplicate moved the selection to the copy. Without going back to the preset, this
    // second call would duplicate the copy.
    model->setSelection(TerminalTheme::corvaneLight().id());
    model->duplicateSelected();
    EXPECT_EQ(model->selected()->name(), TerminalTheme::corvaneLight().name() + " Copy 2");
}

TEST_F(ThemeSettingsModelTest, DeleteTakesOnlyOwnThemesAndSelectsTheFirstBuiltIn) {
    const TerminalTheme mine = own("Mine", {0x10, 0x20, 0x30});
    ThemeLibrary library;
    library.custom = {mine};
    library.appChoice = ThemeChoice::fixed(mine.id());
    open(library);

    // With a preset selected, deleting does nothing, so the one own theme is still there.
    model->setSelection(TerminalTheme::corvaneLight().id());
    model->deleteSelected();
    EXPECT_EQ(themes->library().custom.size(), 1);

    model->setSelection(mine.id());
    model->deleteSelected();
    EXPECT_TRUE(themes->library().custom.isEmpty());
    EXPECT_EQ(model->selection(), TerminalTheme::presets().front().id());
    // The choice keeps naming the deleted theme and resolves to the default for the appearance.
    EXPECT_EQ(themes->library().appChoice, ThemeChoice::fixed(mine.id()));
    // `open()` reported a light appearance, so the unresolved choice gives the light preset.
    // Changing the appearance to dark gives the dark preset without the choice being written
    // again.
    EXPECT_EQ(themes->appTheme().id(), TerminalTheme::corvaneLight().id());
    appearance->set(portal(1));
    EXPECT_EQ(themes->appTheme().id(), TerminalTheme::corvaneDark().id());
}

TEST_F(ThemeSettingsModelTest, DefaultThemeBindingsReadAndWriteTheChoice) {
    const TerminalTheme light = own("Paper", {0xF0, 0xF0, 0xE0});
    const TerminalTheme dark = own("Ink", {0x10, 0x10, 0x20});
    struct Case {
        TerminalTheme fixed;
        ThemeChoice following;
    };
    // When following starts, the fixed theme takes the slot of its own appearance and the other
    // slot gets the Corvane preset. "Paper" becomes the light theme beside Corvane's dark one, and
    // "Ink" the dark theme beside Corvane's light one.
    const Case cases[] = {
        {light, ThemeChoice::matchSystem(TerminalTheme::corvaneDark().id(), light.id())},
        {dark, ThemeChoice::matchSystem(dark.id(), TerminalTheme::corvaneLight().id())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixed.name().toStdString());
        ThemeLibrary library;
        library.custom = {light, dark};
        library.appChoice = ThemeChoice::fixed(c.fixed.id());
        // Under the appearance the theme suits, so that switching keeps it on screen.
        const bool isDark = c.fixed.id() == dark.id();
        open(library, isDark ? 1 : 2);

        EXPECT_FALSE(model->followsSystem());
        EXPECT_EQ(model->fixedChoice(), c.fixed.id());
        // A fixed choice names no theme per appearance, so both of these report the Corvane
        // presets.
        EXPECT_EQ(model->systemDark(), TerminalTheme::corvaneDark().id());
        EXPECT_EQ(model->systemLight(), TerminalTheme::corvaneLight().id());
        // Writes to the appearance pickers are ignored while one theme is fixed.
        model->setSystemDark(light.id());
        // The ids are crossed on purpose, light for dark and dark for light, so a write that got
        // through would be plain to see.
        model->setSystemLight(dark.id());
        EXPECT_EQ(themes->library().appChoice, ThemeChoice::fixed(c.fixed.id()));

        model->setFollowsSystem(true);
        EXPECT_TRUE(model->followsSystem());
        EXPECT_EQ(themes->library().appChoice, c.following);
        // Switching to following must not change what is on screen: the same theme is still the
        // one the app uses.
        EXPECT_EQ(themes->appTheme().id(), c.fixed.id());
        EXPECT_EQ(model->fixedChoice(), themes->appTheme().id());

        // One of these two writes replaces the preset that filled the free slot; the other repeats
        // the theme already there. Both cases therefore reach the same pair.
        model->setSystemDark(dark.id());
        model->setSystemLight(light.id());
        EXPECT_EQ(themes->library().appChoice, ThemeChoice::matchSystem(dark.id(), light.id()));

        model->setFollowsSystem(false);
        // Switching back fixes the theme of the current appearance: "Ink" when the portal reported
        // dark, "Paper" when it reported light.
        EXPECT_EQ(themes->library().appChoice, ThemeChoice::fixed(isDark ? dark.id() : light.id()));
        model->setFixedChoice(dark.id());
        EXPECT_EQ(themes->library().appChoice, ThemeChoice::fixed(dark.id()));
    }
}

TEST_F(ThemeSettingsModelTest, EditsReachTheThemeShownAndDropWhatCannotApply) {
    // Cursor and selection colours are cleared, so what the wells show for them has to be worked
    // out from the rest of the theme.
    TerminalTheme plain = own("Plain", {0x10, 0x20, 0x30});
    plain.setCursor(std::nullopt);
    plain.setSelectionBackground(std::nullopt);
    ThemeLibrary library;
    library.custom = {plain};
    open(library);
    const ThemeLibrary before = themes->library();
    model->setSelection(TerminalTheme::corvaneDark().id());
    model->edit(ThemeEdit::colored(ThemeEdit::Field::background, QColor(0x10, 0x20, 0x30)));
    model->edit(ThemeEdit::named("Mine"));
    // Edits to a preset are dropped whole, the name as well as the colour, and no own theme is
    // made in its place.
    EXPECT_EQ(themes->library(), before);

    model->setSelection(plain.id());
    const ThemeID id = plain.id();
    const ThemeLibrary made = themes->library();
    // A default `QColor` is invalid, and 16 is one past the last palette index, 15. Both edits
    // must leave the library exactly as it was.
    model->edit(ThemeEdit::colored(ThemeEdit::Field::background, QColor()));
    model->edit(ThemeEdit::paletteEntry(16, QColor(0x10, 0x20, 0x30)));
    EXPECT_EQ(themes->library(), made);

    // The cursor well follows the text colour until a cursor colour is picked.
    auto theme = [&] { return *themes->library().theme(id); };
    // `theme()` looks the theme up in the library on each call, so the checks below see the state
    // after the latest edit.
    ASSERT_FALSE(theme().cursor());
    model->edit(ThemeEdit::colored(ThemeEdit::Field::foreground, QColor(0x11, 0x22, 0x33)));
    EXPECT_EQ(ThemeSettingsModel::cursorShown(theme()), ThemeColor(0x11, 0x22, 0x33));
    EXPECT_EQ(ThemeSettingsModel::selectionShown(theme()), theme().selection());
    model->edit(ThemeEdit::colored(ThemeEdit::Field::cursor, QColor(0xAA, 0, 0)));
    model->edit(ThemeEdit::colored(ThemeEdit::Field::foreground, QColor(0x44, 0x55, 0x66)));
    // The text colour has moved on to 44 55 66, but the cursor stays at AA 00 00 because a colour
    // of its own now takes precedence over the fallback.
    EXPECT_EQ(ThemeSettingsModel::cursorShown(theme()), ThemeColor(0xAA, 0, 0));
    model->edit(ThemeEdit::colored(ThemeEdit::Field::selectionBackground, QColor(0, 0xBB, 0)));
    EXPECT_EQ(ThemeSettingsModel::selectionShown(theme()), ThemeColor(0, 0xBB, 0));

    model->edit(ThemeEdit::paletteEntry(9, QColor(1, 2, 3)));
    // A palette edit replaces the entry in place, so the number of entries does not change.
    EXPECT_EQ(theme().ansi().size(), TerminalTheme::ansiCount);
    EXPECT_EQ(theme().ansi()[9], ThemeColor(1, 2, 3));

    // An empty name is accepted and saved as it is. Someone retyping a name passes through this
    // state, and the editor test below does the same through the field.
    model->edit(ThemeEdit::named(QString()));
    EXPECT_EQ(theme().name(), QString());
    fixture.clock->advance(1s);
    ASSERT_TRUE(runUntil([&] {
        const auto kept = stored().theme(id);
        return kept && kept->name().isEmpty() && kept->ansi()[9] == ThemeColor(1, 2, 3);
    }));
}

TEST_F(ThemeSettingsModelTest, ABurstOfColourChangesReachesTheStoreOnceAfterTheLast) {
    open();
    model->makeNew();
    const ThemeID id = *model->selection();
    // The save of the new theme is let through first, so that the calls counted from `earlier` on
    // belong to the burst alone. The number given to `settle` counts from the start of the test: 1
    // here, 2 after the burst.
    fixture.clock->advance(1s);
    ASSERT_TRUE(fixture.settle(1));
    const qsizetype earlier = fixture.store->calls.size();
    auto calls = [&] { return fixture.store->calls.mid(earlier); };

    for (int i = 0; i < 50; ++i) {
        model->edit(ThemeEdit::colored(ThemeEdit::Field::background, QColor(i, 0x20, 0x30)));
        fixture.clock->advance(10ms);
    }
    // The last edit is already 10 ms old when the loop ends, so this stops 10 ms short of the
    // delay and the next 20 ms pass it by 10. The first edit is by then older than the delay by
    // 480 ms, so a delay that did not restart with each edit would have written already.
    fixture.clock->advance(ThemeModel::saveDelay - 20ms);
    EXPECT_TRUE(calls().isEmpty()) << calls().join(", ").toStdString();
    fixture.clock->advance(20ms);
    ASSERT_TRUE(fixture.settle(2)) << calls().join(", ").toStdString();
    EXPECT_EQ(calls(), QStringList{"saveTheme My Theme"});
    // The loop ends at 49, so the single write carries the last colour and none of those before
    // it.
    EXPECT_EQ(stored().theme(id)->background(), ThemeColor(49, 0x20, 0x30));

    // Deleted right after an edit: the delayed save must not bring it back.
    model->edit(ThemeEdit::colored(ThemeEdit::Field::background, QColor(1, 1, 1)));
    model->deleteSelected();
    fixture.clock->advance(1s);
    ASSERT_TRUE(runUntil([&] { return !stored().theme(id); }));
    // The theme is already gone from the store here. Another second gives a late save the chance
    // to show itself before the final look.
    fixture.clock->advance(1s);
    EXPECT_FALSE(stored().theme(id));
}

TEST_F(ThemeSettingsModelTest, ComingIntoViewSelectsTheThemeTheAppUsesNow) {
    const TerminalTheme mine = own("Mine", {0x10, 0x20, 0x30});
    // With 1 the portal reports dark and the own theme in the dark slot is selected; with 2 it
    // reports light and the light preset is.
    for (const uint scheme : {1u, 2u}) {
        SCOPED_TRACE(scheme);
        ThemeLibrary library;
        library.custom = {mine};
        library.appChoice = ThemeChoice::matchSystem(mine.id(), TerminalTheme::corvaneLight().id());
        open(library, scheme);
        model->cameIntoView();
        EXPECT_EQ(model->selection(), scheme == 1 ? mine.id() : TerminalTheme::corvaneLight().id());
        // A selection already made is kept.
        appearance->set(portal(scheme == 1 ? 2 : 1));
        // The theme in use has just changed with the appearance, so selecting it again here would
        // move the selection.
        model->cameIntoView();
        EXPECT_EQ(model->selection(), scheme == 1 ? mine.id() : TerminalTheme::corvaneLight().id());
    }
}

} // namespace
} // namespace corvane::test

namespace corvane::test {
namespace {

// Headings are rows of the model too, so they appear in the result and count towards row numbers.
QStringList listed(const ThemeListModel& list) {
    QStringList rows;
    for (int i = 0; i < list.rowCount(); ++i) rows.append(list.index(i).data().toString());
    return rows;
}

TEST_F(ThemeSettingsModelTest, TheListFollowsTheLibraryAndKeepsItsSelection) {
    open();
    ThemeSettingsView view(*themes);
    ThemeListModel& list = *view.listModel();
    // Row 0 is the heading and the presets start at row 1. The heading must not be selectable, as
    // it stands for no theme.
    QStringList builtIn{"Built In"};
    for (const auto& preset : TerminalTheme::presets()) builtIn.append(preset.name());
    EXPECT_EQ(listed(list), builtIn);
    EXPECT_FALSE(list.flags(list.index(0)) & Qt::ItemIsSelectable);
    EXPECT_TRUE(list.flags(list.index(1)) & Qt::ItemIsSelectable);

    view.newButton()->click();
    // The second heading comes with the first own theme; the list above did not have it.
    EXPECT_EQ(listed(list), builtIn + QStringList({"My Themes", "My Theme"}));
    // Past the next check only the row number of this index is used, since Qt does not keep a
    // plain `QModelIndex` valid while the model changes.
    const QModelIndex mine = view.list()->currentIndex();
    EXPECT_EQ(mine.data().toString(), "My Theme");
    EXPECT_TRUE(view.deleteButton()->isEnabled());

    // Renaming keeps the row and its selection; a second theme arrives after it.
    view.model().edit(ThemeEdit::named(QStringLiteral("<b>Renamed</b>")));
    EXPECT_EQ(view.list()->currentIndex().row(), mine.row());
    EXPECT_EQ(view.list()->currentIndex().data().toString(), "<b>Renamed</b>");
    view.model().edit(ThemeEdit::colored(ThemeEdit::Field::background, QColor(0x12, 0x34, 0x56)));
    EXPECT_EQ(view.list()->currentIndex().row(), mine.row());
    EXPECT_EQ(list.theme(mine.row())->background(), ThemeColor(0x12, 0x34, 0x56)) << "the row draws the new colour";
    view.duplicateButton()->click();
    EXPECT_EQ(listed(list).mid(builtIn.size()),
              (QStringList{"My Themes", "<b>Renamed</b>", "<b>Renamed</b> Copy"}));

    // The copy just made is selected, so it goes first. Deleting moves the selection to the first
    // preset, which cannot be deleted, so the renamed theme has to be selected before the second
    // click.
    view.deleteButton()->click();
    view.model().setSelection(ThemeID{list.index(mine.row()).data(ThemeListModel::IdRole).toString()});
    view.deleteButton()->click();
    EXPECT_EQ(listed(list), builtIn);
    // Row 1 is the first preset, below its heading.
    EXPECT_EQ(view.list()->currentIndex().row(), 1);
    EXPECT_FALSE(view.deleteButton()->isEnabled());
}

TEST_F(ThemeSettingsModelTest, TheDefaultThemeBlockShowsThePickersOfTheChoice) {
    open();
    ThemeSettingsView view(*themes);
    view.show();
    // A default library follows the system, so the pickers for dark and light are the ones on
    // show.
    EXPECT_TRUE(view.followsSystemButton()->isChecked());
    EXPECT_TRUE(view.darkPicker()->isVisibleTo(&view));
    EXPECT_FALSE(view.fixedPicker()->isVisibleTo(&view));
    EXPECT_EQ(view.darkPicker()->currentData().toString(), TerminalTheme::corvaneDark().id().rawValue);
    // The picker holds themes without headings, so with no own themes its count equals the number
    // of presets.
    EXPECT_EQ(view.darkPicker()->count(), TerminalTheme::presets().size());
    EXPECT_LE(view.darkPicker()->maximumWidth(), 260);

    view.oneThemeButton()->click();
    // The portal reported light, so the theme that gets fixed is the light one on screen.
    EXPECT_EQ(themes->library().appChoice, ThemeChoice::fixed(TerminalTheme::corvaneLight().id()));
    EXPECT_TRUE(view.fixedPicker()->isVisibleTo(&view));
    EXPECT_FALSE(view.darkPicker()->isVisibleTo(&view));
    // Coming into view selected the theme in use.
    EXPECT_EQ(view.model().selection(), TerminalTheme::corvaneLight().id());
    EXPECT_EQ(view.list()->currentIndex().data(ThemeListModel::IdRole).toString(),
              TerminalTheme::corvaneLight().id().rawValue);
}

// Each theme picked in a drop-down is the one the list highlights and the sample draws, at once: picked
// one after another, neither stays on the theme picked before.
TEST_F(ThemeSettingsModelTest, TheListAndTheSampleShowTheThemePickedForTheDefault) {
    open();
    ThemeSettingsView view(*themes);
    view.show();
    // Qt emits `activated` when a person picks an entry, not when `setCurrentIndex` is called, so
    // the signal is sent by hand. A failed `ASSERT_GE` leaves this lambda, not the whole test.
    const auto pick = [&](QComboBox* picker, const TerminalTheme& theme) {
        const int index = picker->findData(theme.id().rawValue);
        ASSERT_GE(index, 0) << theme.name().toStdString();
        picker->setCurrentIndex(index);
        Q_EMIT picker->activated(index);
    };
    const auto colours = [](const ThemePreview& preview) {
        QList<ThemeColor> drawn;
        for (const ThemePreview::Piece& piece : preview.pieces()) drawn.append(piece.color);
        return drawn;
    };
    // The three places are checked separately: the model's selection, the row the list highlights,
    // and the colours the preview draws, compared with a fresh preview given the same theme.
    const auto shows = [&](const TerminalTheme& theme) {
        EXPECT_EQ(view.model().selection(), theme.id());
        EXPECT_EQ(view.list()->currentIndex().data(ThemeListModel::IdRole).toString(), theme.id().rawValue);
        ThemePreview sample;
        sample.setTheme(theme);
        EXPECT_EQ(colours(*view.preview()), colours(sample)) << "the sample draws " << theme.name().toStdString();
    };
    // The appearance is light, so the dark theme picked here is not the one in use, yet the list
    // and the sample must show it.
    pick(view.darkPicker(), TerminalTheme::dracula());
    shows(TerminalTheme::dracula());
    pick(view.lightPicker(), TerminalTheme::solarizedLight());
    shows(TerminalTheme::solarizedLight());
    view.oneThemeButton()->click();
    for (const TerminalTheme& theme : {TerminalTheme::nord(), TerminalTheme::solarizedDark(), TerminalTheme::dracula()}) {
        SCOPED_TRACE(theme.name().toStdString());
        pick(view.fixedPicker(), theme);
        EXPECT_EQ(themes->library().appChoice, ThemeChoice::fixed(theme.id()));
        shows(theme);
    }
}

TEST_F(ThemeSettingsModelTest, TheTabWaitsForTheThemeModelThenShowsTheList) {
    settings::SettingsWorld world;
    SettingsView::Models models{.settings = &world.makeSettings(), .planUsage = &world.makePlanUsage(),
                                .home = world.home.path()};
    SettingsView settings(models);
    settings.showTab(SettingsTab::themes);
    ASSERT_TRUE(settings.page(SettingsTab::themes));
    // The waiting page has the same size as the finished tab, so the tab does not change size when
    // the theme model arrives.
    EXPECT_EQ(settings.page(SettingsTab::themes)->size(), ThemeSettingsView::tabSize);
    EXPECT_FALSE(settings.themes());
    const auto labels = settings.page(SettingsTab::themes)->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front()->text(), "Opening your sessions…");

    open();
    // The view is a local of this test and is destroyed before the fixture's theme model that it
    // is given here.
    models.themes = themes.get();
    settings.setModels(models);
    ASSERT_TRUE(settings.themes());
    EXPECT_EQ(settings.currentTab(), SettingsTab::themes);
    EXPECT_EQ(settings.themes()->size(), ThemeSettingsView::tabSize);
}

} // namespace
} // namespace corvane::test

namespace corvane::test {
namespace {

TEST_F(ThemeSettingsModelTest, TheEditorTurnsOffForBuiltInThemesAndWritesOwnOnes) {
    TerminalTheme plain = own("Plain", {0x10, 0x20, 0x30});
    plain.setCursor(std::nullopt);
    plain.setSelectionBackground(std::nullopt);
    ThemeLibrary library;
    library.custom = {plain};
    open(library);
    ThemeSettingsView view(*themes);
    // Five controls and sixteen palette wells make the 21 checked below.
    QList<QWidget*> controls{view.nameField(), view.backgroundWell(), view.textWell(), view.cursorWell(),
                             view.selectionWell()};
    for (ColorWell* well : view.paletteWells()) controls.append(well);
    ASSERT_EQ(controls.size(), 21);

    view.model().setSelection(TerminalTheme::corvaneDark().id());
    for (QWidget* control : controls) EXPECT_FALSE(control->isEnabled());
    // This view is never shown, so `isVisible()` would be false for every control. `isHidden()`
    // tells whether the control itself was hidden.
    EXPECT_FALSE(view.duplicateToEditButton()->isHidden());
    EXPECT_FALSE(view.builtInCaption()->isHidden());
    EXPECT_EQ(view.builtInCaption()->text(),
              "Built-in themes can't be changed. Duplicate this one to make it yours.");

    view.model().setSelection(plain.id());
    for (QWidget* control : controls) EXPECT_TRUE(control->isEnabled());
    EXPECT_TRUE(view.duplicateToEditButton()->isHidden());
    EXPECT_TRUE(view.builtInCaption()->isHidden());
    EXPECT_EQ(view.paletteWells()[0]->toolTip(), "Color 0: " + plain.ansi()[0].hex());
    // The wording depends on the entry: 0 and 3 are a "Color", while 9 is a "Bright color".
    EXPECT_EQ(view.paletteWells()[9]->toolTip(), "Bright color 9: " + plain.ansi()[9].hex());
    const auto shown = [](const ThemeColor& c) { return QColor(c.red, c.green, c.blue); };
    EXPECT_EQ(view.cursorWell()->color(), shown(plain.foreground()));
    EXPECT_EQ(view.selectionWell()->color(), shown(plain.selection()));

    // Emitting `picked` stands for a colour chosen in the well. The edit goes to the library, and
    // the well then takes its colour from the changed theme.
    Q_EMIT view.backgroundWell()->picked(QColor(0x44, 0x55, 0x66));
    EXPECT_EQ(themes->library().theme(plain.id())->background(), ThemeColor(0x44, 0x55, 0x66));
    EXPECT_EQ(view.backgroundWell()->color(), QColor(0x44, 0x55, 0x66));
    Q_EMIT view.paletteWells()[3]->picked(QColor(1, 2, 3));
    EXPECT_EQ(view.paletteWells()[3]->toolTip(), "Color 3: #010203");

    // With everything selected, one Backspace empties the field, and the empty name reaches the
    // library at once.
    view.nameField()->selectAll();
    QTest::keyClick(view.nameField(), Qt::Key_Backspace);
    EXPECT_EQ(themes->library().theme(plain.id())->name(), QString());

    // "Duplicate to Edit" copies the built-in theme shown and opens the copy.
    view.model().setSelection(TerminalTheme::corvaneDark().id());
    view.duplicateToEditButton()->click();
    ASSERT_TRUE(view.model().selected());
    EXPECT_EQ(view.model().selected()->name(), TerminalTheme::corvaneDark().name() + " Copy");
    EXPECT_TRUE(view.nameField()->isEnabled());
}

} // namespace
} // namespace corvane::test

namespace corvane::test {
namespace {

// A stored theme's JSON, as the store keeps it, replaced behind the store's back.
void storeJson(ThemeStore& store, const ThemeID& id, const QString& json) {
    // The row must already exist, since the update adds none. Callers therefore let the delayed
    // saves finish first.
    store.database().writer()->writeNow([&](SQLite::Database& db) {
        SQLite::Statement statement(db, "UPDATE themes SET json = ? WHERE id = ?");
        // SQLite counts parameters from 1. Binding the text lets the quotes inside the JSON
        // through unchanged.
        statement.bind(1, json.toStdString());
        statement.bind(2, id.rawValue.toStdString());
        return statement.exec();
    });
}

// Counts rows whether or not their JSON can be read, which `stored()` cannot tell, because it
// leaves unreadable themes out.
int storedRows(ThemeStore& store) {
    return store.database().writer()->readNow(
        [](SQLite::Database& db) { return db.execAndGet("SELECT COUNT(*) FROM themes").getInt(); });
}

QString jsonOf(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

TEST_F(ThemeSettingsModelTest, DamagedStoredThemesLeaveTheOthersAndTheChoiceWorking) {
    const TerminalTheme kept = own("Kept", {0x10, 0x20, 0x30});
    const TerminalTheme cut = own("Cut", {0x11, 0x21, 0x31});
    const TerminalTheme badColour = own("Bad colour", {0x12, 0x22, 0x32});
    const TerminalTheme shortPalette = own("Short", {0x13, 0x23, 0x33});
    open();
    for (const TerminalTheme& theme : {kept, cut, badColour, shortPalette}) themes->save(theme);
    themes->setAppChoice(ThemeChoice::fixed(kept.id()));
    fixture.clock->advance(1s);
    // Four theme saves and one write of the choice make five calls. The rows must be in the table
    // before they are damaged.
    ASSERT_TRUE(fixture.settle(5));

    const QString cutJson = jsonOf(toJson(cut).toObject());
    // Half of the text lacks the closing brace of its object, so it no longer parses as JSON.
    storeJson(*fixture.store, cut.id(), cutJson.left(cutJson.size() / 2));
    QJsonObject bad = toJson(badColour).toObject();
    // G is not a hexadecimal digit. The JSON itself stays valid, and this one colour makes the
    // whole theme unreadable.
    bad[QStringLiteral("background")] = QStringLiteral("#GG0000");
    storeJson(*fixture.store, badColour.id(), jsonOf(bad));
    QJsonObject fifteen = toJson(shortPalette).toObject();
    QJsonArray ansi = fifteen[QStringLiteral("ansi")].toArray();
    // Leaves entries 0 to 14. Unlike the other two kinds of damage, this one is filled in on
    // reading and the theme is kept.
    ansi.removeLast();
    fifteen[QStringLiteral("ansi")] = ansi;
    storeJson(*fixture.store, shortPalette.id(), jsonOf(fifteen));

    // As start-up does: the library read from the store, the model made from it.
    open(stored());
    QStringList names;
    for (const TerminalTheme& theme : themes->library().custom) names.append(theme.name());
    names.sort();
    EXPECT_EQ(names, (QStringList{"Kept", "Short"}));
    const TerminalTheme readBack = *themes->library().theme(shortPalette.id());
    ASSERT_EQ(readBack.ansi().size(), TerminalTheme::ansiCount);
    EXPECT_EQ(readBack.ansi().mid(0, 15), shortPalette.ansi().mid(0, 15));
    EXPECT_EQ(readBack.ansi()[15], shortPalette.foreground()) << "a missing bright entry takes the text colour";
    EXPECT_EQ(themes->appTheme().id(), kept.id());

    ThemeSettingsView view(*themes);
    view.show();
    EXPECT_EQ(view.model().selection(), kept.id());
    // One heading and the presets, then 3 more rows: the second heading and the two readable own
    // themes.
    EXPECT_EQ(view.listModel()->rowCount(), 1 + int(TerminalTheme::presets().size()) + 3);
    EXPECT_GE(view.listModel()->rowOf(shortPalette.id().rawValue), 0);
    EXPECT_EQ(view.fixedPicker()->currentData().toString(), kept.id().rawValue);

    // Both readable themes take edits and deletes; the unreadable rows stay as they were.
    Q_EMIT view.backgroundWell()->picked(QColor(0x40, 0x50, 0x60));
    view.model().setSelection(shortPalette.id());
    Q_EMIT view.paletteWells()[15]->picked(QColor(0xFE, 0xFE, 0xFE));
    fixture.clock->advance(1s);
    ASSERT_TRUE(runUntil([&] {
        const ThemeLibrary library = stored();
        const auto edited = library.theme(kept.id());
        const auto filled = library.theme(shortPalette.id());
        return edited && edited->background() == ThemeColor(0x40, 0x50, 0x60) && filled &&
               filled->ansi()[15] == ThemeColor(0xFE, 0xFE, 0xFE);
    }));
    EXPECT_EQ(storedRows(*fixture.store), 4);
    // The theme with the filled palette is still selected, so its row goes. The kept theme and the
    // two unreadable rows make up the 3 that remain.
    view.deleteButton()->click();
    fixture.clock->advance(1s);
    ASSERT_TRUE(runUntil([&] { return storedRows(*fixture.store) == 3; }));
    EXPECT_EQ(stored().appChoice, ThemeChoice::fixed(kept.id()));
}

TEST_F(ThemeSettingsModelTest, AVeryLongNameIsCutAsPlainTextInThePickers) {
    // The start looks like markup, to show that it is neither interpreted nor stripped, and 10000
    // wide letters are far more than the picker has room for.
    const QString name = QStringLiteral("<b>[a](b)") + QString(10000, u'w');
    ThemeLibrary library;
    library.custom = {own(name, {0x10, 0x20, 0x30})};
    library.appChoice = ThemeChoice::fixed(library.custom.front().id());
    open(library);
    ThemeSettingsView view(*themes);
    view.show();
    QComboBox* picker = view.fixedPicker();
    // The entry is found by its id, because its text has been shortened and no longer equals the
    // name.
    const int row = picker->findData(library.custom.front().id().rawValue);
    ASSERT_GE(row, 0);
    const QString shown = picker->itemText(row);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("<b>[a](b)w"))) << shown.left(40).toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…")));
    // Measured in the picker's own font, the shortened text with its ellipsis must fit the maximum
    // width, and the size the picker asks for must stay within it too.
    EXPECT_LE(picker->fontMetrics().horizontalAdvance(shown), picker->maximumWidth());
    EXPECT_LE(picker->sizeHint().width(), picker->maximumWidth());
    EXPECT_EQ(view.list()->currentIndex().data().toString(), name) << "the list cuts it as it draws";
}

} // namespace
} // namespace corvane::test
