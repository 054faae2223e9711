#pragma once

#include "CorvaneModel/Sessions/ConversationTurn.h"
#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Workspace/TurnStyle.h"

#include <QFont>
#include <QPalette>
#include <QRect>
#include <QTextLayout>

#include <memory>
#include <optional>

class QPainter;

namespace corvane {

// One prompt or reply of a conversation as its list draws it: a marker column and the wrapped text, a prompt
// on a faint rounded fill. A value: the list redraws a row only when its value changes.
struct TurnView {
    ConversationTurn turn;
    TurnStyle style;
    std::optional<SessionFind::TurnHighlights> highlights;

    static constexpr int sidePadding = 10;
    static constexpr int promptPadding = 7;
    static constexpr int markerWidth = 9;
    static constexpr int spacing = 9;
    static constexpr int lineSpacing = 2;

    // The find colour for the current match, and at 0.35 opacity for the others.
    static QColor currentMatch();
    static QColor otherMatch();

    bool isPrompt() const { return turn.role == ConversationTurn::Role::user; }
    QFont font() const;
    QColor textColor(const QPalette& palette) const;
    // Background (and for the current match foreground) of every match that falls inside the text.
    QList<QTextLayout::FormatRange> marks() const;
    // "You: …" or "Agent: …".
    QString spokenLabel() const;

    // The text laid out for a row `width` wide, as `paint` draws it; its marks are drawn over it, so one
    // layout serves every find.
    std::shared_ptr<const QTextLayout> layOut(int width) const;
    int height(int width) const;
    static int height(const QTextLayout& laid, bool isPrompt);
    // Draws the row into `rect`; only the lines that meet `exposed` (all of them when it is empty), and of
    // the marks only those on these lines. `laid` is this turn's layout at the rect's width, made when none.
    void paint(QPainter& painter, const QRect& rect, const QPalette& palette, const QTextLayout* laid = nullptr,
               const QRect& exposed = QRect()) const;

    bool operator==(const TurnView&) const = default;
};

} // namespace corvane
