#pragma once

#include "CorvaneUI/SessionRows/SessionRowView.h"
#include "CorvaneUI/Sidebar/SessionListItems.h"

#include <QStyledItemDelegate>

#include <array>
#include <optional>
#include <unordered_map>

namespace corvane {

struct SidebarModel;

// Draws the session list's lines from what they stand for: a folder's header with its disclosure, a session's
// row (the row's own geometry and drawing, at the line's width), the Earlier rows. Nothing is kept between
// lines but a session line's height for the font and whether the list writes its times in their short form
// at its width, so a line is drawn alike whichever was drawn before it, once every line was drawn.
class SessionListDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int headerHeight = 24;
    static constexpr int earlierHeight = 22;
    static constexpr int sideInset = 8;

    // Where the parts of a folder's header lie in its line.
    struct Header {
        struct Text {
            QRectF rect;
            QString text;
        };
        QRectF disclosure;
        Text title;
        std::optional<Text> worktree;
        std::optional<QRectF> machineIcon;
        // The orange mark at the icon's corner while its computer needs the person or is unreachable.
        std::optional<QRectF> machineMark;
        std::optional<Text> machine;
        std::optional<Text> missing;
        // How many sessions a folded folder holds.
        std::optional<Text> count;
    };

    SessionListDelegate(const SidebarModel& model, QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The inputs of a session's row in the list, read from the window model as it is now.
    SessionRowView::Inputs inputs(const SessionSummary& session) const;
    // The same for a session line, with how much of its name the other rows of its group share.
    SessionRowView::Inputs inputs(const SessionListItem& line) const;
    // Where a session's row lies in its line.
    static QRect rowRect(const QRect& line, const SessionListItem& item);
    Header header(const QRect& line, const SessionListItem& item, const QFont& font) const;
    // Where the parts of a session's row lie in its line, with the time in the form the list writes at
    // that line width.
    // `in` takes that form; `turnedShort`, when given, says whether this row made the list take the short
    // form (the rows drawn before it are to be drawn again).
    SessionRowView::Geometry row(const QRect& line, const SessionListItem& item, SessionRowView::Inputs& in,
                                 const SessionRowView::Content& content, const QFont& font,
                                 bool* turnedShort = nullptr) const;
    // "1 session", "12 sessions".
    static QString sessionCount(qsizetype count);

private:
    void paintHeader(QPainter& painter, const QRect& line, const SessionListItem& item, const QFont& font,
                     const QPalette& palette) const;
    void paintEarlier(QPainter& painter, const QRect& line, const SessionListItem& item, const QFont& font,
                      const QPalette& palette) const;

    const SidebarModel& m_model;
    // A session line's height, plain and pinned, for the font last asked with; -1 until measured. Measuring
    // the fonts took most of a layout of ten thousand lines.
    mutable std::optional<QFont> m_heightsFont;
    mutable std::array<int, 2> m_sessionHeights{-1, -1};
    // Whether a row drawn at the line width `m_shortTimesWidth` wanted the time's short form: from then
    // on every row at that width takes it, so that one list writes its times one way.
    mutable bool m_shortTimes = false;
    mutable int m_shortTimesWidth = -1;
    // The shared ends of the names of each rows list the lines were drawn from, by the list's block (its
    // copy, kept with them, holds the block, so that no other list takes its address meanwhile).
    struct SharedEnds {
        QList<SessionSummary> rows;
        QList<std::pair<qsizetype, qsizetype>> ends;
    };
    mutable std::unordered_map<const SessionSummary*, SharedEnds> m_sharedEnds;
};

} // namespace corvane
