/*
 * Builds the workspace's widgets on a window model and checks what they show, what they say to the
 * screen reader and which clicks and keys they take. A test changes the model, or moves a clock by
 * hand, and then reads the widgets back. Some widgets follow at once, others through the event
 * loop, and for those turn() or runUntil() has to run before the check. The callbacks handed to
 * the views write to local variables or to the fixture by reference, so whatever they write to is
 * declared before the view and outlives it.
 */
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/TerminalButton.h"
#include "CorvaneUI/Machines/RemoteNotes.h"
#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Root/WorkspaceWiring.h"
#include "CorvaneUI/Terminal/ProgramCopies.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "CorvaneUI/Window/AppModelRunnerSupport.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowFind.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Workspace/ArtifactItem.h"
#include "CorvaneUI/Workspace/ProgramCopyItem.h"
#include "CorvaneUI/Workspace/RemoteNoteItem.h"
#include "CorvaneUI/Workspace/RemoteOverlayView.h"
#include "CorvaneUI/Workspace/ResumeBar.h"
#include "CorvaneUI/Workspace/SessionWorkspace.h"
#include "CorvaneUI/Workspace/StartingSessionView.h"
#include "CorvaneUI/Workspace/StopNoticeView.h"
#include "CorvaneUI/Workspace/WorkspaceView.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using runner::entry;

// What the workspace's views said to the screen reader.
struct SpokenWorkspace {
    // One entry for each announcement, in order and with repeats kept, so a test can tell that an
    // equal text was spoken twice.
    QStringList said;
    // The callback holds this object's address, so the object must stay in place and outlive the
    // views that were given the announcer.
    Announcer announcer() {
        return {.announce = [this](const QString& text) { said << text; }};
    }
};

// A parent that counts the clicks that reach it.
class ClickCountingArea : public QWidget {
public:
    int presses = 0;

protected:
    // Qt passes a mouse press that a child ignores on to its parent, so the count rises when a
    // child lets a press through. The base class is not called, as it would ignore the event and
    // send it further up.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class WorkspaceViewsTest : public WindowWithRunnerTest {
protected:
    // Handling one event can post another, so a single pass might stop halfway through a chain of
    // updates. This does not wait for time to pass: a timer set for later needs the clock moved,
    // or runUntil().
    static void turn() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // A member and not a local, so it is still there when the views made in a test's body are
    // destroyed.
    SpokenWorkspace spoken;
};

TEST_F(WorkspaceViewsTest, NamesTheTerminalThatCopied) {
    auto bare = make();
    // Without a runner there is nothing to look the terminal up in, so the general wording is the
    // answer.
    EXPECT_EQ(bare->running().programCopySource(ExecutionID()), QStringLiteral("A session"));

    auto model = restoredWithRunner();
    RunningSession fixing = entry(QStringLiteral("claude:fix"));
    fixing.displayName = QStringLiteral("Fix tests");
    world.put(fixing);
    putShells(fixing.session);
    // Shells are put under a key that has no running session, which gives a terminal whose
    // neighbour can't be named.
    putShells(runner::key(QStringLiteral("claude:gone")));
    const ExecutionID besideRunning = world.runner->shells().shells(fixing.session).first().id();
    const ExecutionID besideGone =
        world.runner->shells().shells(runner::key(QStringLiteral("claude:gone"))).first().id();

    // The four answers go from the most to the least known: the session's own terminal, a shell
    // beside a named session, a shell whose session is not among the running ones, and an ID that
    // matches nothing.
    EXPECT_EQ(model->running().programCopySource(fixing.execution.id), QStringLiteral("“Fix tests”"));
    EXPECT_EQ(model->running().programCopySource(besideRunning), QStringLiteral("A terminal beside “Fix tests”"));
    EXPECT_EQ(model->running().programCopySource(besideGone), QStringLiteral("A terminal"));
    EXPECT_EQ(model->running().programCopySource(ExecutionID()), QStringLiteral("A session"));
}

TEST_F(WorkspaceViewsTest, CopyItemSpeaksEachNoteAndShrinksToTheSymbol) {
    auto bare = make();
    ProgramCopyItem nothing(workspaceModel(*bare), spoken.announcer());
    EXPECT_EQ(nothing.shownForm(), std::nullopt) << "nothing without a runner";

    auto model = restoredWithRunner();
    RunningSession fixing = entry(QStringLiteral("claude:fix"));
    // The tags show that a name is treated as text. The spoken note and the accessible name keep
    // them as typed, while the tooltip, which Qt may read as rich text, has to escape them.
    fixing.displayName = QStringLiteral("<b>Fix</b>");
    world.put(fixing);
    ProgramCopyItem item(workspaceModel(*model), spoken.announcer());
    EXPECT_EQ(item.shownForm(), std::nullopt);
    // The same note comes twice on purpose: the text does not change, yet a second copy took place
    // and has to be announced too.
    world.terminals->programCopies().note(fixing.execution.id, 3);
    world.terminals->programCopies().note(fixing.execution.id, 3);
    const QString spokenNote = QStringLiteral("“<b>Fix</b>” copied 3 characters to the clipboard.");
    EXPECT_EQ(spoken.said, QStringList({spokenNote, spokenNote}));

    // The width picks the form. The size hint has room for form 0, the full text. The width of
    // “Copied 3 characters” plus 40 px for what surrounds it fits form 1 but not form 0. The
    // minimum leaves form 3, the empty text beside the symbol.
    item.resize(item.sizeHint());
    EXPECT_EQ(item.shownForm(), 0);
    item.resize(QFontMetrics(item.font()).horizontalAdvance(QStringLiteral("Copied 3 characters")) + 40, 20);
    EXPECT_EQ(item.shownForm(), 1);
    item.resize(item.minimumSizeHint());
    EXPECT_EQ(item.shownForm(), 3);
    // The label and help stay whole, tags and all.
    EXPECT_EQ(item.accessibleName(), QStringLiteral("“<b>Fix</b>” copied 3 characters to the clipboard"));
    EXPECT_TRUE(item.toolTip().contains(QStringLiteral("&lt;b&gt;Fix&lt;/b&gt;")))
        << item.toolTip().toStdString();

    // Moving the time by exactly the duration already ends the note, and the item is empty without
    // a turn of the event loop.
    world.advance(ProgramCopies::duration);
    EXPECT_EQ(item.shownForm(), std::nullopt);
}

TEST_F(WorkspaceViewsTest, StopNoticeShowsSpeaksHoldsAndResumes) {
    auto model = restored();
    QWidget area;
    area.resize(900, 500);
    StopNoticeView notice(model->actions(), spoken.announcer(), &area);
    // The area is not shown in this test, so isVisible() would be false throughout. isVisibleTo()
    // tells whether the notice would show if the area did.
    EXPECT_FALSE(notice.isVisibleTo(&area));

    model->actions().stopNotices().show(QStringLiteral("Fix tests was stopped."));
    model->actions().stopNotices().show(QStringLiteral("Fix tests was stopped."));
    EXPECT_EQ(spoken.said.size(), 2) << "equal notices are each spoken";
    EXPECT_TRUE(notice.isVisibleTo(&area));
    EXPECT_FALSE(notice.resumeButton()->isVisibleTo(&notice));
    // A notice without a session to resume has no button, so its right margin is the wide one. The
    // notice with a session, below, shows the button and narrows the margin to 6.
    EXPECT_EQ(notice.layout()->contentsMargins().right(), 12);
    EXPECT_LE(notice.width(), StopNoticeView::maximumWidth);

    const SessionSummary stopped = runner::listed(QStringLiteral("claude:stopped"));
    // 400 letters without a space leave no place to break between words, so the notice has to cut
    // inside the run to keep its maximum width. The tag at the end checks that the tooltip shows
    // it as typed.
    model->actions().stopNotices().show(QString(400, QLatin1Char('x')) + QStringLiteral(" <b>"), stopped);
    EXPECT_TRUE(notice.resumeButton()->isVisibleTo(&notice));
    EXPECT_EQ(notice.layout()->contentsMargins().right(), 6);
    EXPECT_LE(notice.width(), StopNoticeView::maximumWidth);
    // The label's text carries its own line breaks, so one newline means two lines.
    EXPECT_EQ(notice.textLabel()->text().count(u'\n'), 1) << "two lines, the second cut";
    EXPECT_EQ(notice.textLabel()->toolTip(),
              PlainText::toolTip(QString(400, QLatin1Char('x')) + QStringLiteral(" <b>")))
        << "the whole text, shown as typed";

    // Held while the pointer rests on it, then at least three more seconds.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // The event is sent to the widget directly, as no real pointer moves during the test.
    QApplication::sendEvent(&notice, &enter);
    // Twenty seconds go by under the pointer, and the notice must still be there.
    clock->advance(std::chrono::seconds(20));
    turn();
    ASSERT_TRUE(model->actions().stopNotices().latest());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&notice, &leave);
    // 2.9 seconds after the pointer left is just short of the three seconds promised, so the
    // notice still has to stand.
    clock->advance(std::chrono::milliseconds(2900));
    turn();
    EXPECT_TRUE(model->actions().stopNotices().latest());

    // A view that goes while the pointer rests on it lets the notice go on time.
    {
        // A second view on the same notices is destroyed at the end of the block without a Leave
        // event. Its going must release the hold it took; otherwise the notice would still be
        // there after the four seconds that follow.
        StopNoticeView second(model->actions(), spoken.announcer(), &area);
        QEnterEvent again(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&second, &again);
    }
    clock->advance(std::chrono::seconds(4));
    turn();
    EXPECT_FALSE(model->actions().stopNotices().latest());
    // The earlier notice has run out, so a new one is needed. It carries a session, which is what
    // makes the Resume button show.
    model->actions().stopNotices().show(QStringLiteral("Again"), stopped);

    notice.resumeButton()->click();
    EXPECT_FALSE(model->actions().stopNotices().latest()) << "Resume dismisses first";
    EXPECT_FALSE(notice.isVisibleTo(&area));
}

TEST_F(WorkspaceViewsTest, RemoteCardConnectsAndKeepsClicksFromTheTerminal) {
    const MachineID studio = *MachineID::fromRaw(QStringLiteral("0a1b2c3d4e5f"));
    auto model = make(WindowID::primary(), true);
    // The key set here is replaced by the next statement with one that ties the session to studio,
    // which makes the session a remote one.
    SessionSummary::Fields fields{.key = *SessionKey::fromRaw(QStringLiteral("claude:x"))};
    fields.key = SessionKey::session(ProviderInstance{studio, ProviderID::claudeCode},
                                     ProviderSessionID(QStringLiteral("remote")));
    fields.displayName = QStringLiteral("Remote work");
    const SessionSummary remote(fields);

    ClickCountingArea area;
    area.resize(600, 400);
    // Records the sessions the card asks to connect. It is captured by reference, so it has to
    // stand before the card.
    QList<SessionSummary> asked;
    RemoteOverlayView card(
        workspaceModel(*model), remote,
        {.title = QStringLiteral("studio is not connected"), .action = RemoteOverlay::Action::connect}, true,
        [&](const SessionSummary& summary) { asked << summary; }, &area);
    card.resize(area.size());
    area.show();
    // A computer the machines model does not know still gets the fallback symbol.
    EXPECT_TRUE(card.showsMachineIcon());
    ASSERT_TRUE(card.button());
    EXPECT_EQ(card.button()->text(), QStringLiteral("Connect"));
    card.button()->click();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().key(), remote.key());

    // The point is near the corner, away from the button. The press must end at the card: it may
    // neither reach the area behind it nor count as a click on Connect.
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(area.presses, 0);
    EXPECT_EQ(asked.size(), 1);

    // The new overlay has no action, so the button goes and button() returns null. The same card
    // is reworded and not made again.
    card.setOverlay({.title = QStringLiteral("Waiting for studio"), .isWaiting = true});
    EXPECT_FALSE(card.button());

    // A session on this computer gets no machine symbol. The empty callback is enough, as an
    // overlay without an action has no button to call it.
    RemoteOverlayView local(workspaceModel(*model), runner::listed(QStringLiteral("claude:here")),
                            {.title = QStringLiteral("Waiting")}, false, {}, &area);
    EXPECT_FALSE(local.showsMachineIcon());
}

TEST_F(WorkspaceViewsTest, RemoteNotesAreSpokenEachTime) {
    RemoteNotes notes(*clock);
    RemoteNoteItem item(notes, spoken.announcer());
    EXPECT_TRUE(item.text().isEmpty());
    // Two equal notes must be spoken twice. The item keeps the tags as plain text, and the tooltip
    // escapes them.
    notes.note(QStringLiteral("<i>studio</i> answered"));
    notes.note(QStringLiteral("<i>studio</i> answered"));
    EXPECT_EQ(spoken.said.size(), 2);
    EXPECT_EQ(item.text(), QStringLiteral("<i>studio</i> answered"));
    EXPECT_TRUE(item.toolTip().contains(QStringLiteral("&lt;i&gt;"))) << item.toolTip().toStdString();
    clock->advance(RemoteNotes::duration);
    // The item empties when it hears that the note ran out, so the check waits for that and does
    // not read the text right after the clock has moved.
    EXPECT_TRUE(runUntil([&] { return item.text().isEmpty(); }));
}

TEST_F(WorkspaceViewsTest, ArtifactsOpenOnlyTheVendorsPagesAndCutLongTitles) {
    auto model = make();
    QList<QUrl> opened;
    // Takes the place of opening a browser and records the address. Without it the page opened
    // below would leave the test.
    model->openLink = [&](const QUrl& url) { opened << url; };
    const ArtifactItem::Actions actions = ArtifactItem::Actions::standard(workspaceModel(*model));
    const SessionArtifact page{.url = QUrl(QStringLiteral("https://claude.ai/public/artifacts/1")),
                               .title = QStringLiteral("Plan")};
    SessionArtifact elsewhere = page;
    // The host and the path are the right ones and just the port differs, so the check can't rest
    // on the host's name alone.
    elsewhere.url = QUrl(QStringLiteral("https://claude.ai:8443/public/artifacts/1"));

    // The clipboard starts with a known text. If that text is still there afterwards, the refused
    // link was really not copied, where an untouched clipboard could hold anything.
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    actions.open(elsewhere);
    actions.copyLink(elsewhere);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
    actions.open(page);
    actions.copyLink(page);
    EXPECT_EQ(opened, QList<QUrl>{page.url});
    EXPECT_EQ(QApplication::clipboard()->text(), page.url.toString());

    QList<SessionArtifact> opens;
    // Just the open action is set, which is enough because the test triggers no copy entry. The
    // second argument gives the item a fixed time to word its dates by.
    ArtifactItem item({.open = [&](const SessionArtifact& chosen) { opens << chosen; }},
                      [] { return Date(0); });
    EXPECT_TRUE(item.isHidden()) << "no artifacts, no item";
    SessionArtifact longOne = page;
    longOne.title = QString(200, QLatin1Char('W'));
    // The same page is in the list twice. Repeats are not merged: the count reads “+2” and the
    // menu has three artifact entries.
    item.setArtifacts({longOne, page, page});
    item.show();
    EXPECT_LE(item.width(), ArtifactItem::maximumLabelWidth);
    EXPECT_EQ(item.countLabel()->text(), QStringLiteral("+2"));
    // When room is short the title gives way and the count keeps its full width, so “+2” is not
    // cut.
    EXPECT_GE(item.countLabel()->width(), item.countLabel()->sizeHint().width());
    EXPECT_TRUE(item.titleLabel()->text().endsWith(QStringLiteral("…")));
    QMenu* menu = item.makeMenu();
    // Three entries, a separator and the copy menu.
    EXPECT_EQ(menu->actions().size(), 5);
    // The entry hands back the artifact itself, so the title that arrives is the whole one and not
    // the text cut for the label.
    menu->actions().first()->trigger();
    ASSERT_EQ(opens.size(), 1);
    EXPECT_EQ(opens.first().title, longOne.title);
}

TEST_F(WorkspaceViewsTest, ResumeBarAsksTheChooserAndNeverMakesFolders) {
    auto model = restored();
    QList<std::pair<QString, bool>> chooserCalls;
    // Stands in the way of a real folder dialog. It notes the prompt and whether new folders may
    // be made, and returns nullopt, which is how a cancelled chooser answers.
    model->newSessions().folderChooser = [&](const QString& prompt, bool makes) {
        chooserCalls.append({prompt, makes});
        return std::optional<QString>();
    };
    SessionSummary::Fields fields{.key = *SessionKey::fromRaw(QStringLiteral("claude:gone"))};
    fields.project = ProjectRef{.path = QStringLiteral("/nowhere/at/all"), .isMissing = true};
    const SessionSummary gone(fields);
    ResumeBar bar(workspaceModel(*model), gone);
    ASSERT_EQ(bar.look().form, WorkspaceRules::ResumeBar::Form::folderMissing);
    // Both buttons are used through their pointers below, so the test has to stop here if either
    // is null.
    ASSERT_TRUE(bar.mainButton() && bar.locateButton());
    EXPECT_EQ(bar.mainButton()->text(), QStringLiteral("Resume in Another Folder…"));
    bar.mainButton()->click();
    bar.locateButton()->click();
    // The list fixes the order of the clicks as well as the prompts. The false in each pair keeps
    // the chooser from making a folder: the session's folder is to be found, not created.
    EXPECT_EQ(chooserCalls, (QList<std::pair<QString, bool>>{{QStringLiteral("Resume Here"), false},
                                                             {QStringLiteral("Locate Folder"), false}}));
    EXPECT_TRUE(model->actions().resumeRequested().isEmpty()) << "a cancelled chooser changes nothing";
    // With the folder missing there is a choice between two buttons, so Return triggers neither.
    EXPECT_FALSE(bar.returnKey()->isEnabled());

    // While find searches this session Return stays with the find field.
    const SessionSummary here = runner::listed(QStringLiteral("claude:here"));
    // The callback names the session find is searching. Here it is the bar's own, so Return is
    // off; the bar made next has no callback and keeps it.
    ResumeBar found(workspaceModel(*model), here, [&] { return std::optional(here.key()); });
    EXPECT_FALSE(found.returnKey()->isEnabled());
    ResumeBar plain(workspaceModel(*model), here);
    EXPECT_TRUE(plain.returnKey()->isEnabled());
    EXPECT_EQ(plain.mainButton()->text(), QStringLiteral("Resume"));
}

// The notice's text is drawn whole on up to two lines, never clipped through a line; a longer one is cut at
// the end of its second line.
TEST_F(WorkspaceViewsTest, StopNoticeDrawsWholeLines) {
    auto model = restored();
    QWidget area;
    area.resize(1130, 700);
    StopNoticeView notice(model->actions(), spoken.announcer(), &area);
    area.show();
    const SessionSummary stopped = runner::listed(QStringLiteral("claude:stopped"));
    const QString twoLong =
        QStringLiteral("Stopped “Work on the parser: tokens”. Its conversation is under "
                       "orchard in Recent Folders, with every other session of that folder.");
    // Starts with 60 letters that can't be broken between words and goes on for 400 more
    // characters of short words, which is more than two lines hold.
    const QString tooLong = QString(60, QLatin1Char('w')) + QStringLiteral(" word").repeated(80);
    // The three texts cover the three cases: one short line, a text meant to fit in two lines, and
    // one that has to be cut.
    for (const QString& text : {QStringLiteral("Stopped."), twoLong, tooLong}) {
        SCOPED_TRACE(text.toStdString());
        model->actions().stopNotices().show(text, stopped);
        turn();
        QLabel* label = notice.textLabel();
        const int lines = label->text().count(u'\n') + 1;
        // Compares the height the text needs at the label's real width with the height the label
        // got. Less height than needed would clip a line.
        EXPECT_LE(label->heightForWidth(label->width()), label->height()) << "no line clipped";
        // Two line heights with one pixel of slack. This also catches a line that the label would
        // wrap again by itself, which counting newlines would miss.
        EXPECT_LE(label->heightForWidth(label->width()), 2 * label->fontMetrics().lineSpacing() + 1);
        EXPECT_LE(notice.width(), StopNoticeView::maximumWidth);
        EXPECT_TRUE(notice.rect().contains(label->geometry())) << "inside the capsule";
        EXPECT_EQ(label->accessibleName(), text) << "the whole text is spoken";
        EXPECT_LE(lines, 2);
        if (text == tooLong) {
            EXPECT_TRUE(label->text().endsWith(u'\u2026'));
            EXPECT_EQ(label->toolTip(), PlainText::toolTip(text));
        } else {
            // A text that fits may gain a line break but lose no word. Turning the breaks back
            // into spaces and collapsing runs of spaces must give the original again.
            EXPECT_EQ(label->text().split(u'\n').join(u' ').simplified(), text.simplified());
        }
    }
    // The loop ended with the longest text, so this measures the tallest case: the notice stays
    // lower than three lines and 12 px.
    EXPECT_LT(notice.height(), 3 * notice.textLabel()->fontMetrics().lineSpacing() + 12);
}

// Find opened on the previewed session after the bar was made takes Return and the hint; closing gives them
// back.
TEST_F(WorkspaceViewsTest, ResumeBarFollowsFindOpeningAndClosing) {
    auto model = restored();
    const SessionSummary here = runner::listed(QStringLiteral("claude:here"));
    // The bar's callback may run when the window is gone. QPointer turns null by then, and the
    // callback answers that find has no session.
    const QPointer<AppModel> window(model.get());
    ResumeBar bar(workspaceModel(*model), here,
                  [window] { return window ? window->finding().find().session() : std::nullopt; });
    // Return and the hint have to be on at first, or finding them off later would prove nothing.
    ASSERT_TRUE(bar.returnKey()->isEnabled());
    ASSERT_TRUE(bar.look().showsHint);
    model->finding().find().show(here.key());
    // Read right after show() without a turn of the event loop, so the bar must have followed
    // before show() returned. The same goes for hide().
    EXPECT_FALSE(bar.returnKey()->isEnabled());
    EXPECT_FALSE(bar.look().showsHint);
    model->finding().find().hide();
    EXPECT_TRUE(bar.returnKey()->isEnabled());
    EXPECT_TRUE(bar.look().showsHint);
}

// A session shown before its agent was probed offers Resume; the bar then follows each answer of the probe.
TEST_F(WorkspaceViewsTest, ResumeBarFollowsTheAgentsProbe) {
    auto model = restoredWithRunner();
    // An empty map means that the agent has not been probed yet, which is not the same as not
    // installed. The bar offers Resume in that case.
    world.runner->setAvailability({});
    ResumeBar bar(workspaceModel(*model), runner::listed(QStringLiteral("claude:here")));
    using Form = WorkspaceRules::ResumeBar::Form;
    EXPECT_EQ(bar.look().form, Form::resume) << "not known yet shows no bar";

    // The same bar is kept through all the answers, so each look has to come from a fresh reading
    // and not from what was known when the bar was made.
    world.runner->setAvailability({{runner::claudeHere(), ProviderAvailability::notInstalled()}});
    EXPECT_EQ(bar.look().form, Form::blocked);
    EXPECT_EQ(
        bar.look().blockedReason,
        QStringLiteral("Claude Code was not found; if it is installed, set where in Settings › Agents"));
    // Being installed is given together with the resume capability, and the bar turns from blocked
    // to resume without being made again.
    world.runner->setAvailability(
        {{runner::claudeHere(),
          ProviderAvailability::installed("/bin/claude", "2.0", ProviderCapabilities::resume)}});
    EXPECT_EQ(bar.look().form, Form::resume) << "no stale bar after the probe found it";
}

// The front session's folder found gone after the bar was made: the bar offers Locate Folder…, and the
// folder located again gives Resume back.
TEST_F(WorkspaceViewsTest, ResumeBarFollowsTheFrontSessionsFolder) {
    auto model = restored();
    SessionSummary::Fields fields{.key = *SessionKey::fromRaw(QStringLiteral("claude:moved"))};
    fields.project = ProjectRef{.path = QStringLiteral("/srv/figs")};
    const SessionSummary there(fields);
    // The bar follows the session at the front, so its own session is put there first. The fields
    // are kept and changed below to give newer summaries under the same key.
    model->tabs().setOpenSession(there);
    ResumeBar bar(workspaceModel(*model), there);
    using Form = WorkspaceRules::ResumeBar::Form;
    ASSERT_EQ(bar.look().form, Form::resume);

    // The key stays the same, and that is how the bar knows the newer summary for its own. Just
    // the missing flag differs.
    fields.project->isMissing = true;
    model->tabs().setOpenSession(SessionSummary(fields));
    EXPECT_EQ(bar.look().form, Form::folderMissing);
    EXPECT_TRUE(bar.locateButton());
    // A new ProjectRef replaces the old one, so the missing flag goes back to its default along
    // with the new path.
    fields.project = ProjectRef{.path = QStringLiteral("/srv/figs-moved")};
    model->tabs().setOpenSession(SessionSummary(fields));
    EXPECT_EQ(bar.look().form, Form::resume);

    // Another session at the front leaves the bar with its own.
    SessionSummary::Fields other{.key = *SessionKey::fromRaw(QStringLiteral("claude:other"))};
    other.project = ProjectRef{.path = QStringLiteral("/srv/gone"), .isMissing = true};
    model->tabs().setOpenSession(SessionSummary(other));
    EXPECT_EQ(bar.look().form, Form::resume);
}

TEST_F(WorkspaceViewsTest, StartingScreenNamesTheAgent) {
    auto model = restored();
    SessionSummary::Fields fields{.key = *SessionKey::fromRaw(QStringLiteral("codex:abc"))};
    fields.provider = ProviderID::codex;
    fields.displayName = QStringLiteral("<b>Port</b>");
    StartingSessionView starting(workspaceModel(*model), SessionSummary(fields));
    // The agent's name comes from the provider and the accessible name from the session. The tags
    // in the session's name stay as typed.
    EXPECT_EQ(starting.text(), QStringLiteral("Resuming Codex…"));
    EXPECT_EQ(starting.accessibleName(), QStringLiteral("Resuming <b>Port</b>"));
}

TEST_F(WorkspaceViewsTest, WorkspacePlacesItsPartsByTheWindowsState) {
    auto model = restored();
    int strips = 0;
    QList<SessionKey> statusBars;
    QList<SessionKey> previews;
    // Each part is a function that makes a widget under the given parent. The ones here note their
    // calls and return plain widgets, so the test can see how often, and for which session, a part
    // was made.
    WorkspaceParts parts{
        .tabStrip =
            [&](QWidget* parent) {
                ++strips;
                return new QWidget(parent);
            },
        .statusBar =
            [&](QWidget* parent, const SessionSummary& session) {
                statusBars << session.key();
                return new QLabel(QStringLiteral("status"), parent);
            },
        .session = {.preview =
                        [&](QWidget* parent, const SessionSummary& session) {
                            previews << session.key();
                            return new QWidget(parent);
                        }},
        .announcer = spoken.announcer(),
    };
    WorkspaceView workspace(workspaceModel(*model), parts);
    // The strip is made once with the workspace, even while nothing is open; later it is shown or
    // hidden.
    EXPECT_EQ(strips, 1);
    EXPECT_EQ(workspace.arrangement().body, WorkspaceRules::Body::empty);
    // This window's list has nothing in it and has settled, so the advice is to start a session
    // and not to wait for the list.
    EXPECT_EQ(workspace.emptyAdviceShown(), WorkspaceRules::emptyAdvice(false, false, true));

    const SessionSummary first = runner::listed(QStringLiteral("claude:first"));
    const SessionSummary second = runner::listed(QStringLiteral("claude:second"));
    // The workspace rearranges itself through the event loop, so turn() has to run before its
    // parts are read.
    model->tabs().setOpenSession(first);
    turn();
    ASSERT_EQ(workspace.arrangement().body, WorkspaceRules::Body::session);
    ASSERT_TRUE(workspace.sessionSide());
    EXPECT_EQ(workspace.sessionSide()->content(), WorkspaceRules::Content::preview);
    EXPECT_FALSE(workspace.tabStrip()->isVisibleTo(&workspace)) << "no tab open, no strip";
    EXPECT_FALSE(workspace.sessionSide()->showsShells()) << "no runner, no shells";

    model->tabs().setOpenSession(second);
    turn();
    // Whole lists are compared, so a part made twice for one session would fail as well as one
    // that was not made. Changing the front session makes a new status bar and a new preview for
    // it.
    EXPECT_EQ(statusBars, (QList<SessionKey>{first.key(), second.key()}));
    EXPECT_EQ(previews, (QList<SessionKey>{first.key(), second.key()}));

    model->layout().setSidebarVisible(false);
    model->tabs().setOpenSession(std::nullopt);
    turn();
    // Checks just that the session's body is gone; which body follows is left to the rules' own
    // tests.
    EXPECT_NE(workspace.arrangement().body, WorkspaceRules::Body::session);
}

TEST_F(WorkspaceViewsTest, CardInPlaceOfATerminalIsWordedAgainOnEachTick) {
    auto model = restored();
    const SessionSummary away = runner::listed(QStringLiteral("claude:away"));
    std::optional<Date> lastAsked;
    bool answering = true;
    WorkspaceLinks links = WorkspaceLinks::standIns(workspaceModel(*model));
    // The title tells how the function was asked: “Waiting” without a time and “Waited” with one.
    // A title that starts with “Waited” thus proves that a tick passed the time along and that the
    // card took the new words.
    links.remoteOverlay = [&](const SessionSummary&, std::optional<Date> at) -> std::optional<RemoteOverlay> {
        lastAsked = at;
        if (!answering) return std::nullopt;
        return RemoteOverlay{.title = at ? QStringLiteral("Waited %1 s").arg(at->secondsSinceReference())
                                         : QStringLiteral("Waiting"),
                             .isWaiting = true};
    };
    // Held by a pointer so that the test can destroy it halfway, while its timeline is still
    // running.
    auto side =
        std::make_unique<SessionWorkspace>(workspaceModel(*model), away, links, SessionWorkspaceParts{});
    ASSERT_EQ(side->content(), WorkspaceRules::Content::overlay);
    ASSERT_TRUE(side->overlayView() && side->overlayTimeline());
    // The real interval is checked before the test shortens it below.
    EXPECT_EQ(side->overlayTimeline()->interval(), SessionWorkspace::overlayTickMilliseconds);
    EXPECT_FALSE(side->overlayView()->coversLastScreen());

    // The timeline runs in real time, so 1 ms makes a tick come soon. The time it hands over is
    // that of the clock moved by hand on the next line.
    side->overlayTimeline()->setInterval(1);
    clock->advance(std::chrono::seconds(5));
    EXPECT_TRUE(
        runUntil([&] { return side->overlayView()->overlay().title.startsWith(QStringLiteral("Waited")); }));
    // The clock moves just when the test moves it, so the time of the last tick can be compared
    // exactly.
    EXPECT_EQ(lastAsked, clock->now());
    // With no overlay to word any more the card hides. It is not destroyed at that point, as the
    // check still reads it through overlayView().
    answering = false;
    EXPECT_TRUE(runUntil([&] { return side->overlayView()->isHidden(); }));
    // Going with its timeline running touches nothing freed.
    side.reset();
    // Gives any event still waiting for the destroyed workspace a chance to arrive and show
    // itself.
    turn();
}

TEST_F(WorkspaceViewsTest, CardComesAndGoesWithTheComputersState) {
    auto model = restored();
    const SessionSummary there = runner::listed(QStringLiteral("claude:there"));
    // The function below reads this flag when it is asked. Changing it tells the workspace
    // nothing, which is why the test has to emit the signal.
    bool reachable = true;
    WorkspaceLinks links = WorkspaceLinks::standIns(workspaceModel(*model));
    links.remoteOverlay = [&](const SessionSummary&, std::optional<Date>) -> std::optional<RemoteOverlay> {
        if (reachable) return std::nullopt;
        return RemoteOverlay{.title = QStringLiteral("Orchard Box is unreachable"), .isWaiting = true};
    };
    SessionWorkspace side(workspaceModel(*model), there, links, SessionWorkspaceParts{});
    ASSERT_NE(side.content(), WorkspaceRules::Content::overlay);

    // Nothing else moves: only the computers' change tells the workspace.
    reachable = false;
    // The signal is emitted by hand, so the change of content can be put down to it alone. The
    // workspace asks for the overlay again and gets one this time.
    Q_EMIT workspaceModel(*model).list.machinesChanged();
    EXPECT_TRUE(runUntil([&] { return side.content() == WorkspaceRules::Content::overlay; }));
    ASSERT_TRUE(side.overlayView());
    EXPECT_EQ(side.overlayView()->overlay().title, QStringLiteral("Orchard Box is unreachable"));

    reachable = true;
    Q_EMIT workspaceModel(*model).list.machinesChanged();
    // The way back uses the same signal: the function now returns nullopt, and the content leaves
    // the overlay without the session being opened again.
    EXPECT_TRUE(runUntil([&] { return side.content() != WorkspaceRules::Content::overlay; }));
}

} // namespace
} // namespace corvane::test
