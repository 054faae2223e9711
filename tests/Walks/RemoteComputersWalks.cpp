// Walks: the Remote Computers tab as a person meets it, keys and clicks only, another computer being a private
// sshd on loopback (the fixture in support/RemoteWalk.h):
// - with no computer: File › "Settings…", the tab, "No remote computers" with its button, the add sheet it
//   opens and Escape closing it;
// - another computer added through that sheet: its alias, Return tests it and the checklist fills, Return adds
//   it; its row reads "Connecting…", then "Connected · Claude Code … · Codex …", and the main window's
//   computer filter lists it;
// - a computer whose host key ssh has not met: "Sign In…", ssh's question in the sheet's terminal, "yes" and
//   Return sign in; the sheet goes and the computer connects with its checklist;
// - a computer an earlier run added, with a session there: a new name with Return shows in the row, the store
//   and the main window's folder header; Disconnect gives "Off" and dims the header's icon, Connect clicked
//   at once brings it back; "−", Escape, "−" again and "Remove" empty the list and the store, and its session
//   leaves the main window's list;
// - its detail: "-x" as destination is refused and not stored; an icon picked in the picker redraws the row;
//   the agent's path there is found and saved.
#include "Walks/support/RemoteWalk.h"

#include "Corvane/Scenes/CorvaneApp.h"
#include "CorvaneUI/Look/EmptyStatePanel.h"
#include "CorvaneUI/Machines/AddMachineSheet.h"
#include "CorvaneUI/Machines/DestinationField.h"
#include "CorvaneUI/Machines/MachineChecklist.h"
#include "CorvaneUI/Machines/MachineDetailView.h"
#include "CorvaneUI/Machines/MachineIconPicker.h"
#include "CorvaneUI/Machines/MachineListModel.h"
#include "CorvaneUI/Machines/MachinesSettingsView.h"
#include "CorvaneUI/Machines/RemoteToolSettings.h"
#include "CorvaneUI/Machines/SignInSheet.h"
#include "CorvaneUI/Settings/SettingsView.h"
#include "CorvaneUI/Sidebar/SessionListDelegate.h"
#include "CorvaneUI/Sidebar/SessionListModel.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

#include <algorithm>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// The other computer's own machine id, when it must not read as this one.
const QString otherMachineId = QStringLiteral("5eed0f0ca5e1a1b0c0ffee0ddba11abe");

// How much a box of the grab stands out from the ground at its top left corner: the sum over its pixels of
// the largest difference of a channel. A dimmed drawing holds less of it than the same drawing at full
// strength.
double inkIn(const QImage& grab, const QRect& box, QRgb ground) {
    const QRect inside = box & grab.rect();
    double ink = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = grab.pixel(x, y);
            ink += std::max({std::abs(qRed(pixel) - qRed(ground)), std::abs(qGreen(pixel) - qGreen(ground)),
                             std::abs(qBlue(pixel) - qBlue(ground))});
        }
    return ink;
}

// The words of the labels inside a widget, a line each.
QString labelsIn(const QWidget* widget) {
    QStringList words;
    for (const QLabel* label : widget->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty()) words.append(label->text());
    return words.join(u'\n');
}

class RemoteComputersWalk : public RemoteWalk {
protected:
    SettingsView* settings() const { return app() ? app()->settingsWindow() : nullptr; }
    MachinesSettingsView* page() const {
        return settings() ? qobject_cast<MachinesSettingsView*>(settings()->page(SettingsTab::remoteComputers))
                          : nullptr;
    }
    bool openTab() {
        if (!pickByKeys(QStringLiteral("F10"), QStringLiteral("Settings\u2026"))) return false;
        if (!waitFor([this] { return settings() && settings()->isVisible(); })) return false;
        if (!waitFor([this] { return settings()->tabButton(SettingsTab::remoteComputers)->isVisible(); }, 60s)) {
            ADD_FAILURE() << "the tab comes with the machines model";
            return false;
        }
        person.click(settings()->tabButton(SettingsTab::remoteComputers));
        return waitFor([this] { return page() && page()->isVisible(); });
    }
    QString stateLine(int row = 0) const {
        const MachineListModel& list = page()->listModel();
        return row < list.rowCount() ? list.data(list.index(row), MachineListModel::stateLineRole).toString()
                                     : QString();
    }
    bool connected() {
        const bool is = waitFor([this] { return stateLine().startsWith(QStringLiteral("Connected")); }, 90s);
        if (!is) ADD_FAILURE() << "the row reads " << stateLine().toStdString();
        return is;
    }
    // Wheels the detail's column until the widget shows whole, as a person scrolls to it.
    bool scrollTo(QWidget* widget) {
        MachineDetailView* detail = page()->detail();
        QWidget* viewport = detail->viewport();
        for (int step = 0; step < 40; ++step) {
            const QRect at(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
            if (viewport->rect().contains(at)) return true;
            person.click(viewport->mapToGlobal(viewport->rect().center()), at.top() < 0 ? 4 : 5);
        }
        ADD_FAILURE() << "the column did not scroll to the widget";
        return false;
    }
    // A row of the page's list in the settings window's pixels.
    QRect pageRow(int row) const {
        QListView* list = page()->list();
        const QRect drawn = list->visualRect(list->model()->index(row, 0));
        return QRect(list->viewport()->mapTo(settings(), drawn.topLeft()), drawn.size());
    }

    // The folder's header in the main window's session list as its delegate draws it, in the window's pixels:
    // the computer's name, its icon's box and the line; none while the folder is not listed.
    struct DrawnHeader {
        QString machine;
        QRect icon;
        QRect line;
    };
    std::optional<DrawnHeader> folderHeader(const QString& folder) const {
        auto* view = sessionList();
        auto* model = view ? qobject_cast<SessionListModel*>(view->model()) : nullptr;
        auto* delegate = view ? qobject_cast<SessionListDelegate*>(view->itemDelegate()) : nullptr;
        if (!model || !delegate) return std::nullopt;
        const auto inWindowPixels = [&](const QRectF& rect) {
            return inWindow(QRect(view->viewport()->mapToGlobal(rect.toAlignedRect().topLeft()),
                                  rect.toAlignedRect().size()));
        };
        for (int row = 0; row < model->rowCount(); ++row) {
            const SessionListItem* item = model->item(row);
            const QModelIndex index = model->index(row, 0);
            if (!item || item->kind != SessionListItem::Kind::groupHeader || index.data().toString() != folder)
                continue;
            const QRect line = view->visualRect(index);
            const SessionListDelegate::Header header = delegate->header(line, *item, view->font());
            // The name is drawn isolated from the title's direction; the marks are not words.
            QString machine = header.machine ? header.machine->text : QString();
            machine.remove(QChar(0x2068)).remove(QChar(0x2069));
            return DrawnHeader{.machine = machine,
                               .icon = header.machineIcon ? inWindowPixels(*header.machineIcon) : QRect(),
                               .line = inWindowPixels(line)};
        }
        return std::nullopt;
    }
    // The ink of the folder header's computer icon as the main window shows it now; a grab kept as `name`.
    double headerIconInk(const QString& folder, const QString& name) {
        const std::optional<DrawnHeader> header = folderHeader(folder);
        if (!header || header->icon.isEmpty()) {
            ADD_FAILURE() << "the header of " << folder.toStdString() << " draws no computer";
            return 0;
        }
        const QImage grab = look(name);
        return inkIn(grab, header->icon, grab.pixel(header->line.right() - 2, header->line.top() + 2));
    }

    static QString listed() {
        QStringList lines;
        for (const ListLine& line : listLines()) lines.append(line.text);
        return lines.join(u'|');
    }
    // A conversation in the folder there, which an earlier look at the computer indexed.
    void sessionThere(const QString& folder, const QString& words) {
        const QString path = sshd().home() + u'/' + folder;
        folderThere(folder);
        const QString transcripts = folderThere(
            QStringLiteral(".claude/projects/") +
            QString(path).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("-")));
        QFile file(transcripts + QStringLiteral("/b3000000-0000-4000-8000-000000000001.jsonl"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // An hour ago, so that the folder is among the recent ones.
        const QString when =
            QDateTime::currentDateTimeUtc().addSecs(-3600).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
        file.write(QStringLiteral("{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"%1\"},"
                                  "\"timestamp\":\"%3\",\"cwd\":\"%2\","
                                  "\"sessionId\":\"b3000000-0000-4000-8000-000000000001\"}\n"
                                  "{\"type\":\"assistant\",\"message\":{\"role\":\"assistant\",\"content\":"
                                  "[{\"type\":\"text\",\"text\":\"Cut a wedge and bind it.\"}]},"
                                  "\"timestamp\":\"%3\",\"cwd\":\"%2\","
                                  "\"sessionId\":\"b3000000-0000-4000-8000-000000000001\"}\n")
                       .arg(words, path, when)
                       .toUtf8());
    }
};

TEST_F(RemoteComputersWalk, TheTabOffersAddingAComputerWhenThereIsNone) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(openTab());
    EmptyStatePanel* empty = page()->emptyState();
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->title()->text(), QStringLiteral("No remote computers"));
    EXPECT_FALSE(page()->removeButton()->isEnabled());
    look(QStringLiteral("remote-computers-empty"), settings());

    ASSERT_EQ(empty->buttons().size(), 1);
    person.click(empty->buttons().first());
    ASSERT_TRUE(waitFor([this] { return page()->addSheet() && page()->addSheet()->isVisible(); }));
    look(QStringLiteral("remote-computers-add-sheet"), page()->addSheet());
    person.press(QStringLiteral("Escape"));
    EXPECT_TRUE(waitFor([this] { return page()->addSheet() == nullptr && page()->model().adding() == nullptr; }));
}

TEST_F(RemoteComputersWalk, AnotherComputerIsAddedThroughTheSheetAndConnects) {
    makeHome(WalkHome::Agents::both);
    computersMachineId = otherMachineId;
    ASSERT_TRUE(makeComputer());
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(openTab());
    ASSERT_EQ(page()->emptyState()->buttons().size(), 1);
    person.click(page()->emptyState()->buttons().first());
    ASSERT_TRUE(waitFor([this] { return page()->addSheet() && page()->addSheet()->isVisible(); }));
    AddMachineSheet* sheet = page()->addSheet();

    // Return tests the alias; the checklist fills as the check goes, and Add comes once it may be added.
    person.click(sheet->destinationField()->lineEdit());
    person.type(LocalSshd::host() + u'\n');
    ASSERT_TRUE(waitFor([&] { return sheet->defaultButton()->text() == u"Add" && sheet->defaultButton()->isEnabled(); },
                        90s))
        << labelsIn(sheet).toStdString();
    const QString checked = labelsIn(sheet->checklist());
    for (const char* line : {"Claude Code", "Codex", "tmux"})
        EXPECT_TRUE(checked.contains(QLatin1String(line))) << line << " in\n" << checked.toStdString();
    look(QStringLiteral("remote-computers-checked"), sheet);
    const QString name = sheet->nameField()->text().isEmpty() ? sheet->nameField()->placeholderText()
                                                               : sheet->nameField()->text();
    ASSERT_FALSE(name.isEmpty());

    // Every state line the row shows, from its first.
    QStringList shown;
    MachineListModel& list = page()->listModel();
    const auto note = [&] {
        if (list.rowCount() > 0 && (shown.isEmpty() || shown.last() != stateLine())) shown.append(stateLine());
    };
    QObject::connect(&list, &QAbstractItemModel::rowsInserted, page(), note);
    QObject::connect(&list, &QAbstractItemModel::dataChanged, page(), note);
    person.press(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor([this] { return page()->addSheet() == nullptr; }, 30s)) << "Add closes the sheet";
    ASSERT_TRUE(waitFor([&] { return list.rowCount() == 1; }));
    ASSERT_TRUE(connected());
    EXPECT_EQ(list.data(list.index(0)).toString(), name);
    EXPECT_EQ(shown.value(0), QStringLiteral("Connecting\u2026")) << shown.join(u'|').toStdString();
    EXPECT_TRUE(stateLine().contains(
        QRegularExpression(QStringLiteral("^Connected \u00B7 Claude Code \\S.* \u00B7 Codex \\S"))))
        << stateLine().toStdString();
    EXPECT_EQ(home().query(QStringLiteral("SELECT name FROM machines")), name);
    look(QStringLiteral("remote-computers-added"), settings());

    // The main window's list offers it to filter by.
    ASSERT_TRUE(waitFor([] { return named(QStringLiteral("Where sessions run")) != nullptr; }, 30s));
    auto* filter = qobject_cast<QToolButton*>(named(QStringLiteral("Where sessions run")));
    ASSERT_TRUE(filter && filter->menu());
    QStringList offered;
    for (const QAction* action : filter->menu()->actions()) offered.append(action->text());
    EXPECT_TRUE(offered.contains(name)) << offered.join(u'|').toStdString();
}

TEST_F(RemoteComputersWalk, SigningInAnswersSshsQuestionAboutANewHostKey) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    ASSERT_TRUE(forgetHostKey());
    ASSERT_TRUE(addedInAnEarlierRun());
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(openTab());
    ASSERT_TRUE(waitFor([this] { return page()->listModel().rowCount() == 1; }, 30s));
    ASSERT_TRUE(waitFor([this] { return stateLine().startsWith(QStringLiteral("Needs you to sign in")); }, 90s))
        << stateLine().toStdString();
    MachineDetailView* detail = page()->detail();
    ASSERT_TRUE(detail && waitFor([&] { return detail->signInButton()->isVisible(); }));
    look(QStringLiteral("remote-computers-needs-sign-in"), settings());

    person.click(detail->signInButton());
    ASSERT_TRUE(waitFor([&] {
        return detail->signInSheet() && detail->signInSheet()->isVisible() && detail->signInSheet()->model() &&
               detail->signInSheet()->model()->terminalView();
    }, 30s));
    SignInSheet* sheet = detail->signInSheet();
    QList<SignInModel::State::Kind> states;
    QObject::connect(sheet->model(), &SignInModel::stateChanged, sheet,
                     [&states, model = sheet->model()] { states.append(model->state().kind); });
    CorvaneTerminalView* terminal = sheet->model()->terminalView();
    const auto asked = [terminal] {
        for (const CorvaneTerminalView::VisibleLine& line : terminal->visibleLines())
            if (line.text.contains(QStringLiteral("continue connecting"))) return true;
        return false;
    };
    ASSERT_TRUE(waitFor(asked, 30s)) << "ssh asks about the host key in the sheet's terminal";
    look(QStringLiteral("remote-computers-host-key-question"), sheet);
    person.click(terminal);
    person.type(QStringLiteral("yes\n"));
    ASSERT_TRUE(waitFor([&] { return detail->signInSheet() == nullptr; }, 60s)) << "the sheet goes once signed in";
    EXPECT_TRUE(states.contains(SignInModel::State::Kind::signedIn));
    ASSERT_TRUE(connected());
    ASSERT_TRUE(waitFor([&] { return detail->checklistSection()->isVisible(); }, 30s));
    const QString checklist = labelsIn(detail->checklist());
    for (const char* line : {"Claude Code", "Codex", "tmux"})
        EXPECT_TRUE(checklist.contains(QLatin1String(line))) << line << " in\n" << checklist.toStdString();
    look(QStringLiteral("remote-computers-signed-in"), settings());
}

TEST_F(RemoteComputersWalk, RenameDisconnectAndRemoveAComputerAnEarlierRunAdded) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    const QString session = QStringLiteral("Graft the quince onto the old pear");
    ASSERT_NO_FATAL_FAILURE(sessionThere(QStringLiteral("work/pears"), session));
    ASSERT_TRUE(addedInAnEarlierRun());
    ASSERT_TRUE(startProgram());
    const QString folder = QStringLiteral("pears");
    ASSERT_TRUE(waitFor([&] {
        const auto header = folderHeader(folder);
        return header && header->machine == remoteComputerName;
    }, 90s)) << "the folder there is listed under the computer's name: " << listed().toStdString() << " header: "
             << (folderHeader(folder) ? folderHeader(folder)->machine.toStdString() : std::string("none"));
    ASSERT_TRUE(openTab());
    MachineListModel& list = page()->listModel();
    ASSERT_TRUE(waitFor([&] { return list.rowCount() == 1; }, 30s));
    ASSERT_TRUE(connected());
    look(QStringLiteral("remote-computers-listed"), settings());
    const double plain = headerIconInk(folder, QStringLiteral("main-window-connected"));

    // A new name with Return shows in the row, the store and the main window's header.
    MachineDetailView* detail = page()->detail();
    ASSERT_NE(detail, nullptr);
    person.click(detail->nameField());
    person.press(QStringLiteral("ctrl+a"));
    person.type(QStringLiteral("Quince Box\n"));
    EXPECT_TRUE(waitFor([&] { return list.data(list.index(0)).toString() == u"Quince Box"; }, 30s));
    EXPECT_TRUE(waitFor([this] { return home().query(QStringLiteral("SELECT name FROM machines")) == u"Quince Box"; }));
    EXPECT_TRUE(waitFor([&] {
        const auto header = folderHeader(folder);
        return header && header->machine == u"Quince Box";
    }));

    // Disconnect gives "Off" and dims the header's icon; Connect, clicked as soon as it shows, brings it back.
    person.click(detail->disconnectButton());
    EXPECT_TRUE(waitFor([&] { return stateLine() == u"Off"; }, 60s)) << stateLine().toStdString();
    ASSERT_TRUE(waitFor([&] { return detail->connectButton()->isVisible(); }));
    look(QStringLiteral("remote-computers-off"), settings());
    double dimmed = plain;
    EXPECT_TRUE(waitFor([&] {
        dimmed = headerIconInk(folder, QStringLiteral("main-window-off"));
        return dimmed < plain * 0.75;
    })) << "ink " << dimmed << " against " << plain << " connected";
    person.click(detail->connectButton());
    EXPECT_TRUE(connected());
    double back = 0;
    EXPECT_TRUE(waitFor([&] {
        back = headerIconInk(folder, QStringLiteral("main-window-connected-again"));
        return std::abs(back - plain) < plain * 0.1;
    })) << "ink " << back << " against " << plain << " before";

    person.click(page()->removeButton());
    ASSERT_TRUE(waitFor([this] { return page()->removeDialog() && page()->removeDialog()->isVisible(); }));
    look(QStringLiteral("remote-computers-removal"), page()->removeDialog());
    person.press(QStringLiteral("Escape"));
    ASSERT_TRUE(waitFor([this] { return page()->removeDialog() == nullptr; }));
    EXPECT_EQ(list.rowCount(), 1) << "Escape removes nothing";

    person.click(page()->removeButton());
    ASSERT_TRUE(waitFor([this] { return page()->removeDialog() && page()->removeDialog()->isVisible(); }));
    person.click(page()->removeDialog()->confirmButton());
    ASSERT_TRUE(waitFor([&] { return list.rowCount() == 0; }, 60s));
    EXPECT_TRUE(waitFor([this] { return page()->emptyState()->isVisible(); }));
    EXPECT_TRUE(waitFor([this] { return home().query(QStringLiteral("SELECT count(*) FROM machines")) == u"0"; }));
    look(QStringLiteral("remote-computers-removed"), settings());
    EXPECT_TRUE(waitFor([&] { return !folderHeader(folder) && !listLine(session); }, 30s))
        << "the computer's session leaves the main window's list: " << visibleText().toStdString();
    look(QStringLiteral("main-window-after-removal"));
}

TEST_F(RemoteComputersWalk, TheDetailRefusesADestinationTakesAnIconAndSavesAnAgentsPath) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    ASSERT_TRUE(addedInAnEarlierRun());
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(openTab());
    ASSERT_TRUE(waitFor([this] { return page()->listModel().rowCount() == 1; }, 30s));
    ASSERT_TRUE(connected());
    MachineDetailView* detail = page()->detail();
    ASSERT_NE(detail, nullptr);

    // A destination ssh would read as an option is refused, shown and not stored.
    person.click(detail->destinationField());
    person.press(QStringLiteral("ctrl+a"));
    person.type(QStringLiteral("-x\n"));
    ASSERT_TRUE(waitFor([&] { return detail->problemLine()->isVisible(); }, 30s));
    EXPECT_EQ(detail->problemText()->text(), QStringLiteral("-x is not a destination ssh can be given"));
    EXPECT_EQ(home().query(QStringLiteral("SELECT destination FROM machines")), LocalSshd::host());
    EXPECT_EQ(detail->destinationField()->text(), QStringLiteral("-x")) << "the field keeps what was typed";
    // The refusal is the column's last line but one: the person scrolls down to it.
    ASSERT_TRUE(scrollTo(detail->problemLine()));
    look(QStringLiteral("remote-computers-refused"), settings());

    // An icon picked in the picker is stored and redraws the computer's row.
    ASSERT_TRUE(scrollTo(detail->iconButton()));
    const QImage before = look(QStringLiteral("remote-computers-icon-before"), settings()).copy(pageRow(0));
    person.click(detail->iconButton());
    ASSERT_TRUE(waitFor([&] { return detail->iconPopover() && detail->iconPopover()->isVisible(); }));
    look(QStringLiteral("remote-computers-icon-picker"), detail->iconPopover());
    auto* picker = detail->iconPopover()->findChild<MachineIconPicker*>();
    ASSERT_TRUE(picker && picker->cell(QStringLiteral("server.rack")));
    person.click(picker->cell(QStringLiteral("server.rack")));
    EXPECT_TRUE(waitFor([&] { return detail->iconPopover() == nullptr; }));
    EXPECT_TRUE(waitFor([this] { return home().query(QStringLiteral("SELECT icon FROM machines")) == u"server.rack"; }));
    EXPECT_TRUE(waitFor([&] {
        return look(QStringLiteral("remote-computers-icon-after"), settings()).copy(pageRow(0)) != before;
    })) << "the row draws the new icon";
    EXPECT_TRUE(detail->problemLine()->isHidden()) << "the stored icon clears the refusal";

    // The agent's path there, found with its version and saved on Return.
    RemoteToolSettings* claude = detail->tool(0);
    ASSERT_TRUE(claude && scrollTo(claude->field()));
    const QString path = home().filePath(QStringLiteral("bin/claude"));
    person.click(claude->field());
    person.type(path + u'\n');
    EXPECT_TRUE(waitFor([&] { return claude->line()->text().startsWith(QStringLiteral("Found: ")); }, 60s))
        << claude->line()->text().toStdString();
    EXPECT_TRUE(claude->line()->text().endsWith(QStringLiteral(". Takes effect at the next connect.")));
    EXPECT_TRUE(waitFor([&] { return home().query(QStringLiteral("SELECT executables FROM machines")).contains(path); }))
        << home().query(QStringLiteral("SELECT executables FROM machines")).toStdString();
    EXPECT_TRUE(claude->notSaved()->isHidden()) << claude->notSavedText()->text().toStdString();
    look(QStringLiteral("remote-computers-agent-path"), settings());
}

} // namespace
} // namespace corvane::test
