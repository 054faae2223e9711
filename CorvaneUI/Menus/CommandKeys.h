#pragma once

#include <QKeySequence>
#include <QString>

// The keys of the commands that other views name in their hints, so that a hint and its menu item never
// disagree. Window and session commands take Ctrl+Shift, so that every Ctrl+letter reaches a terminal's
// program; the few others follow the Linux terminals people use.
namespace corvane::CommandKeys {

QKeySequence newSession();
QKeySequence switcher();
// Alt+1 to Alt+9 for the first nine Open Sessions items; none after them.
QKeySequence openSession(int index);
QKeySequence newTerminal();
QKeySequence toggleTerminal();
// Steps through the terminal tabs beside the session.
QKeySequence nextTerminalTab();
QKeySequence previousTerminalTab();
QKeySequence biggerText();
QKeySequence smallerText();
QKeySequence defaultTextSize();
QKeySequence nextSession();
QKeySequence previousSession();
QKeySequence findNext();
QKeySequence findPrevious();
// Opens the window's menu bar, as in the desktop's own programs.
QKeySequence menuBar();
// Quit where a terminal holds the keyboard too, as the Linux terminals quit; Ctrl+Q is a terminal's.
QKeySequence quit();

// A key as hints and help texts write it ("Ctrl+Shift+K"); empty for none.
QString text(const QKeySequence& key);

} // namespace corvane::CommandKeys
