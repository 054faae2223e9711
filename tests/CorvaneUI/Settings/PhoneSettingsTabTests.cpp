// The Claude App tab over a real phone console: its status line, Claude Code's own question answered through
// the scripted agent's real menu, the screen of a start held up, the started-anew note and the log by day.
#include "../PhoneConsole/PhoneConsoleLifeSupport.h"

#include "CorvaneUI/Settings/PhoneConsoleViews.h"
#include "CorvaneUI/Settings/PhoneSettingsModel.h"
#include "CorvaneUI/Settings/PhoneSettingsView.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>

namespace corvane::test::phone {
namespace life_tests {

namespace {

using Status = PhoneConsole::Status;

// The tab as the settings window shows it, with the console.
class Tab {
public:
    // The view is a child of the window, so the window deletes it and Tab keeps only a plain
    // pointer. The console has to be handed over before status() is used: a view without one has
    // no status view, and status() dereferences it unchecked.
    Tab(AppSettings& settings, const QString& home, PhoneConsole& console) {
        view = new PhoneSettingsView(settings, home, &window);
        view->setPhone(&console);
        window.show();
    }
    PhoneConsoleStatusView& status() const { return *view->status(); }
    // isVisibleTo asks whether the widget would show if the view did, so a hidden parent between
    // the two counts while the state of the window around them does not. A null widget counts as
    // not shown.
    bool shows(const QWidget* widget) const { return widget && widget->isVisibleTo(view); }

    QWidget window;
    PhoneSettingsView* view = nullptr;
};

// Builds a checkbox menu by hand, so a test needs no agent to get one. The ticks may be shorter
// than the labels, and a label without a tick of its own starts unticked: three labels with {true}
// tick only the first. Without a confirmation the menu carries none, and the button's text is left
// to the view.
StartupMenu boxes(QStringList labels, QList<bool> ticks, std::optional<QString> confirmation = std::nullopt) {
    StartupMenu menu{.kind = StartupMenu::Kind::checkboxes, .words = QStringLiteral("Pick the tools")};
    for (qsizetype i = 0; i < labels.size(); ++i)
        menu.options.append({.label = labels[i], .ticked = ticks.value(i, false)});
    if (confirmation) menu.confirmation = StartupMenu::Option{.label = *confirmation};
    return menu;
}

// Each call makes a new id, so two entries with the same time and text are still two entries.
PhoneConsoleLog::Entry entryAt(const QDateTime& at, const QString& text) {
    return {QUuid::createUuid(), Date::fromQDateTime(at), text};
}

} // namespace

// The statuses are set straight on the console's property and read back with no turn of the event
// loop in between, so the view has to follow the property at once.
TEST_F(ConsoleLife, TheStatusLineReadsEachStatusAndOffersTryAgainOnlyAfterGivingUp) {
    make();
    Tab tab(*phone.settings, phone.home.path(), *console);
    struct Case {
        Status status;
        const char* symbol;
        NamedColor color;
        QString words;
        bool tryAgain;
    };
    const QString reason = QStringLiteral("Claude Code exited with status 1.");
    // The unavailable and gave-up cases share their reason, symbol and colour and differ only in
    // the button, so the button has to follow the kind of status and not its text. The cases after
    // them also check that the button goes away again.
    const QList<Case> cases = {
        {Status::restarting(reason), "clock", NamedColor::secondary(), reason + QStringLiteral(" Starting it again\u2026"), false},
        {Status::running(QStringLiteral("Corvane \u00B7 studio")), "checkmark.circle.fill", NamedColor::green(),
         QStringLiteral("In your Code list as Corvane \u00B7 studio."), false},
        {Status::unavailable(reason), "exclamationmark.triangle.fill", NamedColor::orange(), reason, false},
        {Status::gaveUp(reason), "exclamationmark.triangle.fill", NamedColor::orange(), reason, true},
        {Status::off(), "circle", NamedColor::secondary(),
         QStringLiteral("Off. Its entry in the Claude app stays offline until this is on again."), false},
        {Status::starting(), "clock", NamedColor::secondary(), QStringLiteral("Starting\u2026"), false},
        {Status::notUp(), "exclamationmark.triangle.fill", NamedColor::orange(),
         QStringLiteral("Claude Code started, but Remote Control hasn\u2019t come up."), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.toStdString());
        console->bindableStatus().setValue(c.status);
        EXPECT_EQ(tab.status().symbol(), QString::fromLatin1(c.symbol));
        // The colour is asked of the model, since the check is on the value chosen for a status
        // and not on what gets painted.
        EXPECT_EQ(PhoneSettingsModel::statusLine(c.status).color, c.color);
        EXPECT_EQ(tab.status().words()->text(), c.words);
        EXPECT_TRUE(tab.status().words()->wordWrap());
        EXPECT_EQ(tab.shows(tab.status().tryAgainButton()), c.tryAgain);
    }
    // With the console switched off, "Try Again" starts nothing.
    console->bindableStatus().setValue(Status::gaveUp(reason));
    phone.settings->setPhoneConsole(false);
    tab.status().tryAgainButton()->click();
    // The count runs from the start of the test, so it also proves that none of the statuses set
    // by hand above launched anything.
    EXPECT_EQ(port->launches, 0);
}

// The whole road of an answer: the steps file makes the agent put up its menu, the console turns
// that into a question, the view makes boxes of it, and the click goes back to the agent, which
// writes down what it was given. The steps have to be in place before the console starts the
// agent.
TEST_F(ConsoleRoad, ACheckboxMenuPartlyTickedIsConfirmedWithThoseLabels) {
    write("scripted-steps", "menu boxes\n");
    make();
    Tab tab(*phone.settings, phone.home.path(), *console);
    runTask(console->start({}));
    ASSERT_TRUE(hasCurrent());
    // The menu comes from another process, so its arrival is waited for. The view is then read
    // without a further wait, because it is built as the question is set.
    ASSERT_TRUE(stepUntil([&] { return console->ownQuestion().has_value(); }));
    PhoneConsoleOwnQuestionView* question = tab.status().question();
    ASSERT_TRUE(question);
    ASSERT_EQ(question->boxes().size(), 3);
    QStringList ticked;
    for (QCheckBox* box : question->boxes())
        if (box->isChecked()) ticked.append(box->text());
    EXPECT_EQ(ticked, (QStringList{"files", "web"})) << "the boxes the menu shows ticked";
    ASSERT_TRUE(question->confirmButton());
    EXPECT_EQ(question->confirmButton()->text(), QStringLiteral("Confirm")) << "the menu's own confirming line";
    EXPECT_EQ(question->rejectAllButton()->text(), QStringLiteral("Reject All"));
    question->confirmButton()->click();
    // The question and its view are gone as soon as the click returns, before the agent has
    // reacted. Only the agent's result file needs waiting for.
    EXPECT_FALSE(console->ownQuestion());
    EXPECT_FALSE(tab.status().question());
    ASSERT_TRUE(stepUntil([&] { return exists("scripted-menu-result"); }));
    // No box was touched, so the labels are the two the menu itself had ticked. An answer that
    // toggled every ticked label again would have unticked them and left neither here.
    EXPECT_EQ(read("scripted-menu-result").trimmed(), "ticked: files web");
}

TEST_F(ConsoleLife, AnotherMenuGetsAFreshQuestionAndItsOwnConfirmation) {
    make();
    Tab tab(*phone.settings, phone.home.path(), *console);
    console->bindableOwnQuestion().setValue(boxes({"files", "git"}, {false, false}));
    PhoneConsoleOwnQuestionView* first = tab.status().question();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->confirmButton()->text(), QStringLiteral("Confirm")) << "no confirming line of its own";
    first->boxes().at(1)->setChecked(true);
    EXPECT_EQ(first->ticked(), QSet<QString>{"git"});
    // The same menu keeps the view and what was ticked.
    console->bindableOwnQuestion().setValue(boxes({"files", "git"}, {false, false}));
    // Comparing the pointers is the point: a rebuilt view would start from the menu's own ticks,
    // and "git", ticked by hand above, would be lost.
    EXPECT_EQ(tab.status().question(), first);

    console->bindableOwnQuestion().setValue(boxes({"files", "git", "web"}, {true}, QStringLiteral("Use these")));
    PhoneConsoleOwnQuestionView* second = tab.status().question();
    ASSERT_TRUE(second);
    // Only the address of the first view is used from here on, since the menu it belonged to has
    // been replaced.
    EXPECT_NE(second, first);
    // {true} covers just the first label, so "files" is ticked and "git" and "web" are not. The
    // tick put on "git" in the earlier menu must not carry over, though the label is the same.
    EXPECT_EQ(second->ticked(), QSet<QString>{"files"}) << "ticked anew from the menu";
    EXPECT_EQ(second->confirmButton()->text(), QStringLiteral("Use these"));

    // A single choice: one button per option.
    StartupMenu choice{.kind = StartupMenu::Kind::singleChoice, .words = QStringLiteral("Trust?")};
    choice.options = {{.label = QStringLiteral("Yes")}, {.label = QStringLiteral("No, exit")}};
    console->bindableOwnQuestion().setValue(choice);
    ASSERT_TRUE(tab.status().question());
    ASSERT_EQ(tab.status().question()->choices().size(), 2);
    EXPECT_EQ(tab.status().question()->choices().at(1)->text(), QStringLiteral("No, exit"));
    // Neither this menu nor the first one has a confirmation. A checkbox menu then falls back to
    // "Confirm", while a single choice gets no such button, as pressing an option is already the
    // answer.
    EXPECT_FALSE(tab.status().question()->confirmButton());
    // Without a console session the answer is dropped and the question stays.
    tab.status().question()->choices().at(0)->click();
    EXPECT_TRUE(console->ownQuestion());
}

TEST_F(ConsoleLife, TheScreenAndTheStartedAnewNoteComeAndGo) {
    // The flag is stored before make() builds the console, so the note is already due when the tab
    // opens.
    phone.defaults->setValue(QStringLiteral("PhoneConsole.StartedAnew"), true);
    make();
    Tab tab(*phone.settings, phone.home.path(), *console);
    EXPECT_FALSE(tab.shows(tab.status().screen()));
    console->bindableStartupScreen().setValue(QStringLiteral("Pick a theme"));
    EXPECT_TRUE(tab.shows(tab.status().screenTitle()));
    ASSERT_TRUE(tab.shows(tab.status().screen()));
    EXPECT_EQ(tab.status().screen()->toPlainText(), QStringLiteral("Pick a theme"));
    EXPECT_TRUE(tab.status().screen()->isReadOnly());
    // The height is fixed and does not follow the text: one short line takes the same room as a
    // full screen.
    EXPECT_EQ(tab.status().screen()->height(), PhoneConsoleStatusView::screenHeight);
    console->bindableStartupScreen().setValue(std::nullopt);
    EXPECT_FALSE(tab.shows(tab.status().screen()));

    ASSERT_TRUE(tab.shows(tab.status().startedAnewRow()));
    // One click has to clear the note in three places: the console's own state, the row on the
    // page and the stored flag, which would otherwise bring the note back later.
    tab.status().gotItButton()->click();
    EXPECT_FALSE(console->startedAnew());
    EXPECT_FALSE(tab.shows(tab.status().startedAnewRow()));
    // The fallback is true, so false can only come from a value that was really stored.
    EXPECT_FALSE(phone.defaults->boolValue(QStringLiteral("PhoneConsole.StartedAnew"), true));
}

TEST_F(ConsoleLife, TheLogIsShownByDayAndScrollsFromSevenEntries) {
    make();
    Tab tab(*phone.settings, phone.home.path(), *console);
    EXPECT_TRUE(tab.shows(tab.view->logEmpty())) << "an empty log";
    // The times are made in the system's zone because the days are cut by the current calendar. In
    // another zone the two times around midnight could fall on one day.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime late(QDate(2026, 3, 9), QTime(23, 59), zone);
    const QDateTime early(QDate(2026, 3, 10), QTime(0, 1), zone);
    QList<PhoneConsoleLog::Entry> log;
    // Newest first: i = 0 gives 00:06 and i = 4 gives 00:02, all on 10 March. The entry added
    // after the loop, 23:59 on 9 March, makes six entries over two days.
    for (int i = 0; i < 5; ++i)
        log.append(entryAt(early.addSecs(60 * (5 - i)), QStringLiteral("Started a session in notes")));
    log.append(entryAt(late, QStringLiteral("Resumed Login redirect")));
    console->bindableLog().setValue(log);
    // This reference is used again after the log has grown, so the log view has to update in place
    // and not be replaced by another.
    PhoneConsoleLogView& view = *tab.view->log();
    EXPECT_FALSE(tab.shows(view.empty()));
    EXPECT_FALSE(view.box()) << "6 entries show directly";
    ASSERT_EQ(view.headings().size(), 2) << "23:59 and 00:01 fall on two days";
    // 00:01 less 60 seconds is midnight, the start of the newer day, which stands first. The
    // expected heading is computed because its wording can depend on the current date and locale.
    EXPECT_EQ(view.headings().at(0)->text(),
              PhoneSettingsModel::dayHeading(Date::fromQDateTime(early.addSecs(-60)), Calendar::current()));
    EXPECT_EQ(view.times().size(), 6);
    EXPECT_EQ(view.times().last()->text(), QLocale().toString(QTime(23, 59), QLocale::ShortFormat));

    // 22:59 on 9 March joins the older day, so this seventh entry changes the count but not the
    // days. Six entries show directly and seven get the scrolling box.
    log.append(entryAt(late.addSecs(-3600), QStringLiteral("Stopped")));
    console->bindableLog().setValue(log);
    ASSERT_TRUE(view.box()) << "7 entries scroll";
    EXPECT_EQ(view.box()->height(), PhoneConsoleLogView::boxHeight);

    // Only neighbouring entries of one day are joined.
    const Calendar calendar = Calendar::current();
    // The entries fall on 10, 9 and 10 March, as 30 seconds before 00:01 is still the 10th.
    // Grouping goes by neighbours, so the 10th appears twice, with the same start, and nothing is
    // sorted or merged.
    const QList<PhoneSettingsModel::Day> days = PhoneSettingsModel::days(
        {entryAt(early, "a"), entryAt(late, "b"), entryAt(early.addSecs(-30), "c")}, calendar);
    ASSERT_EQ(days.size(), 3);
    EXPECT_EQ(days.at(0).start, days.at(2).start);

    // Today and yesterday read as the locale's words.
    const QString today = PhoneSettingsModel::dayHeading(calendar.startOfDay(Date::now()), calendar, QLocale::c());
    EXPECT_EQ(today, QStringLiteral("Today"));
}

TEST_F(ConsoleLife, TextFromTheConsoleIsShownWholeAndAsPlainText) {
    phone.defaults->setValue(QString::fromLatin1(PhoneConsoleLog::key), QStringLiteral("not a list"));
    make();
    Tab tab(*phone.settings, phone.home.path(), *console);
    EXPECT_TRUE(tab.shows(tab.view->logEmpty())) << "a log of another type reads as empty";

    QStringList labels;
    // Markup of 16 or 17 characters and 1980 letters without a break make a label of just under
    // 2000 characters, which gives line wrapping no place to break its long part.
    for (int i = 0; i < 40; ++i)
        labels.append(QStringLiteral("<b>%1</b> [a](b) ").arg(i) + QString(2000 - 20, u'x'));
    StartupMenu menu = boxes(labels, {});
    menu.words = QStringLiteral("<b>bold?</b> [a](b)");
    console->bindableOwnQuestion().setValue(menu);
    PhoneConsoleOwnQuestionView* question = tab.status().question();
    ASSERT_TRUE(question);
    ASSERT_EQ(question->boxes().size(), 40);
    EXPECT_TRUE(question->boxes().first()->text().startsWith(QStringLiteral("<b>0</b> [a](b)")));
    // Qt shows a tooltip that looks like HTML as rich text, so the label has to be escaped there,
    // while the box keeps the raw text.
    EXPECT_TRUE(question->boxes().first()->toolTip().contains(QStringLiteral("&lt;b&gt;0")))
        << "the whole label, escaped";
    // A QLabel left at its default guesses the format from the text and would render the tags. The
    // search goes through all descendants, so a label added to the question later is checked too.
    for (QLabel* label : question->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // Forty labels of unbroken text must not push the page past its set width.
    EXPECT_LE(tab.view->width(), PhoneSettingsView::pageWidth);

    // The tail is 9 characters long, so the screen holds exactly 1024 * 1024 = 1,048,576
    // characters. With the markup at the very end, a cut anywhere would show in the comparison.
    const QString screen = QString(1024 * 1024 - 9, u'y') + QStringLiteral("<b>[a](b)");
    console->bindableStartupScreen().setValue(screen);
    EXPECT_EQ(tab.status().screen()->toPlainText(), screen);
    console->bindableStatus().setValue(Status::gaveUp(QStringLiteral("<b>no</b> [a](b)")));
    EXPECT_EQ(tab.status().words()->textFormat(), Qt::PlainText);
    EXPECT_EQ(tab.status().words()->text(), QStringLiteral("<b>no</b> [a](b)"));
}

TEST(PhoneSettingsTab, WithoutAConsoleTheTabShowsNoStateAndAnEmptyLog) {
    TemporaryHome home;
    UserDefaults defaults(home.filePath(QStringLiteral("defaults.json")));
    AppSettings settings(defaults, home.path());
    QWidget window;
    // setPhone is never called here. The window owns the view and is declared after the settings,
    // so the view is gone before the settings it refers to.
    auto* view = new PhoneSettingsView(settings, home.path(), &window);
    EXPECT_FALSE(view->status());
    // The window is never shown, so isVisible() would be false for every widget; isVisibleTo
    // leaves the window out of it.
    EXPECT_TRUE(view->logEmpty()->isVisibleTo(view));
    EXPECT_EQ(view->logEmpty()->text(), QStringLiteral("Nothing yet."));
}

} // namespace life_tests
} // namespace corvane::test::phone
