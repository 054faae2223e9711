#pragma once

#include <QScrollArea>

namespace corvane {

// Shows its content at the content's own height while that fits in the space offered, and scrolls it
// vertically once the content is taller: the space left over goes to the other parts of the column.
class ScrollsWhenFull : public QScrollArea {
    Q_OBJECT

public:
    explicit ScrollsWhenFull(QWidget* content, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace corvane
