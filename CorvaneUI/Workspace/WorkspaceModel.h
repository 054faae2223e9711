#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QObject;

namespace corvane {

class AppSettings;
class ExecutionID;
class IndexStatus;
class ListPresentation;
class MachinesModel;
class NewSessions;
class OpenSessions;
class RemoteSessionCovers;
class RunningSessions;
class SessionBrowserModel;
class SessionRunner;
class ThreadFollower;
class WallClock;
class WindowActions;
class WindowFiles;
class WindowFind;
class WindowGit;
class WindowLayout;
class WindowPreview;
class WindowShells;
class WindowTabs;
class WindowWelcome;

// What the workspace's views read and drive of one window: its parts and the services they share, filled once
// by the window's assembly. Each view reaches only the members it draws; the parts live as long as the
// window's model, so a late callback checks a `QPointer` to the part it uses.
struct WorkspaceModel {
    // Tells `changed` after each change, for as long as `receiver` lives.
    using Watch = std::function<void(QObject* receiver, std::function<void()> changed)>;

    WindowTabs& tabs;
    WindowLayout& layout;
    WindowActions& actions;
    WindowShells& shells;
    WindowPreview& previewing;
    WindowFind& finding;
    ListPresentation& list;
    ThreadFollower& threads;
    RemoteSessionCovers& remoteCovers;
    RunningSessions& running;
    NewSessions& newSessions;
    WindowWelcome& welcoming;
    WindowFiles& windowFiles;
    WindowGit& windowGit;

    OpenSessions& openSessions;
    SessionBrowserModel& browser;
    IndexStatus& indexStatus;
    WallClock& clock;
    // None without other computers.
    MachinesModel* machines = nullptr;
    AppSettings* settings = nullptr;
    // None without a runner, or once it is gone.
    std::function<SessionRunner*()> runner;

    // The window's own.
    Watch windowsChanged;
    std::function<QString(const ExecutionID&)> programCopySource;
    std::function<void(const QUrl&)> openLink;
};

} // namespace corvane
