#pragma once

#include "CorvaneCore/Console/StartupMenu.h"
#include "CorvaneModel/Foundation/Calendar.h"
#include "CorvaneUI/PhoneConsole/PhoneConsoleLog.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

class PhoneConsole;

// Claude Code's own start-up question, which the console leaves to the person: a button per option of a
// single choice, or a box per option with the confirming and "Reject All" buttons. Its ticked labels start as
// the menu ticks them; another menu gets a view of its own.
class PhoneConsoleOwnQuestionView final : public QWidget {
    Q_OBJECT

public:
    PhoneConsoleOwnQuestionView(PhoneConsole& phone, StartupMenu menu, QWidget* parent = nullptr);

    const StartupMenu& menu() const { return m_menu; }
    const QSet<QString>& ticked() const { return m_ticked; }
    // In menu order: the single choice's buttons, or the boxes.
    const QList<QPushButton*>& choices() const { return m_choices; }
    const QList<QCheckBox*>& boxes() const { return m_boxes; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* rejectAllButton() const { return m_rejectAll; }

private:
    QPointer<PhoneConsole> m_phone;
    StartupMenu m_menu;
    QSet<QString> m_ticked;
    QList<QPushButton*> m_choices;
    QList<QCheckBox*> m_boxes;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_rejectAll = nullptr;
};

// The console's state as rows: its status line (with "Try Again" after it gave up), its own question, the
// screen of a start held up, and the note that it started a new conversation.
class PhoneConsoleStatusView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int screenHeight = 140;

    explicit PhoneConsoleStatusView(PhoneConsole& phone, QWidget* parent = nullptr);

    QString symbol() const { return m_symbolName; }
    QLabel* words() const { return m_words; }
    QLabel* mark() const { return m_mark; }
    QPushButton* tryAgainButton() const { return m_tryAgain; }
    // None while no question waits.
    PhoneConsoleOwnQuestionView* question() const { return m_question; }
    QLabel* screenTitle() const { return m_screenTitle; }
    QPlainTextEdit* screen() const { return m_screen; }
    QWidget* startedAnewRow() const { return m_startedAnew; }
    QPushButton* gotItButton() const { return m_gotIt; }

private:
    void followStatus();
    void followQuestion();
    void followScreen();
    void followStartedAnew();

    QPointer<PhoneConsole> m_phone;
    QString m_symbolName;
    QLabel* m_mark = nullptr;
    QLabel* m_words = nullptr;
    QPushButton* m_tryAgain = nullptr;
    QVBoxLayout* m_questionSlot = nullptr;
    QPointer<PhoneConsoleOwnQuestionView> m_question;
    QLabel* m_screenTitle = nullptr;
    QPlainTextEdit* m_screen = nullptr;
    QWidget* m_startedAnew = nullptr;
    QPushButton* m_gotIt = nullptr;
};

// What the console did, by day, newest first: "Nothing yet." without entries, a scrolling box from seven.
class PhoneConsoleLogView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int scrollingFrom = 7;
    static constexpr int boxHeight = 200;

    PhoneConsoleLogView(QList<PhoneConsoleLog::Entry> entries, Calendar calendar, QWidget* parent = nullptr);

    void setEntries(QList<PhoneConsoleLog::Entry> entries);
    QLabel* empty() const { return m_empty; }
    // None with fewer than seven entries.
    QScrollArea* box() const { return m_box; }
    const QList<QLabel*>& headings() const { return m_headings; }
    const QList<QLabel*>& texts() const { return m_texts; }
    const QList<QLabel*>& times() const { return m_times; }

private:
    void rebuild();

    QList<PhoneConsoleLog::Entry> m_entries;
    Calendar m_calendar;
    QVBoxLayout* m_column = nullptr;
    QLabel* m_empty = nullptr;
    QScrollArea* m_box = nullptr;
    QWidget* m_days = nullptr;
    QList<QLabel*> m_headings;
    QList<QLabel*> m_texts;
    QList<QLabel*> m_times;
};

} // namespace corvane
