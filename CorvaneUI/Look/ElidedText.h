#pragma once

#include "CorvaneUI/Look/NamedColor.h"

#include <QWidget>

#include <optional>

namespace corvane {

// One line of plain text cut where it does not fit, in the window text's colour or a named one resolved
// against the palette as it is drawn.
class ElidedText : public QWidget {
    Q_OBJECT

public:
    ElidedText(QString text, Qt::TextElideMode mode, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    void setColor(const NamedColor& color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The text as it is drawn at the present width: whole where it fits, else cut with an ellipsis.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    Qt::TextElideMode m_mode;
    std::optional<NamedColor> m_color;
};

} // namespace corvane
