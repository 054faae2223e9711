// The changes panel as the X server shows it: the letters' colours in a light and a dark palette, the
// commit box at one and six lines and while it commits, and the failure sheet's box.
#include "CorvaneUI/Changes/ChangesCommitBox.h"
#include "CorvaneUI/Changes/ChangesFailureSheet.h"
#include "CorvaneUI/Changes/ChangesFixture.h"
#include "CorvaneUI/Changes/ChangesList.h"
#include "CorvaneUI/Changes/ChangesSection.h"
#include "CorvaneUI/Changes/CommitMessageField.h"
#include "CorvaneUI/Look/Appearance.h"
#include "support/screen/Screenshots.h"

#include <QHash>
#include <QIcon>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QVBoxLayout>

namespace corvane {
namespace {

using test::ChangesWindow;

// The letter's ink: of the pixels in the box that are not the background's, the one farthest from it, which
// the glyph covers whole. (The commonest would be an edge's blend where a font draws thin stems.)
QColor ink(const QImage& image, const QRect& box, const QColor& background) {
    // The sum of the three channel differences, from 0 to 765, with alpha left out. On a white
    // background, a pixel of (30, 30, 30) lies 3 × 225 = 675 away.
    const auto distance = [&](const QColor& colour) {
        return std::abs(colour.red() - background.red()) + std::abs(colour.green() - background.green()) +
               std::abs(colour.blue() - background.blue());
    };
    // Starts out invalid and comes back so when no pixel stands out from the background, which a
    // caller can tell by isValid().
    QColor best;
    // A QRect's bottom() and right() are its last pixels, hence the <=. The box is cut to the
    // image, so one that lies wholly outside gives no pixels to look at, and an invalid colour.
    for (int y = std::max(0, box.top()); y <= std::min(image.height() - 1, box.bottom()); ++y)
        for (int x = std::max(0, box.left()); x <= std::min(image.width() - 1, box.right()); ++x) {
            const QColor colour = image.pixelColor(x, y);
            // Passes over what counts as the background at 24, then keeps the farthest pixel so
            // far. The strict > keeps the first of equally far ones, row by row.
            if (!test::sameColor(colour, background, 24) && (!best.isValid() || distance(colour) > distance(best)))
                best = colour;
        }
    return best;
}

QPalette darkPalette() {
    // The roles set here hold for the active, inactive and disabled groups alike. Roles not named,
    // the highlight among them, stay as the application's palette has them.
    QPalette dark;
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        dark.setColor(role, QColor(0x1E, 0x1E, 0x1E));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, QColor(0xE6, 0xE6, 0xE6));
    return dark;
}

TEST(ChangesViewsScreen, TheLettersTakeTheirAppearancesColours) {
    // Declared before the widgets, so it is destroyed after them: the section below is handed the
    // window's model and a pointer to its clock.
    ChangesWindow window;
    window.folder = "/p/repo";
    window.service = std::make_shared<test::FakeWriter>();
    // One change for each letter: a conflict, a staged addition, an unstaged edit, an unstaged
    // deletion and an untracked file. The observation is in place before gitChanged() tells the
    // model to look at it.
    window.observation = GitObservation::repository(test::statusWith(
        GitChangeList{
            {GitChange{.path = "c.txt", .conflict = "UU"}, test::change("added.c", GitChange::Mark::added),
             test::change("mod.c", std::nullopt, GitChange::Mark::modified),
             test::change("gone.c", std::nullopt, GitChange::Mark::deleted), test::untracked("new.txt")},
            true},
        ChangeState::dirty({})));
    window.model().gitChanged();
    ASSERT_TRUE(window.protectionKnown());

    QWidget shown;
    auto* column = new QVBoxLayout(&shown);
    // Without margins the section reaches the edges of `shown`, so the background pixel read near
    // the corner is the section's own.
    column->setContentsMargins(0, 0, 0, 0);
    auto* section = new ChangesSection(window.model(), {.clock = &window.clock});
    column->addWidget(section);
    shown.resize(360, 520);
    shown.show();
    ChangesList& list = section->list();
    ASSERT_TRUE(section->showsList());

    // Light comes first because the dark palette is put on the same widget and not taken off
    // again. The light pass relies on the application's palette being light, which the assertion
    // on isDark checks.
    for (const bool dark : {false, true}) {
        // Set on the outer widget only. Qt hands it down to the children, and the next line checks
        // that it reached the list.
        if (dark) shown.setPalette(darkPalette());
        ASSERT_EQ(Appearance::isDark(list.palette()), dark);
        const QImage grab = test::grabWindow(&shown);
        ASSERT_FALSE(grab.isNull());
        const QString kept =
            test::keepImages(dark ? "ChangesLettersDark" : "ChangesLettersLight", {{"section", grab}});
        // Read from the picture, two pixels in from the left and two up from the bottom (y = 518
        // of 520), where the five rows leave the section empty.
        const QColor background = grab.pixelColor(2, shown.height() - 2);
        for (const ChangesModel::Section& part : window.model().sections())
            for (const ChangesRow& row : part.rows) {
                // The row's line is found by its id and not by counting, and the assertion stops
                // the test before an empty index is dereferenced.
                const auto index = list.lines().indexOf(row.id());
                ASSERT_TRUE(index);
                // In the viewport's coordinates, so the letter's box is mapped to `shown` before
                // the picture is read. Four pixels come off the top and the bottom: a row 24 high
                // leaves a box 16 high.
                const QRect line = list.visualRect(list.lines().index(*index));
                // The letter's 11-pixel box, after the row's inset and leading padding.
                const QRect letter(list.viewport()->mapTo(&shown, QPoint(line.left() + 24, line.top() + 4)),
                                   QSize(11, line.height() - 8));
                const QColor expected = ChangeColours::colour(row.letter, dark);
                const QColor found = ink(grab, letter, background);
                // An expectation and not an assertion, so one wrong colour doesn't keep the other
                // letters from being checked.
                EXPECT_TRUE(test::sameColor(found, expected, 8))
                    << row.change.path.toStdString() << " " << found.name().toStdString() << " not "
                    << expected.name().toStdString() << " " << kept.toStdString();
            }
    }
}

// The commit box at the top of `shown`, shown at 320 × 300.
ChangesCommitBox* shownCommitBox(ChangesModel& model, QWidget& shown) {
    auto* column = new QVBoxLayout(&shown);
    // Owned by `shown`, so the pointer returned is good for as long as that widget lives.
    auto* box = new ChangesCommitBox(model, &shown);
    column->addWidget(box);
    // Takes up the spare height, so the box keeps to its own height and can grow with its field.
    column->addStretch(1);
    shown.resize(320, 300);
    shown.show();
    return box;
}

TEST(ChangesViewsScreen, TheCommitBoxAtOneAndAtSixLines) {
    ChangesWindow window;
    window.followOneModifiedFile(std::make_shared<test::FakeWriter>());
    QWidget shown;
    ChangesCommitBox* box = shownCommitBox(window.model(), shown);
    CommitMessageField& field = box->field();
    const int line = CommitMessageField::lineHeight(field.font());
    // The same box takes both messages in turn. The empty one leaves the placeholder showing, and
    // the other has five line breaks, so six lines.
    for (const auto& [text, lines] : {std::pair("", 1), std::pair("WWWW\nWWWW\nWWWW\nWWWW\nWWWW\nWWWW", 6)}) {
        window.model().setMessage(text);
        // The field may take its new height only once the event loop has run, so it is waited for.
        // With lines of 17 pixels that is 25 for one line and 110 for six. `lines = lines` gives
        // the lambda a copy, since not every compiler lets it capture a structured binding.
        ASSERT_TRUE(test::runUntil([&, lines = lines] { return field.height() == lines * line + 8; }));
        test::settleLoop();
        const QImage grab = test::grabWindow(&shown);
        const QString kept =
            test::keepImages(QStringLiteral("ChangesCommitBox%1").arg(lines), {{"box", grab}});
        const QRect place(field.mapTo(&shown, QPoint(0, 0)), field.size());
        const QColor base = field.palette().color(QPalette::Base);
        // Clear of the box's rounded corners.
        const QRect drawn = test::drawnBox(grab.copy(place.adjusted(6, 0, -6, 0)), base, 40);
        if (lines == 1) {
            // The placeholder, on one line.
            ASSERT_FALSE(drawn.isEmpty()) << kept.toStdString();
            // A placeholder that wrapped would be drawn higher than a single line.
            EXPECT_LE(drawn.height(), line) << kept.toStdString();
        } else {
            // All six lines drawn, the last one whole inside the field.
            EXPECT_GT(drawn.height(), 5 * line) << kept.toStdString();
            // The cut-out keeps the field's full height, so `drawn` is measured from the field's
            // own top. In a field 110 high, whose last pixel is 109, the ink must end at 108 or
            // above.
            EXPECT_LE(drawn.bottom(), place.height() - 2) << kept.toStdString();
            EXPECT_FALSE(field.verticalScrollBar()->isVisible());
        }
    }
}

TEST(ChangesViewsScreen, ACommitUnderWayTurnsASmallSpinner) {
    ChangesWindow window;
    auto writer = std::make_shared<test::FakeWriter>();
    window.root = FileLocation{std::nullopt, "/p/repo"};
    window.followOneModifiedFile(writer);
    ASSERT_TRUE(window.protectionKnown());
    QWidget shown;
    ChangesCommitBox* box = shownCommitBox(window.model(), shown);
    window.model().setMessage("Fix it");
    // Set before the click, so the writer holds the commit and the spinner stays up for both
    // pictures.
    writer->holds = true;
    ASSERT_TRUE(box->commitButton()->isEnabled());
    box->commitButton()->click();
    ASSERT_TRUE(window.model().isCommitting());
    ASSERT_TRUE(box->showsProgress());
    test::settleLoop();
    const QImage before = test::grabWindow(&shown);
    // The condition is never met, so this is a pause of 400 ms with the event loop running, in
    // which the spinner can turn. Its result doesn't matter.
    test::runUntil([] { return false; }, std::chrono::milliseconds(400));
    const QImage after = test::grabWindow(&shown);
    const QString kept =
        test::keepImages(QStringLiteral("ChangesCommitSpinner"), {{"before", before}, {"after", after}});
    EXPECT_TRUE(test::spinnersLook(before, after, test::spinnerBoxes(&shown))) << kept.toStdString();
    // The commit is let go and waited for, so it doesn't outlive the widgets and the writer of
    // this test.
    writer->release();
    ASSERT_TRUE(test::runUntil([&] { return !window.model().isCommitting(); }));
}

TEST(ChangesViewsScreen, TheFailureSheetsBox) {
    QWidget shown;
    shown.resize(600, 500);
    shown.show();
    // One line of words leaves the box at its minimum height without a scroll bar. Eighty lines
    // take it to its maximum, where it scrolls.
    for (const auto& [words, tall] : {std::pair(QString("fatal: short"), false),
                                      std::pair(QString("error: a line\n").repeated(80), true)}) {
        ChangesFailureSheet sheet(
            ChangesFailure{.id = QUuid::createUuid(), .title = "Couldn’t stage 2 files", .words = words}, {},
            {}, &shown);
        // Returns at once, where exec() would block in a loop of its own until the sheet closed.
        sheet.open();
        const QImage grab = test::grabWindow(&sheet);
        ASSERT_FALSE(grab.isNull());
        const QString kept =
            test::keepImages(tall ? "ChangesFailureTall" : "ChangesFailureShort", {{"sheet", grab}});
        EXPECT_EQ(grab.width(), ChangesFailureSheet::sheetWidth) << kept.toStdString();
        const int height = sheet.wordsBox()->height();
        EXPECT_EQ(height,
                  tall ? ChangesFailureSheet::boxMaximumHeight : ChangesFailureSheet::boxMinimumHeight);
        EXPECT_EQ(sheet.wordsBox()->verticalScrollBar()->isVisible(), tall);
        sheet.reject();
    }
}

// A theme's plus keeps its own ink (Adwaita's is dark) unless the row asks for the selection's text colour.
TEST(ChangesViewsScreen, ASelectedRowsButtonsTakeTheSelectionsTextColour) {
    // The icon theme belongs to the whole process. The guard below puts it back on every way out,
    // including the skip and a failed assertion, both of which return early.
    const QString theme = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    const auto restore = qScopeGuard([&] { QIcon::setThemeName(theme); });
    if (!QIcon::hasThemeIcon(QStringLiteral("list-add"))) GTEST_SKIP() << "no Adwaita icon theme";
    ChangesWindow window;
    window.folder = "/p/repo";
    window.service = std::make_shared<test::FakeWriter>();
    window.observation = GitObservation::repository(test::statusWith(
        GitChangeList{{test::change("mod.c", std::nullopt, GitChange::Mark::modified)}, true},
        ChangeState::dirty({})));
    window.model().gitChanged();
    ASSERT_TRUE(window.protectionKnown());
    QWidget shown;
    auto* column = new QVBoxLayout(&shown);
    column->setContentsMargins(0, 0, 0, 0);
    auto* section = new ChangesSection(window.model(), {.clock = &window.clock});
    column->addWidget(section);
    shown.resize(360, 300);
    shown.show();
    ChangesList& list = section->list();
    ASSERT_TRUE(section->showsList());
    const ChangesRow row = window.model().rows(ChangesGroup::unstaged).first();
    window.model().setSelection(row.id());
    // Set by hand, not through the keyboard focus. A plain assignment asks for no repaint, so the
    // viewport is told to update.
    list.delegate().isEmphasized = true;
    list.viewport()->update();
    const auto index = list.lines().indexOf(row.id());
    ASSERT_TRUE(index);
    const QList<ChangeButton> buttons = list.delegate().buttonsShown(*index);
    ASSERT_FALSE(buttons.isEmpty());
    ASSERT_EQ(buttons.last().symbol, "plus");
    const QRect line = list.visualRect(list.lines().index(*index));
    // Asked for with the same number of buttons as are shown, so the last box belongs to the last
    // button, the plus checked above.
    const QRect plus = list.delegate().buttonBoxes(*index, line, buttons.size()).last();
    test::settleLoop();
    const QImage grab = test::grabWindow(&shown);
    ASSERT_FALSE(grab.isNull());
    const QString kept = test::keepImages("ChangesSelectedButtons", {{"section", grab}});
    const qreal ratio = shown.devicePixelRatioF();
    // The picture is in device pixels and the layout in logical ones. At a ratio of 2, a box 16
    // wide at x = 300 is read from x = 600, 32 wide.
    const QRect box(list.viewport()->mapTo(&shown, plus.topLeft()) * ratio, plus.size() * ratio);
    const QColor fill = list.palette().color(QPalette::Active, QPalette::Highlight);
    const QColor text = list.palette().color(QPalette::Active, QPalette::HighlightedText);
    // The selected row is filled with the highlight, so that is the background here, not the
    // section's. An icon drawn in the fill's own colour would leave no ink, and the next line
    // would fail.
    const QColor found = ink(grab, box, fill);
    ASSERT_TRUE(found.isValid()) << "nothing drawn " << kept.toStdString();
    EXPECT_TRUE(test::sameColor(found, text, 24))
        << found.name().toStdString() << " not " << text.name().toStdString() << " " << kept.toStdString();
}

} // namespace
} // namespace corvane
