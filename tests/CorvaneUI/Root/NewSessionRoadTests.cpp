// The New Session sheet opened the way a person opens it, through a window's root view over a real window
// model, store and runner: its folder lists come from the index and its agents from the runner's probe.
#include "../Window/AppModelRunnerSupport.h"

#include "CorvaneUI/NewSession/NewSessionSheet.h"
#include "CorvaneUI/Root/RootView.h"
#include "CorvaneUI/Root/WindowParts.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>

using namespace corvane;
using namespace corvane::test;

// The rows go into the store before the model is restored and the window is built, so the sheet
// can offer them without a folder being picked. The agent half then feeds answers to the runner by
// hand and reads the status and the Start button after each one.
TEST_F(WindowWithRunnerTest, TheSheetListsTheIndexsRecentFoldersAndFollowsTheAgentsProbe) {
    QTemporaryDir work;
    const QString app = work.filePath(QStringLiteral("app"));
    const QString api = work.filePath(QStringLiteral("api"));
    for (const QString& folder : {app, api}) {
        QDir().mkpath(folder);
        const qint64 project = insertProject(folder, QFileInfo(folder).fileName());
        insert({.key = QStringLiteral("claude:") + QFileInfo(folder).fileName(), .projectID = project,
                .cwd = folder});
    }
    auto model = restoredWithRunner();
    model->tabs().setListSelection({runner::key(QStringLiteral("claude:app"))});
    RootView view(rootModel(*model), {}, standardRootParts(*model));
    view.resize(1000, 700);
    view.show();

    model->newSessions().showNewSession();
    auto* sheet = qobject_cast<NewSessionSheet*>(view.sheets().newSessionSheet());
    ASSERT_NE(sheet, nullptr);
    // The folder lists arrive some time after the sheet opens. The entry under nullopt has to
    // exist before at(std::nullopt) is used below.
    ASSERT_TRUE(runUntil([&] { return sheet->model().lists().count(std::nullopt) == 1; }));
    QStringList recents;
    // Kept in a named local so that the recents stay alive for the whole loop, even if lists()
    // hands back a temporary.
    const NewSessionModel::ListsByMachine lists = sheet->model().lists();
    for (const ProjectRef& folder : lists.at(std::nullopt).recents)
        recents.append(folder.path);
    // Sorting takes the order of the recents out of the test: "api" comes before "app" whichever
    // was used last.
    recents.sort();
    EXPECT_EQ(recents, (QStringList{api, app}));
    QStringList offered;
    for (const NewSessionForm::MenuEntry& entry : NewSessionForm::folderEntries(sheet->formValues()))
        offered.append(entry.title);
    EXPECT_TRUE(offered.contains(QStringLiteral("api"))) << qPrintable(offered.join(u'|'));

    // With a folder, Start waits for the agent's probe and follows each answer.
    sheet->model().setDirectory(app);
    // An empty table holds no answer for the agent at all, which reads as still checking and not
    // as not installed.
    world.runner->setAvailability({});
    // The same button is read after all three answers, so the form has to update it in place and
    // not build a new one.
    QPushButton* start = sheet->form().startButton();
    EXPECT_EQ(NewSessionForm::status(sheet->formValues()), NewSessionAgentStatus::checking());
    EXPECT_FALSE(start->isEnabled());
    const auto installed = ProviderAvailability::installed("/bin/claude", "2.0", ProviderCapabilities::resume);
    world.runner->setAvailability({{runner::claudeHere(), installed}});
    EXPECT_EQ(NewSessionForm::status(sheet->formValues()), NewSessionAgentStatus::ready());
    EXPECT_TRUE(start->isEnabled());
    // Going from installed back to not installed shows that Start is also switched off again, not
    // merely switched on once.
    world.runner->setAvailability({{runner::claudeHere(), ProviderAvailability::notInstalled()}});
    EXPECT_EQ(NewSessionForm::status(sheet->formValues()), NewSessionAgentStatus::notInstalled());
    EXPECT_FALSE(start->isEnabled());
}
