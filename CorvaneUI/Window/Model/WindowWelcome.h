#pragma once

#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Lists/ProjectGroup.h"
#include "CorvaneUI/NewSession/WelcomePresentation.h"
#include "CorvaneUI/Visibility/WindowID.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

class IndexStatus;
class ListPresentation;
class MachinesModel;
class PhoneConsole;
class SessionBrowserModel;
class SessionRunner;
class SessionStore;
class WelcomeState;
class WindowVisibility;

// What a window shows of the welcome: which pane stands while the store decides whether the install is new,
// the folders the list opens for it, its sheet, its facts about the agents and the sessions, and the notice
// of the phone console. Main thread; fields notify only when their value really changes.
class WindowWelcome : public QObject {
    Q_OBJECT

public:
    // What the welcome reads of the window; what it tells the window goes by signals.
    struct Services {
        SessionStore& store;
        WindowID windowID;
        IndexStatus& indexStatus;
        WelcomeState& welcome;
        SessionBrowserModel& browser;
        ListPresentation& list;
        WindowVisibility& visibility;
        // Held weakly: none without a runner, or once it is gone.
        QPointer<SessionRunner> runner;
        // The phone console the notices follow; none: they follow what `setPhoneConsole` is given.
        QPointer<PhoneConsole> phone;
        // The other computers, whose copies still coming keep the count open; none: there are none.
        QPointer<MachinesModel> machines;
    };

    explicit WindowWelcome(Services services, QObject* parent = nullptr);
    ~WindowWelcome() override;

    // -- the welcome pane; the overview is the preview's --
    enum class WelcomePane { waiting, welcome, none };
    WelcomePane welcomePane() const;

    WelcomeState& welcome() const { return m_services.welcome; }
    // Where the person stands with the welcome, which the workspace follows.
    WelcomeState& welcomeState() const { return m_services.welcome; }
    // What the welcome reads of the phone console: the console's own, followed, when the window has one;
    // none without a console.
    struct PhoneConsoleState {
        // The name the Claude app lists the console under, while it runs.
        std::optional<QString> runningName;
        // Claude Code waits for an answer to one of its own start-up questions.
        bool hasOwnQuestion = false;
        bool operator==(const PhoneConsoleState&) const = default;
    };
    std::optional<PhoneConsoleState> phoneConsole() const { return m_phoneConsole; }
    void setPhoneConsole(const std::optional<PhoneConsoleState>& console) { m_phoneConsole = console; }
    // The folder groups the list opens while the welcome shows.
    QSet<ProjectKey> welcomeOpenedGroups() const { return m_welcomeOpenedGroups; }
    bool welcomeSheetVisible() const { return m_welcomeSheetVisible; }
    void setWelcomeSheetVisible(bool visible) { m_welcomeSheetVisible = visible; }
    bool showsWelcomeListNote() const;
    // This computer's listed sessions, in list order.
    QList<SessionSummary> welcomeRows() const;
    WelcomePresentation welcomePresentation() const;
    // This computer's sessions that a read made after the index settled found with the list's filter, while
    // a welcome may show the count; none before that read answers.
    std::optional<qsizetype> settledCount() const { return m_settledCount; }
    bool welcomeSessionsOutliveTheApp() const;
    // The newest listed session that can be resumed here and runs in no outside terminal.
    std::optional<SessionSummary> welcomeContinueTarget() const;
    // Asks the store once whether this install is new; the first window to answer decides.
    QCoro::Task<> decideWelcome();
    void openNewestFoldersForWelcome();
    // The first group of this computer, then more while fewer than three hold at most eight sessions.
    static QSet<ProjectKey> newestFolders(const QList<ProjectGroup>& groups);
    void showWelcome() { m_welcomeSheetVisible = true; }
    bool showsPhoneNotice() const;
    std::optional<QString> phoneNoticeText() const;
    bool phoneQuestionWaits() const;
    void dismissPhoneNotice();
    // Records the window as open in the visibility record and catches up when it comes back into view.
    void followVisibility();

Q_SIGNALS:
    // The window came back into view.
    void cameIntoView();
    // A read of the settled index counted what the list will hold, and with it whether the count is whole.
    void settledCountChanged();
    void phoneConsoleChanged();
    // Whether another computer's copy is still coming changed, and with it whether the count is whole.
    void copiesChanged();
    void welcomeOpenedGroupsChanged();
    void welcomeSheetVisibleChanged();

private:
    void followPhone();
    // This computer's rows in the list.
    qsizetype ownRowCount() const;
    // Whether a welcome may show the count: it has not finished, or shows as a sheet.
    bool countsSettledRows() const;
    // Once the index has settled: counts this computer's sessions the list's filter finds, in a read of its
    // own, since the list holds them only a moment later; again while it holds fewer.
    QCoro::Task<> countSettledRows();

    Services m_services;
    bool m_counting = false;
    bool m_countAgain = false;
    Q_OBJECT_BINDABLE_PROPERTY(WindowWelcome, std::optional<PhoneConsoleState>, m_phoneConsole,
                               &WindowWelcome::phoneConsoleChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowWelcome, QSet<ProjectKey>, m_welcomeOpenedGroups,
                               &WindowWelcome::welcomeOpenedGroupsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowWelcome, bool, m_welcomeSheetVisible,
                               &WindowWelcome::welcomeSheetVisibleChanged)
    // This computer's sessions in a read made after the index settled; none before.
    Q_OBJECT_BINDABLE_PROPERTY(WindowWelcome, std::optional<qsizetype>, m_settledCount,
                               &WindowWelcome::settledCountChanged)
};

} // namespace corvane
