// Paths clicked in a window's terminals on this computer: the folder they are read from, the project search
// when nothing is there, and what is refused.
#include "CorvaneUI/Window/Model/WindowFilesSupport.h"

#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// The disk holds two files named dup.h, which makes a search for that name ambiguous, and
// notes.txt only under agent, so that opening it shows that the agent's own folder was read.
class TerminalLinksTest : public WindowFilesTest {
protected:
    void SetUp() override {
        WindowFilesTest::SetUp();
        for (const char* name : {"src/main.c", "src/x.c", "a/dup.h", "b/dup.h", "agent/notes.txt"})
            disk.put(name, "one\ntwo\nthree\n");
    }
};

} // namespace

TEST_F(TerminalLinksTest, WhereAClickInAnAgentTerminalLeads) {
    auto model = makeWithFiles();
    // The entry's working directory is the agent folder, while the front session's project below
    // is the temporary folder itself. The two must differ, or the cases could not tell which one a
    // relative path was read from.
    const RunningSession agent = agentIn("claude:agent", "agent");
    // Another session is in front; its project is the panel's folder.
    model->tabs().setOpenSession(sessionIn("claude:front"));
    ASSERT_EQ(model->windowFiles().files().rootURL(), QUrl::fromLocalFile(disk.base));

    struct Case {
        const char* text;
        // The file opened, relative to the temporary folder; empty: none.
        QString opens;
        // The place asked for in the file; without a value the line request is not checked. When
        // opens is empty and beeps is false, finderQuery must hold a value, since the last branch
        // dereferences it.
        std::optional<TextLocation> at;
        bool beeps = false;
        std::optional<QString> finderQuery;
    };
    const Case cases[] = {
        {"notes.txt", "agent/notes.txt", std::nullopt},
        {"src/main.c:12:5", "src/main.c", TextLocation(12, 5)},
        {"./src/x.c", "src/x.c", std::nullopt},
        {"../x.c", "", std::nullopt, true},
        {"/var/nowhere/x.c", "", std::nullopt, true},
        {"~/x.c", "", std::nullopt, true},
        {"nothing-like-it.c", "", std::nullopt, true},
        {"dup.h", "", std::nullopt, false, "dup.h"},
    };
    for (const Case& step : cases) {
        SCOPED_TRACE(step.text);
        // The waits below take any open tab or visible finder as the result of this click, so
        // whatever the previous case left must go first.
        model->windowFiles().files().closeEditor();
        for (const auto& tab : model->windowFiles().files().tabs())
            model->windowFiles().files().closeTab(tab.id);
        model->windowFiles().files().hideFinder();
        // Shown again for each case, so that the finder case can see it being closed.
        model->newSessions().setSwitcherVisible(true);
        // The counter runs on through the whole test, so each case compares with its value just
        // before the click.
        const int beepsBefore = beeps;

        // True means that the window has taken the text as its own, not that something was found:
        // the cases that end in a beep answer true as well.
        EXPECT_TRUE(model->windowFiles().openTerminalLink(QString::fromUtf8(step.text), agent.session));
        if (!step.opens.isEmpty()) {
            // The look-up finishes after the call has returned, so the result has to be waited
            // for.
            ASSERT_TRUE(runUntil([&] { return !model->windowFiles().files().tabs().isEmpty(); }));
            EXPECT_EQ(urlsOf(*model), QStringList{disk.real(step.opens)});
            if (step.at) {
                ASSERT_TRUE(model->windowFiles().files().lineRequest());
                EXPECT_EQ(model->windowFiles().files().lineRequest()->location, *step.at);
            }
        } else if (step.beeps) {
            ASSERT_TRUE(runUntil([&] { return beeps > beepsBefore; }));
            EXPECT_TRUE(model->windowFiles().files().tabs().isEmpty());
        } else {
            ASSERT_TRUE(runUntil([&] { return model->windowFiles().files().isFinderVisible(); }));
            EXPECT_EQ(model->windowFiles().files().finder().query(), *step.finderQuery);
            EXPECT_FALSE(model->newSessions().switcherVisible()) << "the finder closes the switcher";
            EXPECT_TRUE(model->windowFiles().files().tabs().isEmpty());
        }
        // Lets remaining work finish before counting, so that a second beep, or one that follows
        // an opened file or the finder, is noticed too.
        letWorkRun();
        EXPECT_EQ(beeps, beepsBefore + (step.beeps ? 1 : 0));
    }
}

TEST_F(TerminalLinksTest, WithoutARunnerAShellOrSessionReadsFromTheFrontOrThePanel) {
    auto model = makeWithFiles(false);
    SessionSummary front = sessionIn("claude:front");
    model->tabs().setOpenSession(front);
    // No runner entry: the front session has no working folder here, so the panel's folder is read.
    EXPECT_TRUE(model->windowFiles().openTerminalLink("src/x.c", ExecutionID()));
    ASSERT_TRUE(runUntil([&] { return !model->windowFiles().files().tabs().isEmpty(); }));
    EXPECT_EQ(urlsOf(*model), QStringList{disk.real("src/x.c")});
}

TEST_F(TerminalLinksTest, ASecondClickCancelsTheFirst) {
    auto model = makeWithFiles();
    const RunningSession agent = agentIn("claude:agent", "agent");
    model->tabs().setOpenSession(sessionIn("claude:front"));
    // The first would open the finder once its search ends; the second opens a file.
    EXPECT_TRUE(model->windowFiles().openTerminalLink("dup.h", agent.session));
    // The :2 is a line number and no part of the name, so the file expected below is
    // agent/notes.txt.
    EXPECT_TRUE(model->windowFiles().openTerminalLink("notes.txt:2", agent.session));
    ASSERT_TRUE(runUntil([&] { return !model->windowFiles().files().tabs().isEmpty(); }));
    // The second click's file may be open before the first search has ended. Without this the
    // finder check could pass merely by looking too early.
    letWorkRun();
    EXPECT_FALSE(model->windowFiles().files().isFinderVisible());
    EXPECT_EQ(urlsOf(*model), QStringList{disk.real("agent/notes.txt")});
    EXPECT_EQ(beeps, 0);
}

// Whichever of the two comes last wins, whatever its kind: the cases run the same race in both
// orders.
TEST_F(TerminalLinksTest, APreviewLinkAndATerminalClickShareTheWindowsOneLookUp) {
    disk.put("agent/README.md", "# notes\n");
    // The document that holds the preview link. Its notes.txt is read beside it, which gives
    // agent/notes.txt without any terminal taking part.
    const QUrl previewed = QUrl::fromLocalFile(disk.real("agent/README.md"));
    struct Case {
        const char* name;
        // The model is a parameter because each case builds its own; the lambdas exist before any
        // model does.
        std::function<void(AppModel&, const SessionKey&)> first;
        std::function<void(AppModel&, const SessionKey&)> second;
        const char* opens;
    };
    const Case cases[] = {
        {"a preview link after a click",
         [](AppModel& model, const SessionKey& key) { model.windowFiles().openTerminalLink("dup.h", key); },
         [&](AppModel& model, const SessionKey&) {
             model.windowFiles().files().openPreviewLink("notes.txt", previewed);
         },
         "agent/notes.txt"},
        {"a click after a preview link",
         [&](AppModel& model, const SessionKey&) {
             model.windowFiles().files().openPreviewLink("notes.txt", previewed);
         },
         [](AppModel& model, const SessionKey& key) { model.windowFiles().openTerminalLink("src/x.c", key); },
         "src/x.c"},
    };
    const RunningSession agent = agentIn("claude:agent", "agent");
    for (const Case& step : cases) {
        SCOPED_TRACE(step.name);
        // A new window for each case starts without tabs or a finder, so nothing has to be cleaned
        // up between them.
        auto model = makeWithFiles();
        model->tabs().setOpenSession(sessionIn("claude:front"));
        // The test does not wait between the two calls, so that the second meets the first still
        // under way.
        step.first(*model, agent.session);
        step.second(*model, agent.session);
        ASSERT_TRUE(runUntil([&] { return !model->windowFiles().files().tabs().isEmpty(); }));
        letWorkRun();
        EXPECT_FALSE(model->windowFiles().files().isFinderVisible());
        EXPECT_EQ(urlsOf(*model), QStringList{disk.real(step.opens)});
    }
    // Counts over both cases: a look-up that was replaced ends silently, without the beep of a
    // failed one.
    EXPECT_EQ(beeps, 0);
}

TEST_F(TerminalLinksTest, WhatTheWindowLeavesOrRefuses) {
    auto model = makeWithFiles();
    const RunningSession agent = agentIn("claude:agent", "agent");
    model->tabs().setOpenSession(sessionIn("claude:front"));

    // Web addresses are the terminal's to open.
    for (const char* web : {"https://example.com/src/main.c", "mailto:someone@example.com"})
        EXPECT_FALSE(model->windowFiles().openTerminalLink(QString::fromUtf8(web), agent.session)) << web;

    // A text holding control characters is nobody's path: refused with the beep, nothing opened.
    for (const QString& hostile : {QStringLiteral("src/main.c\x1b[2J"), QStringLiteral("notes.txt\nrm -rf ~"),
                                   QStringLiteral("src/x.c\u009b")}) {
        // The count is compared right after the call, without waiting, so the refusal has to
        // happen inside the call itself. The beginnings src/main.c, notes.txt and src/x.c name
        // existing files, so cutting the text at the control character would open something. The
        // last text ends in U+009B, a control character outside ASCII.
        const int before = beeps;
        EXPECT_TRUE(model->windowFiles().openTerminalLink(hostile, agent.session));
        EXPECT_EQ(beeps, before + 1);
    }
    letWorkRun();
    EXPECT_TRUE(model->windowFiles().files().tabs().isEmpty());

    // Outside the project a file that would run is shown in the file manager, never opened (inside it,
    // the editor shows it).
    QTemporaryDir outside;
    // The temporary folder may be reached through a symbolic link. With the canonical path the
    // exact comparison of URLs below does not depend on whether the look-up resolves links.
    const QString base = QDir(outside.path()).canonicalPath();
    const QString program = base + "/tool";
    // The length is given because the bytes contain zeros, at which a plain C string would end.
    // The literal is split after \x7f because E is a hexadecimal digit and would be read as part
    // of the escape.
    writeFile(program, QByteArray("\x7f"
                                  "ELF\x02\x01\x01\0\0\0",
                                  10));
    // Just this one is given the permission to run here; the launcher and the image must be held
    // back without it.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString launcher = base + "/app.desktop";
    writeFile(launcher, "[Desktop Entry]\nExec=sh\n");
    const QString image = base + "/app.AppImage";
    writeFile(image, QByteArray("\x7f"
                                "ELF",
                                4));
    for (const QString& path : {program, launcher, image}) {
        SCOPED_TRACE(path.toStdString());
        // Emptied for each path, so that the wait sees this path's entry and the comparison proves
        // that there is exactly one.
        revealedOutside.clear();
        EXPECT_TRUE(model->windowFiles().openTerminalLink(path, agent.session));
        ASSERT_TRUE(runUntil([&] { return !revealedOutside.isEmpty(); }));
        EXPECT_EQ(revealedOutside, QList<QUrl>{QUrl::fromLocalFile(path)});
    }
    // This list is never cleared, so the check covers the three paths together.
    EXPECT_TRUE(openedOutside.isEmpty());
    EXPECT_TRUE(model->windowFiles().files().tabs().isEmpty());

    // The opener of a window that has gone answers false.
    const auto opener = model->windowFiles().linkOpener(agent.session);
    // The opener was made from the window but is held by the test, so it outlives the model and
    // must notice that the model is gone.
    model.reset();
    EXPECT_FALSE(opener("src/main.c"));
}

TEST_F(TerminalLinksTest, AWindowGoneWhileItsSearchRunsIsLeftAlone) {
    auto model = makeWithFiles();
    const RunningSession agent = agentIn("claude:agent", "agent");
    model->tabs().setOpenSession(sessionIn("claude:front"));
    // Nothing under the agent's folder: the decision, then the project listing, run on workers.
    EXPECT_TRUE(model->windowFiles().openTerminalLink("src/main.c", agent.session));
    EXPECT_TRUE(model->windowFiles().openTerminalLink("dup.h", agent.session));
    // Destroyed with no wait after the clicks. The workers then finish during letWorkRun, and
    // their results must not reach the destroyed model.
    model.reset();
    letWorkRun();
    // The beep callback counts in the fixture and not in the model, so the number can still be
    // read here.
    EXPECT_EQ(beeps, 0);
}
