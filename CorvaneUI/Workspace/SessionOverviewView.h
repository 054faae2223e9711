#pragma once

#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/OverviewCard.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>

class QScrollArea;
class QSlider;

namespace corvane {

class OverviewCardView;

// The overview: every open session as a card in a grid that adapts its columns to the width, over a bar that
// sets the card size. The arrow keys move a selection, Return and Space open it, Escape leaves, and a pinch
// changes the size. While it shows the window reads excerpts for it.
class SessionOverviewView : public QWidget {
    Q_OBJECT

public:
    using Size = WindowLayout::OverviewCardSize;
    static constexpr int padding = 18;
    static constexpr int spacing = 14;

    // The range of card widths the grid uses at a width (0 while unmeasured).
    static std::pair<double, double> cardWidths(Size size, double width);
    static int columns(Size size, double width);
    static double cardWidth(Size size, double width);
    // The index an arrow key moves the selection at `index` to, among `count` cards in `columns` columns.
    static int moved(Qt::Key key, int index, int count, int columns);
    // Whole size steps of a pinch: one for each 0.3 beyond 1, within -5 … 5.
    static int pinchSteps(double magnification);
    // The size a slider value stands for, halves rounded away from zero.
    static Size sliderSize(double value, Size current);

    explicit SessionOverviewView(const WorkspaceModel& app, QWidget* parent = nullptr);
    ~SessionOverviewView() override;

    const std::optional<SessionKey>& selected() const { return m_selected; }
    QList<OverviewCardView*> cardViews() const { return m_cards; }
    double gridWidth() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void layOutCards();
    void select(const std::optional<SessionKey>& key);
    void setSize(Size size);
    void keepInView(const SessionKey& key);

    WorkspaceModel m_app;
    // Gone with the window.
    QPointer<WindowPreview> m_previewing;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_grid = nullptr;
    QSlider* m_slider = nullptr;
    QList<OverviewCard> m_cardValues;
    QList<OverviewCardView*> m_cards;
    std::optional<SessionKey> m_selected;
    std::optional<Size> m_pinchStart;
    double m_magnification = 1;
    std::optional<SessionKey> m_topCard;
    std::optional<Size> m_laidOutSize;
    bool m_refreshPending = false;
    bool m_started = false;
};

} // namespace corvane
