/*
 * Checks the wording and buttons of the file alerts as plain functions of an alert value, then the
 * view that shows them. The first tests compare title, message, buttons and fieldLabel with
 * expected values, and of turns the controller's alerts into the same values. For the view,
 * AlertWindow plays the host: it holds at most one alert, hands it out through a callback and
 * records the answers. A test raises an alert and presses a button by its index; some answers come
 * only after the clock has moved on, so clearing and answering are checked as separate steps.
 */
#include "CorvaneUI/FileViews/FileAlerts.h"
#include "CorvaneUI/FileViews/FileAlertsView.h"

#include "CorvaneCore/Concurrency/VirtualClock.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using namespace FileAlerts;

// fromRaw gives an optional that is dereferenced while statics are set up, so both texts have to
// be valid ids. badgeName knows this machine and not the next.
const MachineID alertStudio = *MachineID::fromRaw(QStringLiteral("0123456789ab"));
const MachineID alertUnknown = *MachineID::fromRaw(QStringLiteral("ba9876543210"));

// An empty result means that the machine has no known name, and the wording then falls back to
// another name or to “its computer”.
std::optional<QString> badgeName(const MachineID& machine) {
    if (machine == alertStudio) return QStringLiteral("studio");
    return std::nullopt;
}

// A location without a machine is on this computer.
FileLocation here(const QString& path) {
    return {std::nullopt, path};
}

TEST(FileAlerts, Titles) {
    const CorvaneError error =
        CorvaneError::fileNotRenamed(QStringLiteral("/p/a.txt"), QStringLiteral("denied"));
    struct Case {
        Alert alert;
        QString title;
    };
    // A machine's current name wins over the one kept in the alert: the removal that carries “old”
    // is titled with studio. For a machine badgeName doesn't know, the kept name is used, as with
    // mini, and without one the title says “its computer”. One item is named by the last part of
    // its path, and several are only counted. Markup in a name stays as it is.
    const QList<Case> cases = {
        {CloseUnsaved{QStringLiteral("a.md")},
         QStringLiteral("Do you want to save the changes you made to “a.md”?")},
        {Overwrite{QStringLiteral("a.md"), std::nullopt}, QStringLiteral("“a.md” changed on disk.")},
        {Overwrite{QStringLiteral("a.md"), alertStudio}, QStringLiteral("“a.md” changed on studio.")},
        {Overwrite{QStringLiteral("a.md"), alertUnknown}, QStringLiteral("“a.md” changed on its computer.")},
        {SplitHardLink{QStringLiteral("a.md"), 2}, QStringLiteral("“a.md” has other hard links.")},
        {DropAccessList{QStringLiteral("a.md"), std::nullopt},
         QStringLiteral("“a.md” on its computer has an access list that saving would drop. Save anyway?")},
        {Failed{error}, error.userMessage()},
        {NewFile{here(QStringLiteral("/p"))}, QStringLiteral("New File")},
        {NewFolder{here(QStringLiteral("/p"))}, QStringLiteral("New Folder")},
        {Remove{{here(QStringLiteral("/p/<b>x&amp;"))}, {}, std::nullopt, std::nullopt},
         QStringLiteral("Move “<b>x&amp;” to the Trash?")},
        {Remove{{{alertStudio, "/a"}, {alertStudio, "/b"}, {alertStudio, "/c"}},
                {},
                alertStudio,
                QStringLiteral("old")},
         QStringLiteral("Delete 3 items on studio?")},
        {Remove{{{alertUnknown, "/a"}}, {}, alertUnknown, QStringLiteral("mini")},
         QStringLiteral("Delete “a” on mini?")},
        {Remove{{{alertUnknown, "/a"}}, {}, alertUnknown, std::nullopt},
         QStringLiteral("Delete “a” on its computer?")},
        {ReplaceOnDrop{
             {}, here(QStringLiteral("/p/src")), false, {QStringLiteral("a.txt")}, {}, std::nullopt},
         QStringLiteral("An item named “a.txt” already exists in “src”.")},
        {ReplaceOnDrop{
             {}, {alertStudio, QStringLiteral("/srv/src")}, true, {"a", "b"}, {}, QStringLiteral("studio")},
         QStringLiteral("2 items with the same names already exist in “src” on studio.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(title(c.alert, badgeName), c.title);
    // Without an alert the title is empty.
    EXPECT_EQ(title(std::nullopt, badgeName), QString());
}

TEST(FileAlerts, Messages) {
    const CorvaneError error =
        CorvaneError::fileNotRenamed(QStringLiteral("/p/a.txt"), QStringLiteral("denied"));
    // FailedOnMachine shows this underlying text, and any advice follows it after a blank line. An
    // error without such a text counts as an empty string here.
    const QString underlying = error.underlyingDescription().value_or(QString());
    // New items name their folder relative to this root: /p/project/src/app/ becomes src/app,
    // without the last slash. The root itself goes by its own name, project. /p/project2/x begins
    // with the same letters but isn't inside the root, so only its last part, x, is shown.
    const QString root = QStringLiteral("/p/project");
    // For a folder on another machine the root's location there is what counts, so
    // /srv/project/docs/api is shown as docs/api.
    const FileLocation remoteRoot{alertStudio, QStringLiteral("/srv/project")};
    struct Case {
        Alert alert;
        std::optional<FileLocation> rootLocation;
        QString message;
    };
    // Two names for a file leave one other, so the sentence is singular; three leave two and make
    // it plural. A deletion for good is stated before the unsaved changes, while the note on the
    // Trash follows them. One unsaved file is named in a sentence of its own, and several are
    // counted and then listed in the order given.
    const QList<Case> cases = {
        {SplitHardLink{QStringLiteral("a"), 2}, std::nullopt,
         QStringLiteral(
             "It is one of 2 names for the same file. Saving gives this name a file of its own; the other "
             "name keeps the old contents.")},
        {SplitHardLink{QStringLiteral("a"), 3}, std::nullopt,
         QStringLiteral(
             "It is one of 3 names for the same file. Saving gives this name a file of its own; the other "
             "names keep the old contents.")},
        {FailedOnMachine{error, std::nullopt}, std::nullopt, underlying},
        {FailedOnMachine{error, QStringLiteral("Try again.")}, std::nullopt, underlying + "\n\nTry again."},
        {Remove{{here("/p/project/a")}, {}, std::nullopt, std::nullopt}, std::nullopt,
         QStringLiteral("What goes to the Trash can be put back from there.")},
        {Remove{{{alertStudio, "/a"}, {alertStudio, "/b"}, {alertStudio, "/c"}},
                {QStringLiteral("b")},
                alertStudio,
                QStringLiteral("studio")},
         std::nullopt,
         QStringLiteral(
             "It is deleted for good: studio has no Trash, so this can’t be undone.\n\n“b” has unsaved "
             "changes, which will be lost.")},
        {Remove{{here("/p/a"), here("/p/b"), here("/p/c")},
                {"file2", "file10", "x"},
                std::nullopt,
                std::nullopt},
         std::nullopt,
         QStringLiteral(
             "3 files have unsaved changes, which will be lost: “file2”, “file10”, “x”.\n\nWhat goes to "
             "the Trash can be put back from there.")},
        {ReplaceOnDrop{
             {}, here(QStringLiteral("/p/src")), false, {QStringLiteral("a.txt")}, {}, std::nullopt},
         std::nullopt,
         QStringLiteral(
             "Do you want to replace it with the one you’re moving?\n\nWhat is replaced goes to the "
             "Trash.\n\nKeep Both gives the new one a numbered name.")},
        {ReplaceOnDrop{{}, {alertStudio, "/srv/src"}, true, {"a", "b"}, {"a"}, QStringLiteral("studio")},
         std::nullopt,
         QStringLiteral(
             "Do you want to replace them with the ones you’re copying?\n\nWhat is replaced is deleted for "
             "good: studio has no Trash, so this can’t be undone.\n\n“a” has unsaved changes, which will "
             "be lost.\n\nKeep Both gives the new ones numbered names.")},
        {NewFile{here(QStringLiteral("/p/project/src/app/"))}, std::nullopt,
         QStringLiteral("In src/app. A name with / in it makes the folders on the way.")},
        {NewFolder{here(QStringLiteral("/p/project"))}, std::nullopt,
         QStringLiteral("In project. A name with / in it makes the folders on the way.")},
        {NewFile{here(QStringLiteral("/p/project2/x"))}, std::nullopt,
         QStringLiteral("In x. A name with / in it makes the folders on the way.")},
        {NewFile{{alertStudio, QStringLiteral("/srv/project/docs/api")}}, remoteRoot,
         QStringLiteral("In docs/api. A name with / in it makes the folders on the way.")},
        {NewFolder{{alertUnknown, QStringLiteral("/srv/project/docs")}}, remoteRoot,
         QStringLiteral("In docs. A name with / in it makes the folders on the way.")},
    };
    // The message itself doesn't say which case it belongs to, so a failure also prints the
    // alert's title.
    for (const Case& c : cases)
        EXPECT_EQ(message(c.alert, root, c.rootLocation), c.message)
            << title(c.alert, badgeName).toStdString();
}

TEST(FileAlerts, TheControllersAlertsSayTheSame) {
    // The controller's removal carries its entries, machine and name in a struct. of has to bring
    // all of them over, since the title needs the count and the machine, and the button depends on
    // the machine being set.
    WorkspaceFiles::Removal removal;
    removal.entries = {{alertStudio, QStringLiteral("/srv/a")}, {alertStudio, QStringLiteral("/srv/b")}};
    removal.machine = alertStudio;
    removal.machineName = QStringLiteral("studio");
    const WorkspaceFiles::Alert held{WorkspaceFiles::Alert::Remove{removal}};
    const Alert alert = of(held);
    EXPECT_EQ(title(alert, badgeName), QStringLiteral("Delete 2 items on studio?"));
    EXPECT_EQ(buttons(alert).first().title, QStringLiteral("Delete"));
    WorkspaceFiles::DropClash clash;
    // Only the folder and the taken name are filled in. The defaults left for the rest have to
    // read as a move on this computer.
    clash.folder = {std::nullopt, QStringLiteral("/p/src")};
    clash.taken = {QStringLiteral("a.txt")};
    EXPECT_EQ(title(of(WorkspaceFiles::Alert{WorkspaceFiles::Alert::ReplaceOnDrop{clash}}), badgeName),
              QStringLiteral("An item named “a.txt” already exists in “src”."));
}

TEST(FileAlerts, Buttons) {
    using Role = Button::Role;
    // The order is part of the contract, because FileAlertsView::press takes a button by its
    // index: 0 is Save, 1 is Don’t Save and 2 is Cancel.
    EXPECT_EQ(buttons(CloseUnsaved{QStringLiteral("a")}),
              (QList<Button>{
                  {"Save", Role::none, true}, {"Don’t Save", Role::destructive}, {"Cancel", Role::cancel}}));
    EXPECT_EQ(buttons(Remove{{here("/a")}, {}, std::nullopt, std::nullopt}),
              (QList<Button>{{"Move to Trash", Role::destructive, true}, {"Cancel", Role::cancel}}));
    // Having a machine is what turns Move to Trash into Delete; the name may be absent.
    EXPECT_EQ(buttons(Remove{{{alertStudio, "/a"}}, {}, alertStudio, std::nullopt}),
              (QList<Button>{{"Delete", Role::destructive, true}, {"Cancel", Role::cancel}}));
    EXPECT_EQ(buttons(ReplaceOnDrop{}), (QList<Button>{{"Replace", Role::destructive, true},
                                                       {"Keep Both", Role::none, true},
                                                       {"Stop", Role::cancel}}));
    EXPECT_EQ(fieldLabel(NewFile{}), QStringLiteral("File name"));
    EXPECT_EQ(fieldLabel(NewFolder{}), QStringLiteral("Folder name"));
    // An alert that asks for no name has no label, which is different from an empty one.
    EXPECT_FALSE(fieldLabel(CloseUnsaved{}));
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

// A window whose files controller holds one alert at a time.
struct AlertWindow {
    // The callbacks capture this, so an AlertWindow has to stay at the address where it was built
    // and must not be copied or moved.
    AlertWindow() {
        FileAlertsView::Host host;
        host.alert = [this] { return held; };
        // Counting the clears tells an alert that the view took away from one that a test
        // replaced.
        host.clearAlert = [this] {
            held.reset();
            ++clears;
        };
        host.answer = [this](FileAlerts::Alert alert, int button, QString name) {
            return answered(this, std::move(alert), button, std::move(name));
        };
        host.machineName = badgeName;
        host.root = [] { return std::optional<QString>(QStringLiteral("/p/project")); };
        host.rootLocation = [] { return std::optional<FileLocation>(); };
        view = std::make_unique<FileAlertsView>(&window, host, clock);
        window.show();
    }
    // The coroutine is static and gets the window as a parameter, because parameters are copied
    // into the coroutine's frame. A lambda's captures would live in the lambda, which may be gone
    // when the coroutine resumes.
    static QCoro::Task<void> answered(AlertWindow* self, FileAlerts::Alert alert, int button, QString name) {
        self->answers.append({alert.index(), button, name});
        // The answer is recorded first, since onAnswer may raise the next alert from inside this
        // call.
        if (self->onAnswer) self->onAnswer();
        co_return;
    }
    void raise(QString id, FileAlerts::Alert alert) {
        // held is set before the view is told, because the view asks for the alert through
        // host.alert.
        held = FileAlertsView::Shown{std::move(id), std::move(alert)};
        view->alertChanged();
    }
    // Needs an open dialog. The label texts are joined with a bar, so that a test can search all
    // of them at once.
    QString shownText() const {
        QStringList texts;
        for (const QLabel* label : view->dialog()->findChildren<QLabel*>())
            if (!label->text().isEmpty()) texts.append(label->text());
        return texts.join(u'|');
    }

    struct Answer {
        size_t alert;
        int button;
        QString name;
        bool operator==(const Answer&) const = default;
    };
    // Members are destroyed in reverse order, so view, declared last, goes first, while the clock,
    // the window and the state its callbacks use still exist.
    VirtualClock clock;
    QWidget window;
    std::optional<FileAlertsView::Shown> held;
    int clears = 0;
    QList<Answer> answers;
    std::function<void()> onAnswer;
    std::unique_ptr<FileAlertsView> view;
};

TEST(FileAlertsView, SaveClearsAtOnceAndTheNextAlertShowsAfterTheDeferral) {
    AlertWindow w;
    w.raise(QStringLiteral("close:a"), CloseUnsaved{QStringLiteral("<b>a.md</b>")});
    ASSERT_TRUE(w.view->dialog());
    EXPECT_EQ(w.view->dialog()->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(w.shownText().contains(QStringLiteral("“<b>a.md</b>”")));
    // By default a QLabel guesses the format and would render the tags in the file's name. Plain
    // text keeps them as characters.
    for (const QLabel* label : w.view->dialog()->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // The next alert is raised while the first is being answered, as when saving finds that the
    // file changed on disk.
    w.onAnswer = [&] {
        w.raise(QStringLiteral("overwrite:a"), Overwrite{QStringLiteral("a.md"), std::nullopt});
    };
    // The press takes the dialog and the held alert away at once, but the answer waits for the
    // clock.
    w.view->press(0); // Save
    EXPECT_EQ(w.clears, 1);
    EXPECT_FALSE(w.held);
    EXPECT_FALSE(w.view->dialog());
    EXPECT_TRUE(w.answers.isEmpty());
    w.clock.advance(100ms);
    EXPECT_TRUE(w.answers.isEmpty());
    // At 100ms nothing has come, and at 160ms the answer has, so the delay ends between the two.
    // As the first alert was cleared before it was answered, the clearing can't take the new one
    // with it.
    w.clock.advance(60ms);
    ASSERT_EQ(w.answers.size(), 1);
    EXPECT_EQ(w.answers[0].button, 0);
    ASSERT_TRUE(w.view->dialog());
    EXPECT_EQ(w.view->shownID(), QStringLiteral("overwrite:a"));

    // Don't Save acts at once.
    w.onAnswer = nullptr;
    w.raise(QStringLiteral("close:b"), CloseUnsaved{QStringLiteral("b.md")});
    w.view->press(1);
    EXPECT_EQ(w.answers.size(), 2);
}

TEST(FileAlertsView, AnAlertReplacedBeforeTheDismissalStaysAndShows) {
    AlertWindow w;
    w.raise(QStringLiteral("first"), Failed{CorvaneError::invalidName()});
    // held is replaced without telling the view, so the dialog still shows the first alert while
    // the host already has the second.
    w.held = FileAlertsView::Shown{QStringLiteral("second"), CloseUnsaved{QStringLiteral("x")}};
    w.view->press(0); // OK on the first
    // The pressed alert's id is no longer the held one's, so nothing is cleared. Clearing here
    // would lose the second alert before anyone saw it.
    EXPECT_EQ(w.clears, 0);
    ASSERT_TRUE(w.held);
    EXPECT_EQ(w.view->shownID(), QStringLiteral("second"));
    EXPECT_TRUE(w.answers.isEmpty());
}

TEST(FileAlertsView, TheNameFieldPassesWhatWasTypedAndCancelEmptiesIt) {
    AlertWindow w;
    const FileLocation folder{std::nullopt, QStringLiteral("/p/project/src")};
    w.raise(QStringLiteral("new:1"), NewFile{folder});
    ASSERT_TRUE(w.view->nameField());
    EXPECT_EQ(w.view->nameField()->placeholderText(), QStringLiteral("File name"));
    EXPECT_TRUE(
        w.shownText().contains(QStringLiteral("In src. A name with / in it makes the folders on the way.")));
    // An empty field doesn't block the button: the answer comes with an empty name, and judging it
    // is left to whoever receives it.
    w.view->press(0); // Create with an empty field
    w.clock.advance(200ms);
    ASSERT_EQ(w.answers.size(), 1);
    EXPECT_EQ(w.answers[0].name, QString());

    w.raise(QStringLiteral("new:2"), NewFolder{folder});
    QTest::keyClicks(w.view->nameField(), QStringLiteral(" notes/today "));
    // A redraw of the same alert keeps what was typed.
    w.view->alertChanged();
    // Had the dialog been built anew for an alert with the same id, the field would be empty here.
    EXPECT_EQ(w.view->nameField()->text(), QStringLiteral(" notes/today "));
    w.view->press(1); // Cancel
    w.raise(QStringLiteral("new:3"), NewFile{folder});
    // new:2 was cancelled with text in its field, and none of it may turn up in the next alert's.
    EXPECT_EQ(w.view->nameField()->text(), QString());
    QTest::keyClicks(w.view->nameField(), QStringLiteral(" x.md "));
    w.view->press(0);
    w.clock.advance(200ms);
    // The Cancel left no answer, so the second entry is that of new:3. Its spaces are still there,
    // as the view doesn't trim the name.
    ASSERT_EQ(w.answers.size(), 2);
    EXPECT_EQ(w.answers[1].name, QStringLiteral(" x.md "));
}

TEST(FileAlertsView, AWindowClosedWithADeferredActionPendingTouchesNothingFreed) {
    auto w = std::make_unique<AlertWindow>();
    w->raise(QStringLiteral("remove"),
             Remove{{{std::nullopt, QStringLiteral("/p/a")}}, {}, std::nullopt, std::nullopt});
    w->view->press(0);
    // Only the view goes while its delayed answer is pending. The clock lives on, so advancing it
    // shows whether anything scheduled still reaches the host.
    w->view.reset();
    EXPECT_TRUE(w->answers.isEmpty());
    // A full second is well past the delay, so an answer that was still to come would have arrived
    // by now.
    w->clock.advance(1s);
    EXPECT_TRUE(w->answers.isEmpty());
}

} // namespace
} // namespace corvane
