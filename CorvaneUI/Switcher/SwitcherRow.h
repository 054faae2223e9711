#pragma once

#include <QWidget>

#include <optional>

namespace corvane {

// The frame the switcher's own rows share: the selection background in a rounded rectangle, the whole row
// clickable, and one element for the screen reader.
class SwitcherRow : public QWidget {
    Q_OBJECT

public:
    explicit SwitcherRow(QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

Q_SIGNALS:
    // A click; `optionHeld` when Alt was held at that moment.
    void clicked(bool optionHeld);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool m_selected = false;
};

// One line of plain text cut where it does not fit.
class ElidedText : public QWidget {
public:
    ElidedText(QString text, Qt::TextElideMode mode, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    void setColor(const QColor& color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    Qt::TextElideMode m_mode;
    std::optional<QColor> m_color;
};

// A caption-sized copy of a font.
QFont captionFont(const QFont& base);

} // namespace corvane
