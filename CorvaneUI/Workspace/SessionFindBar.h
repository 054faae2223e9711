#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Terminal/TerminalAppearance.h"

#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace corvane {

class FindField;
class TerminalButton;
class WindowPreview;
struct WorkspaceModel;

// The bar of find in a conversation: its field, where it stands, the older and newer buttons and "Done", in
// the colours of the session's terminal.
class SessionFindBar : public QWidget {
    Q_OBJECT

public:
    // What the status line reads from.
    struct StatusInputs {
        SessionFind::Reading reading = SessionFind::Reading::reading;
        QString query;
        bool hasTurns = false;
        std::optional<qsizetype> currentNumber;
        qsizetype matches = 0;
        bool isTruncated = false;
        std::optional<QString> answered;
        // The window's words for a copy not made yet, for a session on another computer.
        std::optional<QString> copyWording;
        bool operator==(const StatusInputs&) const = default;
    };
    static StatusInputs statusInputs(const SessionFind& find, std::optional<QString> copyWording);
    static QString status(const StatusInputs& inputs, const QLocale& locale = QLocale());
    static QString spokenStatus(const StatusInputs& inputs, const QLocale& locale = QLocale());
    static QString olderHelp();
    static QString newerHelp();

    SessionFindBar(const WorkspaceModel& app, SessionSummary session, SessionFind& find,
                   std::optional<TerminalAppearance> appearance, QWidget* parent = nullptr);

    FindField& field() const { return *m_field; }
    QString statusText() const;
    bool canStep() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QPointer<WindowPreview> m_preview;
    SessionSummary m_session;
    QPointer<SessionFind> m_find;
    QColor m_foreground;
    FindField* m_field = nullptr;
    QLabel* m_status = nullptr;
    TerminalButton* m_older = nullptr;
    TerminalButton* m_newer = nullptr;
};

} // namespace corvane
