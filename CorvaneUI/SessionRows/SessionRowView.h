#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Sessions/ReportedActivity.h"
#include "CorvaneModel/Sessions/SessionStatus.h"
#include "CorvaneUI/Look/Appearance.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Machines/MachineBadge.h"

#include <QFont>
#include <QList>
#include <QLocale>
#include <QStringList>
#include <QWidget>

#include <optional>

class QPainter;

namespace corvane {

// The two-line row of one session with its state indicator at the left, for the session list and the
// switcher. It holds no state of its own: what it shows and where each part lies is a pure function of its
// inputs, its width and its font (`geometry`), drawn by `paint`; the list's delegate draws its rows through
// the same two functions, so a row looks and measures alike wherever it stands.
class SessionRowView : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        SessionSummary session;
        // A state reading; when present it outranks the running flags.
        std::optional<SessionStatus> status;
        bool isRunning = false;
        std::optional<ReportedActivity> activity;
        bool hasUnreadTurn = false;
        bool isRunningElsewhere = false;
        bool isRunningStateUnknown = false;
        // In the session list: no side padding, no selection background of its own.
        bool isListRow = false;
        bool isSelected = false;
        bool showsProject = false;
        bool showsDate = false;
        bool showsStateCaption = false;
        // Replaces the preview (a search match).
        std::optional<QString> snippet;
        // A search hit: the row names where the session comes from, its folder (its project's, else its
        // transcript's) or else its computer, in place of the unknown-origin badge.
        bool namesOrigin = false;
        std::optional<MachineBadge> machine;
        // The tooltip; the session's own help when absent.
        std::optional<QString> help;
        QStringList projectNames;
        // The time in its short form whatever the room: a list whose rows did not all fit the long form
        // writes every time the one way.
        bool shortTime = false;
        // How many characters of the name's head, and of its tail, the most alike name of another row shares
        // (the name on one line, as it is drawn): a name too long for its room is cut so that it keeps more
        // than that of one end, and rows with different names never look alike.
        qsizetype sharedHead = 0;
        qsizetype sharedTail = 0;
        bool operator==(const Inputs&) const = default;
    };

    // What the row shows and says, worked out without drawing.
    struct Content {
        std::optional<SessionState> shownState;
        std::optional<AttentionReason> attention;
        bool isLive = false;
        bool unknownRing = false;
        bool readWaiting = false;
        std::optional<QString> plainLabel;
        QString timeText;
        // The time in as few characters as it can be told, for a row too narrow for the name and the time.
        QString shortTimeText;
        NamedColor indicatorColor;
        // Set when differentiating without colour; else a dot, a ring when `indicatorRing`.
        std::optional<QString> indicatorSymbol;
        bool indicatorRing = false;
        double indicatorOpacity = 1;
        QStringList badges;
        std::optional<QString> project;
        std::optional<QString> segments;
        std::optional<QString> segmentsSpoken;
        std::optional<QString> detail;
        std::optional<QString> caption;
        QString toolTip;
        QString spokenLabel;
        QString spokenValue;
    };

    static Content content(const Inputs& inputs, Date now, const Appearance& appearance,
                           const QLocale& locale = QLocale());
    // The content's `timeText` alone.
    static QString timeText(const Inputs& inputs, Date now, const QLocale& locale = QLocale());

    // Where each part of a row lies at a width, from the row's top-left corner, and the texts as drawn (cut
    // to fit, names set apart from what follows them).
    struct Geometry {
        struct Text {
            QRectF rect;
            QString text;
        };
        struct Badge {
            QRectF rect;
            QString text;
            // Drawn alone once the name needs the badge's room.
            QString symbol;
            bool iconOnly = false;
        };
        QSize size;
        QRectF indicator;
        Text name;
        QList<Badge> badges;
        // Absent when there is no room left for them: they give way first.
        std::optional<Text> projects;
        std::optional<QRectF> attention;
        std::optional<QRectF> machine;
        Text time;
        QRectF provider;
        std::optional<Text> project;
        std::optional<Text> segments;
        std::optional<Text> detail;
        std::optional<Text> caption;
    };
    // The fonts of a row's parts, from the font it is drawn in.
    struct Fonts {
        QFont name;
        QFont caption;
        QFont badge;
        QFont time;
        static Fonts of(const QFont& base, bool pinned);
    };
    static Geometry geometry(const Inputs& inputs, const Content& content, int width, const QFont& font);
    // The row's height, which follows from its inputs alone, not from its width.
    static int height(const Inputs& inputs, const Content& content, const QFont& font);
    // For each of the rows' names, on one line as they are drawn, how much of its head and of its tail the
    // most alike other name shares (`Inputs::sharedHead`, `sharedTail`); names alike in whole share nothing,
    // as no cut tells them apart.
    static QList<std::pair<qsizetype, qsizetype>> sharedEnds(const QStringList& names);
    // Draws the row with its top-left corner at `origin`, in the palette's window text (the list hands in its
    // highlighted text for a selected line).
    static void paint(QPainter& painter, QPointF origin, const Inputs& inputs, const Content& content,
                      const Geometry& geometry, const QPalette& palette, const QFont& font);
    // What the row's tooltip says at a point of it: a mark's own words over the mark, else the row's help.
    static QString toolTipAt(const Inputs& inputs, const Content& content, const Geometry& geometry,
                             QPointF point);

    explicit SessionRowView(Inputs inputs, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_inputs; }
    // What the row shows, worked out when its inputs were last set.
    const Content& shownContent() const { return m_content; }
    // What the row shows at its present width.
    Geometry shownGeometry() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();

    Inputs m_inputs;
    Content m_content;
};

} // namespace corvane
