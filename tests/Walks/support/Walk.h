#pragma once

// What every walk shares: a home, the whole program started in this process as `corvane` starts it (the same
// application object, start-up sequence and window content, on the xcb platform), a person at the X server, and
// eyes that read only what the screen shows: visible widgets found by their words, accessible names and places,
// the session list's lines as drawn, and grabs. A walk that fails keeps its grabs under the build folder's
// `screenshots/`.

#include "Walks/support/WalkHome.h"

#include "support/screen/Person.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

class QAbstractItemView;
class QMainWindow;

namespace corvane {
class CorvaneApp;
}

namespace corvane::test {

// A line of the session list as it is drawn: its words and its place on the screen.
struct ListLine {
    QString text;
    QRect screen;
    int row = -1;
};

class Walk : public ::testing::Test {
protected:
    void TearDown() override;

    // Makes the home; the walk's first step.
    WalkHome& makeHome(WalkHome::Agents agents);
    // Starts the program as `corvane` does and waits until its first window shows its content (not the
    // start-up progress) and has the keyboard. False when it does not within a minute.
    bool startProgram();
    // Ends it as the test's end would: the windows go, then the tasks they left are drained.
    void endProgram();
    QMainWindow* window() const;
    CorvaneApp* app() const { return m_app.get(); }

    // Waits, turning the event loop, until `condition` holds; answers whether it does.
    static bool waitFor(const std::function<bool()>& condition,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));
    static void pause(std::chrono::milliseconds time);

    // -- eyes --
    // The window's pixels as the X server has them, kept by name for a failing walk.
    QImage look(const QString& name);
    QImage look(const QString& name, QWidget* window);
    // Every widget a person can see in the program's windows (itself and its parents visible, of some size).
    static QList<QWidget*> visibleWidgets();
    // The visible label or button whose whole text (or, with `partial`, part of it) is `text`.
    static QWidget* showing(const QString& text, bool partial = false);
    // The visible widget of that accessible name.
    static QWidget* named(const QString& accessibleName);
    // The words of every visible label, button and text field, joined with line feeds.
    static QString visibleText();
    // The visible top-level window other than the program's main one (a sheet, a dialog, a menu), if any.
    QWidget* sheet() const;
    // The visible tooltip's words; empty when none shows.
    static QString tooltip();
    // The session list of the sidebar and its lines inside its viewport, top to bottom.
    static QAbstractItemView* sessionList();
    static QList<ListLine> listLines();
    static std::optional<ListLine> listLine(const QString& text);

    WalkHome& home() { return *m_home; }
    Person person;

private:
    std::unique_ptr<WalkHome> m_home;
    std::unique_ptr<CorvaneApp> m_app;
    QList<std::pair<QString, QImage>> m_looks;
};

} // namespace corvane::test
