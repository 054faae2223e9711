#pragma once

#include "CorvaneModel/Identity/CorvaneError.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QObject;

namespace corvane {

class AppSettings;
class ExecutionID;
class FormatWatch;
class IndexStatus;
class ListPresentation;
class MachinesModel;
class NewSessions;
class OpenSessions;
class PlanUsageWatch;
class RemoteSessionCovers;
class RunningSessions;
class SessionEdits;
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
class Tabs;
class WindowWelcome;

// What the workspace's views read and drive of one window: its parts and the services they share, filled once
// by the window's assembly. Each view reaches only the members it draws; the parts live as long as the
// window's model, so a late callback checks a `QPointer` to the part it uses.
struct WorkspaceModel {
    // Tells `changed` after each change, for as long as `receiver` lives.
    using Watch = std::function<void(QObject* receiver, std::function<void()> changed)>;

    Tabs& tabs;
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
    SessionEdits& edits;

    OpenSessions& openSessions;
    SessionBrowserModel& browser;
    IndexStatus& indexStatus;
    WallClock& clock;
    // None without other computers.
    MachinesModel* machines = nullptr;
    AppSettings* settings = nullptr;
    // The agents' format notices; none in a window made without one.
    FormatWatch* formatWatch = nullptr;
    // None without a plan-usage watch: then the status bar shows no cost.
    PlanUsageWatch* planUsage = nullptr;
    // None without a runner, or once it is gone.
    std::function<SessionRunner*()> runner;

    // The window's own.
    Watch windowsChanged;
    Watch menuStateChanged;
    std::function<std::optional<CorvaneError>()> launchFailure;
    Watch launchFailureChanged;
    std::function<QString(const ExecutionID&)> programCopySource;
    std::function<void(const QUrl&)> openLink;
};

} // namespace corvane
