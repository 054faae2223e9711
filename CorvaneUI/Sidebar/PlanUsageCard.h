#pragma once

#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Providers/PlanUsage.h"
#include "CorvaneUI/AppServices/PlanUsagePresentation.h"

#include <QCoro/QCoroTask>
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class QVariantAnimation;

namespace corvane {

class PlanUsageWatch;
class WallClock;

// The sidebar's last section: for each agent whose plan reading is current, a bar per usage window with
// its pace tick, mood emoji, share used, reset and age; a header that folds it to a one-line summary. It
// keeps nothing of its own between redraws: it reads the watch's shown readings and expansion and asks the
// watch for each limit's mood. It redraws when either changes and every 30 s while it is visible, each
// redraw on one date; with nothing current it takes no room.
class PlanUsageCard : public QWidget {
    Q_OBJECT

public:
    using Mood = PlanUsagePresentation::Mood;

    // What one limit row shows, where.
    struct LimitPlace {
        ProviderID provider;
        QString id;
        QString title;
        QRectF row;
        QRectF track;
        // The fill's target; what is drawn follows it through the animation.
        double fraction = 0;
        std::optional<double> pace;
        QString emoji;
        QRectF emojiBox;
        double emojiOpacity = 1;
        Mood mood = Mood::letsGo;
        QStringList details;
        QString accessibleName;
        QString accessibleValue;
        // The limit itself, for its tooltip, which is worded only when asked for.
        std::optional<PlanUsage::Limit> limit;
    };
    struct ReadingPlace {
        ProviderID provider;
        QRectF titleRow;
        // "updated 20 min ago", the age alone, or nothing.
        QString updated;
        std::optional<PlanUsage> usage;
        QList<LimitPlace> limits;
    };
    struct SummaryValue {
        QString text;
        Mood mood;
    };
    struct SummaryGroup {
        ProviderID provider;
        QList<SummaryValue> values;
    };
    struct Layout {
        QRectF card;
        QRectF header;
        bool expanded = true;
        bool summaryHasMarks = false;
        QList<SummaryGroup> summary;
        QList<ReadingPlace> readings;
        double height = 0;
    };

    PlanUsageCard(PlanUsageWatch& watch, WallClock& clock, QWidget* parent = nullptr);
    ~PlanUsageCard() override;

    // Takes a new date and lays the card out again.
    void redraw();
    // The header's action: folds or unfolds the card (the watch keeps the choice).
    void toggle();
    const Layout& shown() const { return m_layout; }
    Date shownAt() const { return m_now; }
    bool isAnimating() const;
    // The fill drawn at this moment for a limit (by agent and window id), through its animation.
    double drawnFraction(ProviderID provider, const QString& id) const;

    // The summary's values, for assistive technology and tests: "claude 42% · 10%".
    QString summaryText() const;
    // The tooltip at a place on the card; empty where there is none.
    QString helpAt(const QPointF& at) const;

    // The bar's shapes in a track: a fill at least as wide as tall (a circle, not a sliver), none at or
    // below 0; a one-point tick on a pixel boundary, inside the track.
    static QRectF fillRect(const QRectF& track, double fraction);
    static QRectF tickRect(const QRectF& frame, double fraction);
    // The fill or text colour of a mood, `normal` for the calm ones.
    static QColor tint(Mood mood, const QColor& normal, const QPalette& palette);
    // Whether the installed fonts have a glyph for every character of `text` in `font` (or its fallbacks): a
    // mood's emoji is left out where none has, rather than drawn as an empty box.
    static bool fontsDraw(const QString& text, const QFont& font);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Layout layoutAt(double width);
    void relayout();
    void animateFills();
    QCoro::Task<void> ticking();
    QString key(ProviderID provider, const QString& id) const;

    QPointer<PlanUsageWatch> m_watch;
    WallClock& m_clock;
    Date m_now;
    // The readings still current at the redraw date.
    QList<PlanUsage> m_current;
    QHash<QString, Mood> m_moods;
    Layout m_layout;
    QHash<QString, double> m_targets;
    QHash<QString, QVariantAnimation*> m_fills;
    // The height last worked out for a width, until the next redraw.
    mutable std::optional<std::pair<int, int>> m_heightForWidth;
    class Texts;
    std::unique_ptr<Texts> m_texts;
    // The card's ground for its box and colour.
    QPixmap m_ground;
    QRect m_groundBox;
    QColor m_groundColor;
    // The header's chevron, made once per colour.
    QIcon m_chevron;
    QColor m_chevronColor;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
