#pragma once

#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Terminal/TerminalAppearance.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Workspace/OldestFirstTurns.h"
#include "CorvaneUI/Workspace/TurnView.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

namespace corvane {

// The turns of one conversation, oldest first, as rows of a list; each row's value is the turn view it draws.
class ConversationTurnsModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { shownRole = Qt::UserRole + 1, turnViewRole };

    explicit ConversationTurnsModel(QObject* parent = nullptr);

    // A turn marked without find: the prompt a search hit matched, with the stretches to mark.
    struct Mark {
        qint64 turn = 0;
        QList<TextRange> ranges;
        bool operator==(const Mark&) const = default;
    };
    // Find's highlights, when there is a find, stand for the mark.
    void setContent(QList<ConversationTurn> newestFirst, TurnStyle style, SessionFind* find,
                    std::optional<Mark> mark = std::nullopt);
    const OldestFirstTurns& turns() const { return m_turns; }
    const TurnStyle& style() const { return m_style; }
    const std::optional<Mark>& mark() const { return m_mark; }
    bool sameTurns(const QList<ConversationTurn>& newestFirst) const { return m_newestFirst == newestFirst; }
    // The row showing the turn, if listed.
    std::optional<int> row(qint64 offsetFromEnd) const;
    TurnView turnView(int row) const;
    // Beyond this many changed rows, the views are told of their span at once.
    static constexpr qsizetype rowsToldApart = 64;
    // Tells the views of the rows whose highlights differ from what they drew; answers how many.
    int refreshHighlights();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    OldestFirstTurns m_turns{{}};
    // The same list the turns read, kept to tell an unchanged conversation cheaply.
    QList<ConversationTurn> m_newestFirst;
    TurnStyle m_style;
    QPointer<SessionFind> m_find;
    std::optional<Mark> m_mark;
    mutable std::optional<QHash<qint64, int>> m_rowOfTurn;
    // The highlights each row was last drawn with; rows without any are left out.
    QHash<qint64, SessionFind::TurnHighlights> m_drawn;
};

// The scrolling list of a conversation's turns, newest at the bottom: rows are laid out and drawn by a
// delegate only as they are needed, so a whole conversation that find has read costs no more than its visible
// part. While find shows this conversation every match is marked and the current one is scrolled into view.
class ConversationList : public QListView {
    Q_OBJECT

public:
    static constexpr int maximumContentWidth = 760;
    static constexpr int sidePadding = 8;
    static constexpr int topPadding = 16;
    static constexpr int bottomPadding = 14;
    static constexpr std::chrono::milliseconds secondScrollDelay{60};

    explicit ConversationList(QWidget* parent = nullptr);

    // Another session starts at the bottom again, or at its marked prompt (a search hit's); the same one
    // keeps its place, but for a mark it has not shown yet.
    void setContent(QList<ConversationTurn> newestFirst, std::optional<TerminalAppearance> appearance,
                    const SessionKey& session, SessionFind* find,
                    const std::optional<WindowPreview::PreviewMark>& mark = std::nullopt);
    const std::optional<SessionKey>& session() const { return m_session; }
    ConversationTurnsModel& turnsModel() { return m_model; }

    // Space above a row: none for the oldest or one that begins a segment, else 20 before a prompt and 8
    // before a reply.
    static int rowPadding(const OldestFirstTurns::Shown& shown);
    // Characters a row holds at this list's width.
    qsizetype columns() const;
    // Scrolls the current match's row so that the match's line is in view; false when there is none to show.
    bool reveal();
    // The rows drawn since the last call, for measuring.
    QSet<int> takePaintedRows();

protected:
    // Up, Down, PgUp, PgDown, Home and End scroll the conversation once it has the keyboard (a click or Tab).
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    class Delegate;
    void scrollToRow(int row, double fraction);
    // Scrolls to the turn's row now, and once more a moment later while `stillWanted` holds: the rows laid
    // out meanwhile may have moved it.
    void scrollToTurnTwice(qint64 turn, double fraction, std::function<bool()> stillWanted);
    void followFind();
    // Scrolls the marked prompt into view.
    void revealMark();

    ConversationTurnsModel m_model;
    Delegate* m_delegate = nullptr;
    std::optional<SessionKey> m_session;
    std::optional<TerminalAppearance> m_appearance;
    QPointer<SessionFind> m_find;
    QList<QMetaObject::Connection> m_findConnections;
    quint64 m_scrollRequestSeen = 0;
    // The mark the list has scrolled to, so that it scrolls to a mark once.
    std::optional<WindowPreview::PreviewMark> m_markShown;
    // The list keeps the mark in view (through resizes) until the person scrolls.
    bool m_holdsMark = false;
    // The part of the viewport being painted, while it is.
    QRect m_exposed;
};

} // namespace corvane
