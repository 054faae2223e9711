// The root view's opening, raising, panels and closing, and its sheets and questions, under the offscreen
// platform on a real window model.
#include "../Window/AppModelSupport.h"

#include "CorvaneUI/Root/LaunchFailureAlert.h"
#include "CorvaneUI/Root/RootView.h"
#include "CorvaneUI/Root/SessionSheets.h"
#include "CorvaneUI/Root/WindowPanes.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>

using namespace corvane;
using namespace corvane::test;

namespace {

QPushButton* rootButton(QMessageBox& box, const QString& title) {
    for (QAbstractButton* button : box.buttons())
        if (button->text() == title) return qobject_cast<QPushButton*>(button);
    return nullptr;
}

void rootClick(QWidget& widget, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
}

} // namespace

TEST(RootSheetSizes, TheWelcomeSheetFollowsTheContentHeight) {
    const QList<std::pair<double, QSize>> table = {
        {1000, {620, 680}}, {740, {620, 680}}, {500, {620, 440}}, {300, {620, 300}}, {0, {620, 680}}};
    for (const auto& [height, size] : table)
        EXPECT_EQ(SessionSheets::welcomeSheetSize(height), size) << height;
}

TEST(RootLaunchFailure, TitledByTheMessageWithTheSuggestionElseATerminalsDetail) {
    const CorvaneError shell = CorvaneError::shellNotStarted(QStringLiteral("tmux: <b>no server</b>"));
    const LaunchFailureAlert::Texts texts = LaunchFailureAlert::texts(shell);
    EXPECT_EQ(texts.title, shell.userMessage());
    EXPECT_EQ(texts.message, shell.recoverySuggestion() ? shell.recoverySuggestion()
                                                        : std::optional<QString>("tmux: <b>no server</b>"));
    const CorvaneError edit = CorvaneError::editNotSaved(QStringLiteral("locked"));
    EXPECT_EQ(LaunchFailureAlert::texts(edit).message, edit.recoverySuggestion());
}

TEST_F(WindowModelTest, TheStopQuestionNamesTheSessionAndItsComputerAndClearsWhenClosed) {
    machines.put({.id = "other", .name = "studio", .state = MachineState::off()});
    auto model = make(WindowID::primary(), true);
    QWidget window;
    SessionSheets sheets(MenuParts::of(*model), &window, {});
    EXPECT_EQ(sheets.stopQuestion(), nullptr);

    const SessionSummary here = summary(SummaryRow{.key = "claude:a", .name = "Fix tests"});
    model->actions().setStoppingSession(here);
    QMessageBox* box = sheets.stopQuestion();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Stop Fix tests?");
    EXPECT_EQ(box->informativeText(), model->actions().stopMessage(here));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    ASSERT_NE(rootButton(*box, "Stop Process"), nullptr);
    EXPECT_EQ(box->buttonRole(rootButton(*box, "Stop Process")), QMessageBox::DestructiveRole);
    EXPECT_EQ(box->buttonRole(rootButton(*box, "Cancel")), QMessageBox::RejectRole);
    // Closed without a button: nothing stops and the question goes.
    box->done(0);
    EXPECT_FALSE(model->actions().stoppingSession().has_value());
    EXPECT_EQ(sheets.stopQuestion(), nullptr);

    const SessionSummary there =
        summary(SummaryRow{.key = "claude:b@" + otherMachine().rawValue(), .name = "Fix tests"});
    model->actions().setStoppingSession(there);
    ASSERT_NE(sheets.stopQuestion(), nullptr);
    EXPECT_EQ(sheets.stopQuestion()->text(), "Stop Fix tests on studio?");
    rootButton(*sheets.stopQuestion(), "Cancel")->click();
    EXPECT_FALSE(model->actions().stoppingSession().has_value());

    // Cleared elsewhere, the box goes without answering.
    model->actions().setStoppingSession(here);
    QPointer<QMessageBox> shown = sheets.stopQuestion();
    model->actions().setStoppingSession(std::nullopt);
    EXPECT_EQ(sheets.stopQuestion(), nullptr);
    settle();
    EXPECT_TRUE(shown.isNull());
}

TEST_F(WindowModelTest, SheetsShowWhileTheirValuesHoldAndClearThemWhenClosed) {
    auto model = make();
    QWidget window;
    window.resize(900, 500);
    int made = 0;
    bool welcome = false;
    SessionSheets sheets(MenuParts::of(*model), &window,
                         {.newSessionSheet =
                              [&](QWidget* parent) {
                                  ++made;
                                  return new QDialog(parent);
                              },
                          .welcomeSheetVisible = [&] { return welcome; },
                          .hideWelcomeSheet = [&] { welcome = false; }});
    model->newSessions().setNewSessionVisible(true);
    ASSERT_NE(sheets.newSessionSheet(), nullptr);
    EXPECT_EQ(sheets.newSessionSheet()->windowModality(), Qt::WindowModal);
    sheets.newSessionSheet()->reject();
    EXPECT_FALSE(model->newSessions().newSessionVisible());
    model->newSessions().setNewSessionVisible(true);
    EXPECT_EQ(made, 2);
    model->newSessions().setNewSessionVisible(false);
    EXPECT_EQ(sheets.newSessionSheet(), nullptr);

    // The rename sheet is replaced by a new value, and closing it clears the value.
    model->edits().setRenamingSession(summary("claude:a"));
    QPointer<QDialog> first = sheets.renameSheet();
    ASSERT_FALSE(first.isNull());
    model->edits().setRenamingSession(summary("claude:b"));
    EXPECT_NE(sheets.renameSheet(), first.data());
    sheets.renameSheet()->reject();
    EXPECT_FALSE(model->edits().renamingSession().has_value());

    welcome = true;
    sheets.followWelcome();
    ASSERT_NE(sheets.welcomeSheet(), nullptr);
    EXPECT_EQ(sheets.welcomeSheet()->size(), QSize(620, 440));
    sheets.welcomeSheet()->reject();
    EXPECT_FALSE(welcome);
}

TEST_F(WindowModelTest, TheRootViewReopensSavedWindowsOnceFromThePrimaryWindowOnly) {
    WindowRegistry registry([this](const WindowID& window) { return make(window); });
    registry.setWaiting({secondaryWindow, otherWindow});
    QList<WindowID> opened;
    const RootView::OpenWindow open = [&](const WindowID& window) { opened.append(window); };

    {
        RootView other(rootModel(registry.model(secondaryWindow)),
                       {.windows = &registry, .openWindow = open});
        other.show();
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_EQ(registry.waiting().size(), 2);
    }
    // Gone, the view handed its model back.
    EXPECT_EQ(registry.count(), 0);

    auto primary =
        std::make_unique<RootView>(rootModel(registry.model(WindowID::primary())),
                                   RootView::Surroundings{.windows = &registry, .openWindow = open});
    primary->show();
    EXPECT_EQ(opened, (QList<WindowID>{secondaryWindow, otherWindow}));
    primary.reset();
    primary = std::make_unique<RootView>(rootModel(registry.model(WindowID::primary())),
                                         RootView::Surroundings{.windows = &registry, .openWindow = open});
    primary->show();
    EXPECT_EQ(opened.size(), 2);
    primary.reset();
    drainWrites();
}

TEST_F(WindowModelTest, TheRootViewRaisesTheWindowItsModelAsksForThenClearsTheRequest) {
    auto model = make();
    QList<WindowID> opened;
    RootView view(rootModel(*model), {.openWindow = [&](const WindowID& window) { opened.append(window); }});
    model->tabs().setWindowToRaise(std::nullopt);
    EXPECT_TRUE(opened.isEmpty());
    model->tabs().setWindowToRaise(secondaryWindow);
    EXPECT_EQ(opened, QList<WindowID>{secondaryWindow});
    EXPECT_FALSE(model->tabs().windowToRaise().has_value());
}

TEST_F(WindowModelTest, PanelsCoverThePanesAndABackdropClickHidesTheSwitcher) {
    auto model = make();
    bool finder = false;
    RootView view(rootModel(*model), {},
                  {.switcherPanel = [](QWidget* parent) { return new QWidget(parent); },
                   .finderVisible = [&] { return finder; },
                   .hideFinder = [&] { finder = false; }});
    view.resize(1000, 700);
    view.show();
    model->newSessions().setSwitcherVisible(true);
    QWidget* backdrop = view.switcherBackdrop();
    ASSERT_NE(backdrop, nullptr);
    EXPECT_EQ(backdrop->geometry(), view.rect());
    EXPECT_FALSE(view.panes().isEnabled());
    const QWidget* panel = backdrop->findChild<QWidget*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->geometry().topLeft(), QPoint(16, 80));
    EXPECT_EQ(panel->width(), 1000 - 32);

    // Both up: the finder lies above the switcher.
    finder = true;
    view.followPanels();
    ASSERT_NE(view.finderBackdrop(), nullptr);
    const QObjectList children = view.children();
    EXPECT_GT(children.indexOf(view.finderBackdrop()), children.indexOf(backdrop));
    rootClick(*view.finderBackdrop(), QPoint(5, 5));
    view.followPanels();
    EXPECT_FALSE(finder);
    EXPECT_EQ(view.finderBackdrop(), nullptr);

    rootClick(*view.switcherBackdrop(), QPoint(5, 5));
    EXPECT_FALSE(model->newSessions().switcherVisible());
    EXPECT_EQ(view.switcherBackdrop(), nullptr);
    EXPECT_TRUE(view.panes().isEnabled());
}

TEST_F(WindowModelTest, TheWindowTitleIsPlainText) {
    auto model = make();
    QMainWindow window;
    auto* view = new RootView(rootModel(*model), {.startsModel = false});
    window.setCentralWidget(view);
    window.show();
    EXPECT_EQ(window.windowHandle()->title(), "Corvane");
    model->tabs().setOpenSession(summary(SummaryRow{.key = "claude:a", .name = "&Quit <b>[*]"}));
    EXPECT_EQ(window.windowHandle()->title(), "&Quit <b>[*]");
}

TEST_F(WindowModelTest, WithoutARegistryClosingStopsTheModelItself) {
    auto model = make();
    {
        RootView view(rootModel(*model), {});
        view.show();
        settle();
        EXPECT_TRUE(model->browser().isObserving());
    }
    EXPECT_FALSE(model->browser().isObserving());
}

TEST_F(WindowModelTest, TheListsReadingBeginsWithTheViewAndTheRestOfTheOpeningWithItsShowing) {
    auto model = make();
    {
        RootView view(rootModel(*model), {});
        EXPECT_TRUE(model->browser().isObserving());
        EXPECT_FALSE(view.hasOpened());
    }
    // Never shown, the view still hands back what it started.
    EXPECT_FALSE(model->browser().isObserving());

    auto started = make();
    RootView view(rootModel(*started), {.startsModel = false});
    EXPECT_FALSE(started->browser().isObserving());
}
