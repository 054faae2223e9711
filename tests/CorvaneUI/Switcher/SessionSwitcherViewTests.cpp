// The switcher panel's words and rules as tables, its rows' spoken labels, and its keys offscreen over a real
// switcher model and store.
#include "CorvaneCore/ProjectFiles/LocalSubfolders.h"
#include "CorvaneCore/Store/ListsTestSupport.h"
#include "CorvaneUI/Look/SwitcherCard.h"
#include "CorvaneUI/Switcher/ArtifactRowView.h"
#include "CorvaneUI/Switcher/FolderRowView.h"
#include "CorvaneUI/Switcher/SessionSwitcherModel.h"
#include "CorvaneUI/Switcher/SessionSwitcherView.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

using View = SessionSwitcherView;

// The cases are in order of precedence. The first argument wins even over a message and typed text
// and gives a single space, not an empty string. A message comes next. Only without either do the
// folder and the typed text choose among the four fixed sentences.
TEST(SwitcherPanelTexts, EmptyListWordsInTheirOrder) {
    const QString typed = QStringLiteral("x");
    EXPECT_EQ(View::emptyText(true, QStringLiteral("gone"), true, typed), QStringLiteral(" "));
    EXPECT_EQ(View::emptyText(false, QStringLiteral("gone"), true, typed), QStringLiteral("gone"));
    EXPECT_EQ(View::emptyText(false, std::nullopt, false, QString()), QStringLiteral("No sessions yet."));
    EXPECT_EQ(View::emptyText(false, std::nullopt, false, typed), QStringLiteral("Nothing matches."));
    EXPECT_EQ(View::emptyText(false, std::nullopt, true, QString()),
              QStringLiteral("No sessions in this folder."));
    EXPECT_EQ(View::emptyText(false, std::nullopt, true, typed),
              QStringLiteral("Nothing in this folder matches."));
}

// Counts and flags both run folders, artifacts, sessions. Four sessions alone get no title, but
// one folder above them titles both sections. A section with no rows stays untitled.
TEST(SwitcherPanelTexts, SectionTitlesAndTheFlatSelection) {
    EXPECT_EQ(View::titles(0, 0, 4), (View::Titles{false, false, false}));
    EXPECT_EQ(View::titles(1, 0, 4), (View::Titles{true, false, true}));
    EXPECT_EQ(View::titles(0, 2, 0), (View::Titles{false, true, false}));
    // Two folders and three artifacts: selection 5 is the first session.
    EXPECT_EQ(View::flatIndex(View::Section::sessions, 0, 2, 3), 5);
    // A flat index is the row within its section plus the sizes of the sections above it. Row 2 of
    // the artifacts comes after two folders, so 2 + 2 = 4.
    EXPECT_EQ(View::flatIndex(View::Section::artifacts, 2, 2, 3), 4);
    EXPECT_EQ(View::flatIndex(View::Section::folders, 1, 2, 3), 1);
}

TEST(SwitcherPanelTexts, FooterHints) {
    using Hint = View::Hint;
    const QString enter = QStringLiteral("\u23CE");
    // The key's spelling differs between platforms, so the expected text is taken from Qt and not
    // written out.
    const QString altEnter = QKeySequence(Qt::ALT | Qt::Key_Return).toString(QKeySequence::NativeText);
    EXPECT_EQ(View::hints({.sessionRunning = true}), (QList<Hint>{{enter, QStringLiteral("Go to Session")},
                                                                  {altEnter, QStringLiteral("Show Only")}}));
    EXPECT_EQ(View::hints({.sessionRunning = false}),
              (QList<Hint>{{enter, QStringLiteral("Resume")}, {altEnter, QStringLiteral("Show Only")}}));
    EXPECT_EQ(View::hints({.artifactSelected = true}),
              (QList<Hint>{{enter, QStringLiteral("Open in Browser")},
                           {altEnter, QStringLiteral("Show Session")}}));
    // A folder still to be created has no Alt+Return hint. The Tab hint appears because a
    // completion is on offer.
    EXPECT_EQ(View::hints({.selectedChoice = FolderChoice::Kind::create, .hasCompletion = true}),
              (QList<Hint>{{enter, QStringLiteral("Make Folder and New Session")},
                           {QStringLiteral("Tab"), QStringLiteral("Complete")}}));
    EXPECT_EQ(View::hints({.selectedChoice = FolderChoice::Kind::noSessions}).first().words,
              QStringLiteral("New Session Here"));
    // No row is selected here, so no Return hint is expected, and the two folder hints must come
    // in this order.
    const QList<Hint> scoped = View::hints({.canStartHere = true, .inFolder = true, .queryEmpty = true});
    ASSERT_EQ(scoped.size(), 2);
    EXPECT_EQ(scoped[0], (Hint{QStringLiteral("Ctrl+Shift+N"), QStringLiteral("New Session Here")}));
    EXPECT_EQ(scoped[1], (Hint{QStringLiteral("Backspace"), QStringLiteral("All Folders")}));
    // "All Folders" goes as soon as the scoped query has text.
    EXPECT_TRUE(View::hints({.inFolder = true, .queryEmpty = false}).isEmpty());
    EXPECT_EQ(View::closeHint(), (Hint{QStringLiteral("Esc"), QStringLiteral("Close")}));
}

TEST(SwitcherPanelTexts, RowsSpokenLabels) {
    // A fixed time, zone and locale keep the date wording independent of the machine running the
    // test.
    const Calendar utc(QTimeZone::utc());
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const Date now = Date::fromQDateTime(QDateTime(QDate(2026, 12, 17), QTime(12, 0), QTimeZone::utc()));
    const SessionSummary::Fields fields{.key =
                                            *SessionKey::fromRaw(QStringLiteral("claude:abc@0123456789ab")),
                                        .displayName = QStringLiteral("Fix the build"),
                                        .project = ProjectRef{.path = QStringLiteral("/work/app")}};
    const SessionArtifact artifact{.url = QUrl(QStringLiteral("https://claude.ai/public/artifacts/1")),
                                   .title = QStringLiteral("Chart"),
                                   .publishedAt = now,
                                   .isOnlyOpened = false};
    const ArtifactRowView::Inputs row{
        .hit = {.artifact = artifact, .session = SessionSummary(fields)},
        .showsProject = true,
        .machine = MachineBadge{.machine = *MachineID::fromRaw(QStringLiteral("0123456789ab")),
                                .name = QStringLiteral("Studio")}};
    // Splitting works only while no part contains a comma and a space itself. Such a part would
    // raise the count above four and stop the test at the size check.
    const QStringList parts =
        ArtifactRowView::accessibilityLabel(row, now, utc, english).split(QStringLiteral(", "));
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[0], QStringLiteral("Artifact Chart"));
    EXPECT_EQ(parts[1], QStringLiteral("from app \u00B7 Fix the build"));
    EXPECT_EQ(parts[2], QStringLiteral("on Studio"));
    // Only the start is checked, which leaves the wording of the time free to change.
    EXPECT_TRUE(parts[3].startsWith(QStringLiteral("published "))) << parts[3].toStdString();

    // The spoken name, new-app, is the last component of the folder's path, while the path spoken
    // after it is the shortened one passed in the inputs.
    const FolderRowView::Inputs create{.folder = FolderChoice::create(QStringLiteral("/work/new-app")),
                                       .path = QStringLiteral("~/new-app")};
    EXPECT_EQ(FolderRowView::symbol(create.folder), QStringLiteral("folder.badge.plus"));
    EXPECT_EQ(FolderRowView::trailing(create.folder, now, utc, english), QStringLiteral("New folder"));
    EXPECT_EQ(FolderRowView::accessibilityLabel(create, now, utc, english),
              QStringLiteral("New folder new-app, ~/new-app"));
    const FolderRowView::Inputs none{.folder = FolderChoice::noSessions(QStringLiteral("/work/empty")),
                                     .path = QStringLiteral("/work/empty")};
    EXPECT_EQ(FolderRowView::accessibilityLabel(none, now, utc, english),
              QStringLiteral("Folder empty, /work/empty, no sessions"));
}

// Counts the children added to the object it watches.
class ChildCounter : public QObject {
public:
    // The count is held by reference, so it must outlive this object. The test declares it first
    // for that reason.
    explicit ChildCounter(int& count)
        : m_count(count) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // A layout or other helper object can also become a child, so only widgets count.
        if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child()->isWidgetType())
            ++m_count;
        // Returning false passes the event on, so watching changes nothing for the watched object.
        return false;
    }

private:
    int& m_count;
};

class SwitcherPanel : public ListsTest {
protected:
    void SetUp() override {
        // The store and clock used below come from the base fixture, so its set-up has to run
        // first.
        ListsTest::SetUp();
        ASSERT_TRUE(home.isValid());
        switcher = std::make_unique<SessionSwitcherModel>(
            *store, 25, 120ms, std::make_shared<LocalSubfolders>(1s), home.path(), *clock);
        View::Host host;
        // The host callbacks only record what the panel asks for. Hiding clears a flag and leaves
        // the real widget on screen, so a test can go on using it.
        host.isVisible = [this] { return visible; };
        host.hide = [this] { visible = false; };
        host.openSelection = [this](bool resuming) { opened.append(resuming); };
        panel = std::make_unique<View>(*switcher, host);
        switcher->start();
        // The tests begin from a settled list, because a load still running could change the rows
        // or the empty text under them.
        ASSERT_TRUE(runUntil([&] { return !switcher->isLoadingList() && !switcher->isSearching(); }));
        panel->show();
        // A field has focus only inside the active window. Without this the hasFocus check would
        // fail, and the short wait below lets the activation be delivered.
        QApplication::setActiveWindow(panel.get());
        panel->field().setFocus();
        QTest::qWait(30);
    }
    // The panel was built on the switcher and the switcher on the store, so they go in reverse
    // order. Leaving them to the fixture's destructor would be too late, as the base has torn down
    // by then.
    void TearDown() override {
        panel.reset();
        switcher.reset();
        ListsTest::TearDown();
    }

    QTemporaryDir home;
    std::unique_ptr<SessionSwitcherModel> switcher;
    std::unique_ptr<View> panel;
    bool visible = true;
    // One entry for each request to open the selection: true from plain Return, false from
    // Alt+Return.
    QList<bool> opened;
};

TEST_F(SwitcherPanel, KeysOnAnEmptyListAndInAFolder) {
    EXPECT_EQ(panel->shownEmptyText(), QStringLiteral("No sessions yet."));
    QLineEdit& field = panel->field();
    // Arrows are consumed and change nothing on an empty list; Tab with nothing to complete too.
    QTest::keyClick(&field, Qt::Key_Down);
    QTest::keyClick(&field, Qt::Key_Up);
    EXPECT_EQ(switcher->selection(), 0);
    // Tab would normally move the focus to the next widget, so the check is that the field still
    // has it.
    QTest::keyClick(&field, Qt::Key_Tab);
    EXPECT_TRUE(field.hasFocus());
    QTest::keyClick(&field, Qt::Key_Return, Qt::AltModifier);
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(opened, (QList<bool>{false, true}));

    switcher->enter(ProjectRef{.path = home.path()});
    EXPECT_EQ(field.placeholderText(), QStringLiteral("Search this folder\u2019s sessions"));
    EXPECT_TRUE(panel->isFooterShown());
    // A repeated Backspace, or one while composing, stays in the folder.
    QTest::keyEvent(QTest::Press, &field, Qt::Key_Backspace, Qt::NoModifier);
    // A single fresh press in the empty field leaves the folder. It is entered again below, so
    // that the next presses have a folder to stay in.
    ASSERT_FALSE(switcher->folder().has_value());
    switcher->enter(ProjectRef{.path = home.path()});
    // The last argument marks the event as auto-repeat, which keyClick does not offer, so the
    // event is built by hand.
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(&field, &repeated);
    EXPECT_TRUE(switcher->folder().has_value());
    // Text being composed is not yet part of the field's text, so the field reads as empty
    // although Backspace belongs to the input method.
    QInputMethodEvent composing(QStringLiteral("k"), {});
    QCoreApplication::sendEvent(&field, &composing);
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_TRUE(switcher->folder().has_value());
    // An empty input method event clears the composed text, so the Backspace further down is an
    // ordinary one.
    QInputMethodEvent committed;
    QCoreApplication::sendEvent(&field, &committed);
    // Typed text is deleted, not the scope left.
    field.setText(QStringLiteral("ab"));
    // Setting the field's text from code does not count as an edit by the user, so the model is
    // given the same query directly.
    switcher->setQuery(QStringLiteral("ab"));
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_TRUE(switcher->folder().has_value());
    EXPECT_EQ(field.text(), QStringLiteral("a"));

    QTest::keyClick(&field, Qt::Key_Escape);
    EXPECT_FALSE(visible);
}

TEST_F(SwitcherPanel, BuildsTheListOnceForSeveralChangesInOneTurn) {
    for (int i = 0; i < 3; ++i)
        insert({.key = QStringLiteral("claude:s%1").arg(i),
                .lastActivity = QStringLiteral("2026-03-0%1 10:00:00.000").arg(i + 1)});
    switcher->reload();
    ASSERT_TRUE(runUntil([&] { return switcher->results().size() == 3 && !switcher->isSearching(); }));
    ASSERT_EQ(panel->rowLabels().size(), 3);
    auto* rows = panel->findChild<QScrollArea*>()->widget();
    // Sessions alone have no title: every child added is a row.
    int added = 0;
    ChildCounter counter(added);
    // The filter goes on after the three rows exist, so they are not counted and any later count
    // means a new row widget.
    rows->installEventFilter(&counter);
    // Two changes of the query in one turn, and the answers, show in the rows already made.
    switcher->setQuery(QStringLiteral("x"));
    // The query ends as it began, so the same three sessions are the right answer.
    switcher->setQuery(QString());
    QCoreApplication::processEvents();
    // The wait is longer than the 120 ms given to the model, which leaves time for late answers
    // whose rows would be counted.
    QTest::qWait(200);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(panel->rowLabels().size(), 3);
}

TEST_F(SwitcherPanel, TakesTheKeyboardBackAtMostThreeTimes) {
    // Something takes the keyboard every time the field gets it.
    QLineEdit thief(panel.get());
    // The placeholder is what the description of this field quotes at the end of the test.
    thief.setPlaceholderText(QStringLiteral("thief"));
    // A child added to a window already shown stays hidden until shown itself, and a hidden field
    // cannot take the focus.
    thief.show();
    // The checks the panel's showing started find its field holding the keyboard and end, before any theft.
    QTest::qWait(200);
    int thefts = 0;
    QObject::connect(qApp, &QApplication::focusChanged, &thief, [&](QWidget*, QWidget* now) {
        if (now == &panel->field()) {
            ++thefts;
            // The theft is queued so that it runs after the current focus change has finished, not
            // nested inside it.
            QMetaObject::invokeMethod(
                &thief, [&] { thief.setFocus(); }, Qt::QueuedConnection);
        }
    });
    // The field must lose the keyboard first. Giving focus to a widget that already has it reports
    // no change, and the first theft would go uncounted.
    thief.setFocus();
    panel->takeKeyboard();
    QTest::qWait(200);
    // The focus taken at once and three checks that took it back.
    EXPECT_EQ(thefts, 4);
    EXPECT_EQ(View::describe(&thief), QStringLiteral("the text field \"thief\""));
    EXPECT_EQ(View::describe(nullptr), QStringLiteral("nothing"));
}

} // namespace

namespace {

// Draws nothing and counts its paint events, standing in for a row of the card.
class PaintCount : public QWidget {
public:
    explicit PaintCount(QWidget* parent = nullptr)
        : QWidget(parent) {
        // A fixed height keeps the layout from resizing one row on account of the other, which
        // would cause repaints of its own.
        setFixedHeight(60);
    }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// A change inside the card (the field's cursor blinking, the spinner turning) repaints what changed, not
// every row of the card over again.
TEST(SwitcherCardPaint, AChangeInsideLeavesTheOtherRowsUnpainted) {
    QWidget panel;
    QVBoxLayout* column = SwitcherCard::holdIn(&panel, View::maximumWidth);
    auto* changing = new PaintCount;
    auto* other = new PaintCount;
    // Adding the rows to the layout makes them children in the panel's window, so they are deleted
    // with it.
    column->addWidget(changing);
    column->addWidget(other);
    panel.resize(400, 200);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    ASSERT_TRUE(QTest::qWaitFor([&] { return changing->paints > 0 && other->paints > 0; }));
    // Showing a window can paint more than once. Late paints are let through here so that they do
    // not fall into the first round.
    QTest::qWait(50);

    for (int change = 0; change < 3; ++change) {
        // An update only schedules a paint, so the round waits for the count to pass this value.
        // The other row's count restarts at zero each round.
        const int before = changing->paints;
        other->paints = 0;
        changing->update();
        ASSERT_TRUE(QTest::qWaitFor([&] { return changing->paints > before; })) << change;
        // A repaint of the other row could arrive just after the first, so it gets time to show up
        // before the check.
        QTest::qWait(20);
        EXPECT_EQ(other->paints, 0) << change;
    }
}

} // namespace
