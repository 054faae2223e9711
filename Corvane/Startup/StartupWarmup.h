#pragma once

namespace corvane::StartupWarmup {

// Starts reading the system's font configuration on a thread of its own, before the application exists: the
// longest part of loading the font database, which the first window's labels wait for, overlapped with the
// application's connection to the display; and, on another, the local time zone and the system's
// description that the start-up object reads as it is made. It also gives each thread's heap room to grow
// without asking the system page by page. Only the first call does anything; it is meant for a process's
// start, before its other threads.
void beginBeforeApplication();

// Starts on the thread pool the rest of what the first window would otherwise wait for on the main thread:
// the font database, the image-format plugins (the style's icons are read through them) and the session-bus
// connection (the accessibility bridge asks for it when the first label gets its text). Each is Qt's own
// and guarded, so the main thread finds it done or waits only for what is left. Only the first call does
// anything; the application must exist.
void begin();

// The icon theme, read on the main thread (Qt's icon loader is not for other threads) in the turn after the
// call: a start-up step that waits on a program calls it, so that the tens of milliseconds of the theme's
// first look-up fall in that wait and not in the building of the first window's views. Only the first call
// does anything.
void readIconThemeSoon();

} // namespace corvane::StartupWarmup
