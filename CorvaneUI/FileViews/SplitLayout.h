#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

namespace corvane {

// Splits its widget in two along one axis from one number, the trailing view's length: up to three
// items, the primary, a one-pixel divider and the trailing view; the primary takes what is left. The
// caller keeps the length and sets it again after a drag.
class SplitLayout final : public QLayout {
    Q_OBJECT

public:
    // `across`: side by side, the split runs along the width; otherwise stacked top to bottom.
    explicit SplitLayout(bool across, int trailing = 0, QWidget* parent = nullptr);
    ~SplitLayout() override;

    bool across() const { return m_across; }
    int trailing() const { return m_trailing; }
    void setTrailing(int trailing);

    // The frames of `count` items in `bounds`; a fourth or later item gets none.
    static QList<QRect> frames(const QRect& bounds, qsizetype count, bool across, int trailing);
    // What the layout asks for when offered a size: all of it, 10 where a side is not given.
    static QSize sizeThatFits(std::optional<int> width, std::optional<int> height);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    bool m_across;
    int m_trailing;
    QList<QLayoutItem*> m_items;
};

} // namespace corvane
