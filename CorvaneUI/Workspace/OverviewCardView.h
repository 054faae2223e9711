#pragma once

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/OverviewCard.h"

#include <QAbstractButton>
#include <QEnterEvent>

class QTextLayout;

#include <functional>

namespace corvane {

// One card of the overview grid: header, the latest exchange in the session's terminal colours, and the state
// in words with when it was said. A click opens the session.
class OverviewCardView : public QAbstractButton {
    Q_OBJECT

public:
    using Size = WindowLayout::OverviewCardSize;
    struct Metrics {
        int height;
        qsizetype replyCharacters;
        int promptLines;
    };
    static Metrics metrics(Size size);

    struct Outline {
        NamedColor color;
        // Absent: the separator colour.
        bool isSeparator = false;
        double opacity = 1;
        double width = 1;
        bool operator==(const Outline&) const = default;
    };
    static std::optional<QString> shownReply(const OverviewCard& card, Size size);
    static Outline outline(const OverviewCard& card, bool hovering);
    // None: the secondary colour.
    static NamedColor stateColor(const OverviewCard::State& state);
    // The words in the reply area when there is no reply to show, if any.
    static std::optional<QString> placeholder(const OverviewCard& card, Size size,
                                              const std::function<QString(const MachineID&)>& copyWords);
    static std::optional<QString> attentionSymbol(const OverviewCard::State& state);
    static QString accessibilityLabel(const OverviewCard& card, const std::optional<QString>& prompt,
                                      const std::optional<QString>& reply);

    // The prompt's lines as the card shows them at `width`: broken at its own line breaks and wrapped, at
    // most `lines`, the last cut with "…" when there is more.
    static QStringList promptLines(const QString& prompt, qreal width, int lines);
    // Lays the reply out in `layout` at `width`, broken at its own line breaks and wrapped; answers the
    // height it takes.
    static qreal layOutReply(QTextLayout& layout, const QString& reply, qreal width);

    OverviewCardView(OverviewCard card, Size size, bool isSelected,
                     std::function<QString(const MachineID&)> copyWords,
                     std::function<void(const SessionSummary&)> open, QWidget* parent = nullptr);

    const OverviewCard& card() const { return m_card; }
    // Redraws only when the card, the size or the selection changed.
    void setCard(const OverviewCard& card, Size size, bool isSelected);
    bool isHovering() const { return m_hovering; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void describe();

    OverviewCard m_card;
    Size m_size;
    bool m_selected = false;
    bool m_hovering = false;
    std::function<QString(const MachineID&)> m_copyWords;
    std::function<void(const SessionSummary&)> m_open;
};

} // namespace corvane
