#pragma once

#include <QDir>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QButtonGroup;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace corvane {

class AgentSettingsView;
class AppSettings;
class AppUpdates;
class GeneralSettingsView;
class InstallationUpdateModel;
class MachinesModel;
class PhoneConsole;
class PhoneSettingsView;
class PlanUsageWatch;
class SettingsSaving;
class SessionRunner;
class ThemeModel;
class ThemeSettingsView;

enum class SettingsTab { general, agents, remoteComputers, claudeApp, themes };

// The settings window's content: a row of tabs over their pages. A page is built the first time its tab
// shows. The window keeps one size for every tab, so that the tabs never move under the pointer and no page
// sits over an empty band: as wide as the widest tab and as high as the pages of a fixed size, within the
// screen; a page of rows is centred across it, fills it down to its bottom and scrolls when it is higher.
// Escape closes it. Models that start-up has not made yet are
// absent; the pages fill in when they come. The Remote Computers tab shows only while there is a machines
// model. Main thread.
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    struct Models {
        AppSettings* settings = nullptr;
        PlanUsageWatch* planUsage = nullptr;
        SessionRunner* runner = nullptr;
        InstallationUpdateModel* updates = nullptr;
        MachinesModel* machines = nullptr;
        AppUpdates* appUpdates = nullptr;
        ThemeModel* themes = nullptr;
        // The phone console the Claude App tab shows; none: the tab shows its switch, folder and an empty log.
        PhoneConsole* phone = nullptr;
        // Whether the settings reach their file; the window says so under its tabs when they do not.
        SettingsSaving* saving = nullptr;
        // The person's home folder, which paths are shown against.
        QString home = QDir::homePath();
        // The Remote Computers page over the machines model and the runner; none: the page of the machines
        // settings.
        std::function<QWidget*(MachinesModel&, SessionRunner*, QWidget*)> machinesPage;
    };

    static constexpr QSize remoteComputersSize{760, 560};
    // The height every tab's page is shown at, the screen permitting.
    static constexpr int pageHeight = 560;

    // `settings` and `planUsage` must be given and outlive the view.
    explicit SettingsView(Models models, QWidget* parent = nullptr);
    ~SettingsView() override;

    // The models start-up has made since; pages already built fill in.
    void setModels(Models models);
    const Models& models() const { return m_models; }

    void showTab(SettingsTab tab);
    SettingsTab currentTab() const { return m_current; }
    // The tabs shown, in order.
    QList<SettingsTab> tabs() const;
    static QString title(SettingsTab tab);
    static QString symbol(SettingsTab tab);

    QToolButton* tabButton(SettingsTab tab) const { return m_buttons.value(tab); }
    // The line that says the settings cannot be saved; hidden while they can.
    QLabel* savingNotice() const { return m_savingNotice; }
    // The page of a tab once built; none before it first showed.
    QWidget* page(SettingsTab tab) const { return m_pages.value(tab); }
    GeneralSettingsView* general() const;
    AgentSettingsView* agents() const;
    PhoneSettingsView* claudeApp() const;
    // None while the theme model is absent (the tab says it is opening the sessions).
    ThemeSettingsView* themes() const;

Q_SIGNALS:
    // The person or a caller brought another tab in front.
    void tabShown(SettingsTab tab);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* build(SettingsTab tab);
    QWidget* machinesPage();
    void followTabs();
    void fitWindow();
    void followSaving();

    Models m_models;
    QButtonGroup* m_group = nullptr;
    QHash<SettingsTab, QToolButton*> m_buttons;
    QHash<SettingsTab, QWidget*> m_pages;
    QHash<SettingsTab, QScrollArea*> m_frames;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_bar = nullptr;
    QLabel* m_savingNotice = nullptr;
    QMetaObject::Connection m_savingFollowed;
    SettingsTab m_current = SettingsTab::general;
    bool m_fitQueued = false;
};

} // namespace corvane
