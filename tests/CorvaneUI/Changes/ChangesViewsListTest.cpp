// The change list: its lines, buttons, menu, keys, clicks and colours, over the fake window and real git.
#include "ChangesFixture.h"

#include "CorvaneUI/Changes/ChangesList.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

#include "support/screen/Screenshots.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::ChangesWindow;
using LineKind = ChangesListModel::Entry::Kind;

GitChangeList modifiedFiles(qsizetype count) {
    GitChangeList list{{}, true};
    for (qsizetype i = 0; i < count; ++i)
        list.changes.append(test::change(QStringLiteral("f%1.txt").arg(i, 5, 10, QChar(u'0')), std::nullopt,
                                         GitChange::Mark::modified));
    return list;
}

// Turns each button into one string of label, "(off)" if disabled, and help, so a whole set of
// buttons can be compared at once and a mismatch reads well.
QStringList labels(const QList<ChangeButton>& buttons) {
    QStringList found;
    for (const ChangeButton& button : buttons)
        found.append(button.label + (button.isEnabled ? "" : " (off)") + " | " + button.shownHelp());
    return found;
}

// Sends one mouse event straight to the viewport, where a scroll area gets its mouse input. On
// release the button is no longer among those held, so that state is empty, as in a real event.
void clickList(QWidget* viewport, QPoint at, QEvent::Type type = QEvent::MouseButtonPress) {
    QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

// Returns whether the widget handled the key. A key event starts out accepted, so it is cleared
// first; otherwise a widget that ignored the key could look as if it had used it.
bool pressKey(QWidget* widget, int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    event.setAccepted(false);
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

class ChangesViewsList : public ::testing::Test {
protected:
    void SetUp() override {
        window.folder = "/p/repo";
        window.service = writer;
        window.root = FileLocation{std::nullopt, "/p"};
    }
    // Gives the model a new reading and waits until its grouping is of this very list. Without the
    // wait, a long list would be checked against the groups of the one before.
    void show(GitChangeList list) {
        window.observation = GitObservation::repository(test::statusWith(list, ChangeState::dirty({})));
        window.model().gitChanged();
        ASSERT_TRUE(window.protectionKnown());
        // Long lists are grouped on a worker.
        ASSERT_TRUE(test::runUntil([&] { return window.model().groupedList() == list; }));
    }
    std::optional<int> line(const ChangesList& list, ChangesGroup group, const QString& path) {
        return list.lines().indexOf({group, path});
    }
    // Finds the model's own row for a path. A path that is not there fails the test and returns an
    // empty row, since a fatal assertion cannot be used in a function with a result.
    ChangesRow row(ChangesGroup group, const QString& path) {
        for (const ChangesRow& each : window.model().rows(group))
            if (each.change.path == path) return each;
        ADD_FAILURE() << path.toStdString();
        return {};
    }

    ChangesWindow window;
    std::shared_ptr<test::FakeWriter> writer = std::make_shared<test::FakeWriter>();
};

TEST_F(ChangesViewsList, AGroupShowsAtMostItsLimitAndFoldsToItsHeader) {
    ChangesList list(window.model());
    // The limit and one past it. 5000 files give a header and 5000 rows, 5001 lines. 5001 files
    // give the header, 5000 rows and a closing line for the one left out, 5002 lines.
    for (const qsizetype count : {qsizetype(5000), qsizetype(5001)}) {
        show(modifiedFiles(count));
        const int lines = list.lines().rowCount();
        SCOPED_TRACE(count);
        ASSERT_EQ(list.lines().entry(0).kind, LineKind::header);
        if (count == 5000) {
            EXPECT_EQ(lines, 5001);
            EXPECT_EQ(list.lines().entry(lines - 1).kind, LineKind::row);
        } else {
            EXPECT_EQ(lines, 5002);
            EXPECT_EQ(list.lines().entry(lines - 1).kind, LineKind::more);
            EXPECT_EQ(list.lines().data(list.lines().index(lines - 1), Qt::DisplayRole).toString(),
                      "and 1 more");
        }
    }
    show(GitChangeList{{test::change("s.c", GitChange::Mark::modified),
                        test::change("u.c", std::nullopt, GitChange::Mark::modified)},
                       true});
    ASSERT_EQ(list.lines().rowCount(), 4);
    window.model().toggleGroup(ChangesGroup::staged);
    ASSERT_EQ(list.lines().rowCount(), 3);
    EXPECT_EQ(list.lines().entry(0).kind, LineKind::header);
    EXPECT_EQ(list.lines().entry(1).kind, LineKind::header);
    EXPECT_EQ(list.lines().data(list.lines().index(1), Qt::DisplayRole).toString(), "Unstaged, 1");
    // Clicking the folded header opens it again.
    list.resize(300, 300);
    // The list is sized and shown before the click, because visualRect() gives a useful place only
    // once the lines are laid out.
    list.show();
    clickList(list.viewport(), list.visualRect(list.lines().index(0)).center());
    EXPECT_TRUE(window.model().foldedGroups().isEmpty());
}

TEST_F(ChangesViewsList, ButtonsFollowTheGroupAndTheModel) {
    GitChange odd = test::change("odd", std::nullopt, GitChange::Mark::modified);
    odd.isExactName = false;
    show(GitChangeList{{test::change("s.c", GitChange::Mark::modified),
                        GitChange{.path = "c.txt", .conflict = "UU"}, test::untracked("new/"),
                        test::untracked("n.txt"), odd},
                       true});
    ChangesModel& model = window.model();
    // Each case names the rows, their group and whether the buttons are a header's or a row's. The
    // buttons come from a static function, so a case can pass a part of a group as if it were the
    // whole.
    const struct {
        QList<ChangesRow> rows;
        ChangesGroup group;
        bool isGroup;
        QStringList buttons;
    } cases[] = {
        {{row(ChangesGroup::conflicts, "c.txt")},
         ChangesGroup::conflicts,
         false,
         {"Stage | Stage, which marks it resolved"}},
        {model.rows(ChangesGroup::conflicts),
         ChangesGroup::conflicts,
         true,
         {"Stage All | Stage All, which marks it resolved"}},
        {{row(ChangesGroup::staged, "s.c")}, ChangesGroup::staged, false, {"Unstage | Unstage"}},
        {model.rows(ChangesGroup::staged), ChangesGroup::staged, true, {"Unstage All | Unstage All"}},
        // A folder not known to be plain offers no discard.
        {{row(ChangesGroup::unstaged, "new/")}, ChangesGroup::unstaged, false, {"Stage | Stage"}},
        {{row(ChangesGroup::unstaged, "n.txt")},
         ChangesGroup::unstaged,
         false,
         {"Discard Changes\u2026 | Discard Changes\u2026", "Stage | Stage"}},
        {{row(ChangesGroup::unstaged, "odd")},
         ChangesGroup::unstaged,
         false,
         {"Discard Changes\u2026 (off) | Discard Changes\u2026", "Stage (off) | Stage"}},
        // Discard All… is there even when nothing can be discarded, its reason as its help.
        {{row(ChangesGroup::unstaged, "new/")},
         ChangesGroup::unstaged,
         true,
         {"Discard All\u2026 (off) | " +
              model.discardAllOff({row(ChangesGroup::unstaged, "new/")}).value_or("?"),
          "Stage All | Stage All"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(labels(ChangesList::buttons(model, c.rows, c.group, c.isGroup)), c.buttons)
            << c.buttons.join(", ").toStdString();

    // The header's buttons take the whole group; git is given exact names only, and Stage All says what it
    // left.
    ChangesList list(model);
    // Conflicts and staged files come before the unstaged group, so its header is searched for and
    // not assumed to be at a fixed line. The kind is compared first, so rows are passed over
    // without asking for their group.
    int header = 0;
    while (list.lines().entry(header).kind != LineKind::header ||
           list.lines().section(list.lines().entry(header)).group != ChangesGroup::unstaged)
        ++header;
    QStringList paths;
    for (const ChangesRow& each : list.buttonRows(header))
        paths.append(each.change.path);
    // The rows come sorted by name and not in the order of the list given to show(): "n.txt"
    // precedes "new/" because a full stop sorts before a letter.
    EXPECT_EQ(paths, (QStringList{"n.txt", "new/", "odd"}));
    const QString oddLeft =
        "\u201Codd\u201D is left out: its name isn\u2019t valid UTF-8, so it can\u2019t be named to "
        "git from here.";
    // Discard All is on here because n.txt can be discarded, though new/ and odd cannot. In the
    // last case above, where new/ stood alone, the same button was off.
    EXPECT_EQ(labels(ChangesList::buttons(model, list.buttonRows(header), ChangesGroup::unstaged, true)),
              (QStringList{"Discard All\u2026 | Discard All\u2026", "Stage All | Stage All\n" + oddLeft}));
    // The whole group goes in, and odd is dropped before the service is called. The user learns of
    // it from the failure, which comes after the write is answered and is therefore waited for.
    ChangesList::act(model, ChangeButton::Action::stage, list.buttonRows(header));
    ASSERT_EQ(writer->calls.size(), 1);
    EXPECT_EQ(writer->calls[0].paths, (QStringList{"n.txt", "new/"}));
    ASSERT_TRUE(test::runUntil([&] { return model.failure().has_value(); }));
    EXPECT_EQ(model.failure()->title, "A file was not staged");
    EXPECT_EQ(model.failure()->explanation, oddLeft + "\n\nEverything else was staged.");
}

TEST_F(ChangesViewsList, TheMenuIsTheModels) {
    GitChange odd = test::change("odd", std::nullopt, GitChange::Mark::modified);
    odd.isExactName = false;
    show(
        GitChangeList{{test::change("s.c", GitChange::Mark::modified), test::untracked("n.txt"), odd}, true});
    ChangesList list(window.model());
    // Reads a filled menu back as text, with "-" for a separator and "(off)" for a disabled item,
    // so order and state are checked together.
    const auto items = [&](const ChangesRow& row) {
        QMenu menu;
        list.fillMenu(menu, row);
        QStringList found;
        for (QAction* action : menu.actions())
            found.append(action->isSeparator() ? "-"
                                               : action->text() + (action->isEnabled() ? "" : " (off)"));
        return found;
    };
    EXPECT_EQ(items(row(ChangesGroup::staged, "s.c")),
              (QStringList{"Open File", "Unstage", "-", "Reveal in File Panel", "Copy Path"}));
    EXPECT_EQ(items(row(ChangesGroup::unstaged, "n.txt")),
              (QStringList{"Open File", "Stage", "Discard Changes\u2026", "-", "Reveal in File Panel",
                           "Copy Path"}));
    // For a name that is not exact, every item stays in its place but is off, so the menu keeps
    // its shape.
    EXPECT_EQ(items(row(ChangesGroup::unstaged, "odd")),
              (QStringList{"Open File (off)", "Stage (off)", "Discard Changes\u2026 (off)", "-",
                           "Reveal in File Panel (off)", "Copy Path (off)"}));

    QMenu menu;
    list.fillMenu(menu, row(ChangesGroup::unstaged, "n.txt"));
    // The positions used here are those checked above for n.txt: Open File is at 0, Discard
    // Changes at 2 and Copy Path last. A new item in the menu moves them.
    menu.actions().at(0)->trigger();
    ASSERT_EQ(window.opened.size(), 1);
    // The change holds a path relative to the repository; what is opened is the full path under
    // it.
    EXPECT_EQ(window.opened[0], std::pair(FileLocation{std::nullopt, "/p/repo/n.txt"}, true));
    menu.actions().last()->trigger();
    EXPECT_EQ(window.copied, QStringList{"/p/repo/n.txt"});
    menu.actions().at(2)->trigger();
    // Choosing the item only raises the question. Nothing is discarded until that is answered.
    EXPECT_TRUE(test::runUntil([&] { return window.model().discardQuestion().has_value(); }));
}

TEST_F(ChangesViewsList, ClicksAndKeys) {
    show(modifiedFiles(300));
    ChangesList list(window.model());
    list.resize(300, 200);
    list.show();
    ChangesModel& model = window.model();
    const QRect first = list.visualRect(list.lines().index(1));
    EXPECT_EQ(first.height(), ChangesListDelegate::lineHeight);
    EXPECT_FALSE(list.hasKeyboard());

    // A double click: the list takes the keyboard, then the row opens twice, the second time focused.
    const QPoint at(40, first.center().y());
    // Qt reports a double click as press, release, double click, release, with the second press
    // replaced by the double click. The same order is sent here, so the first press opens the diff
    // without focus and the double click opens it with focus.
    clickList(list.viewport(), at);
    clickList(list.viewport(), at, QEvent::MouseButtonRelease);
    clickList(list.viewport(), at, QEvent::MouseButtonDblClick);
    clickList(list.viewport(), at, QEvent::MouseButtonRelease);
    EXPECT_TRUE(list.hasKeyboard());
    ASSERT_EQ(window.diffs.size(), 2);
    EXPECT_FALSE(window.diffs[0].second);
    EXPECT_TRUE(window.diffs[1].second);
    EXPECT_EQ(model.selection(), (ChangesRowID{ChangesGroup::unstaged, "f00000.txt"}));

    // Keys, each handled.
    EXPECT_TRUE(pressKey(&list, Qt::Key_Down));
    EXPECT_EQ(model.selection()->path, "f00001.txt");
    EXPECT_TRUE(pressKey(&list, Qt::Key_Up));
    EXPECT_EQ(model.selection()->path, "f00000.txt");
    EXPECT_TRUE(pressKey(&list, Qt::Key_Return));
    EXPECT_TRUE(window.diffs.last().second);
    EXPECT_TRUE(pressKey(&list, Qt::Key_Space));
    EXPECT_FALSE(window.diffs.last().second);
    // Two diffs from the double click, one from Return and one from Space. The total of four shows
    // that moving with the arrow keys opened none.
    EXPECT_EQ(window.diffs.size(), 4);
    EXPECT_TRUE(pressKey(&list, Qt::Key_Escape));
    EXPECT_EQ(window.terminalFocus, 1);
    // A key the list has no use for is left unaccepted, so others can still handle it.
    EXPECT_FALSE(pressKey(&list, Qt::Key_A));

    // A selection far down is scrolled into view; clearing it scrolls nothing.
    model.setSelection(ChangesRowID{ChangesGroup::unstaged, "f00250.txt"});
    const QRect far = list.visualRect(list.lines().index(*line(list, ChangesGroup::unstaged, "f00250.txt")));
    EXPECT_TRUE(list.viewport()->rect().contains(far)) << far.y();
    const int scrolled = list.verticalScrollBar()->value();
    model.setSelection(std::nullopt);
    EXPECT_EQ(list.verticalScrollBar()->value(), scrolled);
    // The scroll view's own keys scroll and leave the selection alone.
    EXPECT_TRUE(pressKey(&list, Qt::Key_Home));
    EXPECT_EQ(list.verticalScrollBar()->value(), 0);
    EXPECT_TRUE(pressKey(&list, Qt::Key_PageDown));
    EXPECT_GT(list.verticalScrollBar()->value(), 0);
    EXPECT_EQ(model.selection(), std::nullopt);
}

TEST_F(ChangesViewsList, HoveredAndSelectedRowsShowTheirButtonsAndTheirHelp) {
    show(GitChangeList{{GitChange{.path = "c.txt", .conflict = "UU"}, test::untracked("<b>x</b>")}, true});
    ChangesList list(window.model());
    list.resize(300, 200);
    list.show();
    const int conflict = *line(list, ChangesGroup::conflicts, "c.txt");
    const QRect box = list.visualRect(list.lines().index(conflict));
    EXPECT_TRUE(list.delegate().buttonsShown(conflict).isEmpty());
    // A move with no button held, as when the pointer passes over the row. It goes to the viewport
    // directly, so the real pointer plays no part.
    QMouseEvent move(QEvent::MouseMove, QPointF(40, box.center().y()),
                     list.viewport()->mapToGlobal(QPointF(40, box.center().y())), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &move);
    EXPECT_EQ(list.hoveredLine(), conflict);
    const QList<ChangeButton> shown = list.delegate().buttonsShown(conflict);
    ASSERT_EQ(shown.size(), 1);
    // The boxes are computed from the line, its rectangle and the number of buttons, so the test
    // points at the button where the delegate places it. The tool tip there is the button's, and
    // elsewhere on the row it is the row's.
    const QRect stage = list.delegate().buttonBoxes(conflict, box, 1).first();
    EXPECT_EQ(list.toolTipAt(stage.center()), "Stage, which marks it resolved");
    EXPECT_EQ(list.toolTipAt(QPoint(40, box.center().y())),
              ChangesPresentation::help(row(ChangesGroup::conflicts, "c.txt"), std::nullopt, false));
    // Pressing and releasing on the button stages the row, and does not select it.
    clickList(list.viewport(), stage.center());
    clickList(list.viewport(), stage.center(), QEvent::MouseButtonRelease);
    // One call for a press and a release together: the pair stages once. The row is not selected
    // either, so the press did not also count as a click on it.
    ASSERT_EQ(writer->calls.size(), 1);
    EXPECT_EQ(writer->calls[0].verb, "stage");
    EXPECT_EQ(writer->calls[0].paths, QStringList{"c.txt"});
    EXPECT_EQ(window.model().selection(), std::nullopt);

    // A selected row shows its buttons without the pointer; markup in a name stays text.
    const int odd = *line(list, ChangesGroup::unstaged, "<b>x</b>");
    window.model().setSelection(ChangesRowID{ChangesGroup::unstaged, "<b>x</b>"});
    // An untracked file has two buttons, Discard Changes and Stage. The pointer is still over the
    // other row, so it is the selection that shows them.
    EXPECT_EQ(list.delegate().buttonsShown(odd).size(), 2);
    EXPECT_TRUE(list.toolTipAt(QPoint(40, list.visualRect(list.lines().index(odd)).center().y()))
                    .startsWith("<b>x</b>"));
}

// Draws the widget into an image and reads one pixel. The point is in the widget's coordinates,
// which match the image's pixels at a device pixel ratio of one.
QColor colourAt(QWidget& widget, QPoint point) {
    return widget.grab().toImage().pixelColor(point);
}

TEST_F(ChangesViewsList, ASelectedRowWithoutTheKeyboardIsDrawnUnemphasized) {
    show(modifiedFiles(3));
    ChangesList list(window.model());
    list.resize(300, 200);
    list.show();
    const QRect first = list.visualRect(list.lines().index(1));
    window.model().setSelection(ChangesRowID{ChangesGroup::unstaged, "f00000.txt"});
    // Inside the rounded background, left of the letter.
    const QPoint spot(first.left() + 12, first.center().y() + 4);
    // The active highlight colour is the measure in both checks: the row must not have it while
    // the list lacks the keyboard, and must have it afterwards, within a tolerance of 8.
    const QColor highlight = list.palette().color(QPalette::Active, QPalette::Highlight);
    EXPECT_FALSE(test::sameColor(colourAt(*list.viewport(), spot), highlight, 8));
    list.setFocus();
    QApplication::setActiveWindow(&list);
    ASSERT_TRUE(test::runUntil([&] { return list.hasKeyboard(); }, 2s));
    EXPECT_TRUE(test::sameColor(colourAt(*list.viewport(), spot), highlight, 8));
}

TEST_F(ChangesViewsList, ARowBeingWrittenIsDimmedUntilTheModelLetsItGo) {
    // Set before stage() is called, so the write stays unanswered and the row can be drawn while
    // it is being written.
    writer->holds = true;
    show(modifiedFiles(2));
    ChangesList list(window.model());
    list.resize(300, 200);
    list.show();
    const int index = *line(list, ChangesGroup::unstaged, "f00000.txt");
    const QRect box = list.visualRect(list.lines().index(index));
    // The same row drawn before the write. Dimming is judged against this picture and not against
    // fixed colours, which would depend on the palette.
    const QImage before = list.viewport()->grab().toImage();
    window.model().stage({row(ChangesGroup::unstaged, "f00000.txt")});
    ASSERT_TRUE(window.model().isWriting(row(ChangesGroup::unstaged, "f00000.txt")));
    const QImage during = list.viewport()->grab().toImage();
    // The letter's darkest pixel comes nearer the background.
    const auto strongest = [&](const QImage& image) {
        // Starts at the sum for white, 765, and keeps the lowest sum found, that of the darkest
        // pixel. This supposes dark letters on a light background.
        int least = 255 * 3;
        // A strip twenty pixels wide and as high as the row, where the letter is drawn. Taking the
        // darkest pixel in it avoids depending on the letter's exact place.
        for (int x = box.left() + 20; x < box.left() + 40; ++x)
            for (int y = box.top(); y <= box.bottom(); ++y) {
                const QColor c = image.pixelColor(x, y);
                least = std::min(least, c.red() + c.green() + c.blue());
            }
        return least;
    };
    // A rise of more than 60 over three channels is more than 20 in each on average, enough to
    // tell dimming from small differences in drawing.
    EXPECT_GT(strongest(during), strongest(before) + 60);
    writer->release();
    // The answer alone does not end the dimming; the row is let go when a new reading arrives.
    // That reading is given only after the answer is recorded, so it counts as one taken after the
    // write.
    ASSERT_TRUE(test::runUntil(
        [&] { return !window.model().dims().isEmpty() && window.model().dims().begin()->answeredAt; }));
    show(modifiedFiles(3));
    EXPECT_FALSE(window.model().isWriting(row(ChangesGroup::unstaged, "f00000.txt")));
    // The list lays its lines out again at the next turn.
    QCoreApplication::processEvents();
    EXPECT_EQ(strongest(list.viewport()->grab().toImage()), strongest(before));
}

// Over real git: the row's Stage button stages that file alone.
TEST(ChangesViewsListGit, TheRowsStageButtonStagesItsFile) {
    QTemporaryDir temporary;
    const QString repo = temporary.path() + "/repo";
    test::makeRepository(repo);
    SystemCommandRunner runner{500ms};
    test::NullWatcher watcher;
    SystemWallClock gitClock;
    std::unique_ptr<GitService> git = test::localGit(temporary.path(), runner, watcher, gitClock);
    ChangesWindow window;
    window.service = std::shared_ptr<GitService>(git.get(), [](GitService*) {});
    test::writeFile(repo + "/a.txt", "changed\n");
    // A second changed file beside a.txt, so staging more than the chosen row would show in the
    // list of staged paths.
    test::writeFile(repo + "/b.txt", "new\n");
    window.follow(repo);
    ASSERT_TRUE(window.protectionKnown());
    ChangesList list(window.model());
    list.resize(300, 200);
    list.show();
    const int index = *list.lines().indexOf({ChangesGroup::unstaged, "b.txt"});
    const QRect box = list.visualRect(list.lines().index(index));
    // Selecting the row brings its buttons up without the pointer over it, so they can be clicked.
    window.model().setSelection(ChangesRowID{ChangesGroup::unstaged, "b.txt"});
    // An untracked file has two buttons, Discard Changes first and Stage last, so last() is the
    // one that stages. Another button added after Stage would change what is clicked here.
    const QList<QRect> buttons = list.delegate().buttonBoxes(index, box, 2);
    clickList(list.viewport(), buttons.last().center());
    clickList(list.viewport(), buttons.last().center(), QEvent::MouseButtonRelease);
    // Asks git itself what is staged, and waits because the write runs after the click returns.
    // The comparison is exact, so a.txt must not be there.
    ASSERT_TRUE(test::runUntil([&] { return test::stagedPaths(repo) == QStringList{"b.txt"}; }));
    // Follows the repository once more, so the model gets a reading taken after the write and can
    // move the file to the staged group.
    window.follow(repo, 2);
    EXPECT_TRUE(list.lines().indexOf({ChangesGroup::staged, "b.txt"}).has_value());
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

TEST_F(ChangesViewsList, AssistiveTechnologiesHearTheRowsAndActOnThem) {
    show(GitChangeList{{test::change("s.c", GitChange::Mark::modified), test::untracked("n.txt")}, true});
    ChangesList list(window.model());
    list.resize(300, 200);
    list.show();
    // Qt keeps and frees these interfaces itself, so the test does not delete them.
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->text(QAccessible::Name), "Git changes");
    // Each line of the list is one child: the staged header at 0, s.c at 1, the unstaged header at
    // 2 and n.txt at 3. The indexes below follow from this.
    ASSERT_EQ(spoken->childCount(), 4);
    EXPECT_EQ(spoken->child(0)->text(QAccessible::Name), "Staged, 1");
    EXPECT_EQ(spoken->child(0)->text(QAccessible::Value), "Open");
    QAccessibleInterface* untracked = spoken->child(3);
    EXPECT_EQ(untracked->text(QAccessible::Name),
              ChangesPresentation::spoken(window.model().rows(ChangesGroup::unstaged).first()));
    EXPECT_EQ(untracked->role(), QAccessible::Button);
    QAccessibleActionInterface* actions = untracked->actionInterface();
    ASSERT_NE(actions, nullptr);
    // The press comes first, then the actions in the menu's order, Stage before Discard Changes.
    // The row's drawn buttons are the other way round.
    EXPECT_EQ(actions->actionNames(),
              (QStringList{QAccessibleActionInterface::pressAction(), "Stage", "Discard Changes\u2026"}));
    EXPECT_EQ(spoken->child(1)->actionInterface()->actionNames(),
              (QStringList{QAccessibleActionInterface::pressAction(), "Unstage"}));

    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(window.model().selection(), (ChangesRowID{ChangesGroup::unstaged, "n.txt"}));
    EXPECT_TRUE(untracked->state().selected);
    // The press acts like a single click: it selects the row and opens its diff without moving the
    // keyboard there.
    EXPECT_FALSE(window.diffs.last().second);
    // This raises the question and writes nothing, which is why the Stage that follows is expected
    // to be the first call to the service.
    actions->doAction("Discard Changes\u2026");
    EXPECT_TRUE(test::runUntil([&] { return window.model().discardQuestion().has_value(); }));
    actions->doAction("Stage");
    ASSERT_EQ(writer->calls.size(), 1);
    EXPECT_EQ(writer->calls[0].paths, QStringList{"n.txt"});
    // Being written, the row offers no more than its press.
    EXPECT_EQ(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    // The write under way for n.txt does not hold up s.c, which can still be unstaged.
    spoken->child(1)->actionInterface()->doAction("Unstage");
    EXPECT_EQ(writer->calls.last().verb, "unstage");
    spoken->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(window.model().foldedGroups().contains(ChangesGroup::staged));
    // Folding removes s.c from the children, leaving the two headers and n.txt, so what is spoken
    // follows what is shown.
    EXPECT_EQ(spoken->childCount(), 3);
}

} // namespace
} // namespace corvane
