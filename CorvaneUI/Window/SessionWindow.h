#pragma once

#include "CorvaneUI/Window/WindowRegistry.h"

#include <QString>

namespace corvane {

class AppModel;
class SessionSummary;

// "Open in New Window": a session in a window of its own.
namespace SessionWindow {

inline const QString openTitle = QStringLiteral("Open in New Window");

// A session that another window shows brings that window forward, its terminal taking the keyboard.
// Otherwise the window where the command was given gives the session up, and a new window opens onto it;
// that window's model opens the session when it restores. Without a registry a new window always opens.
void open(const SessionSummary& session, AppModel& from, WindowRegistry* registry,
          const WindowRegistry::OpenWindow& openWindow);

} // namespace SessionWindow

} // namespace corvane
