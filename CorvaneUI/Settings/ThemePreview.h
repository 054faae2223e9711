#pragma once

#include "CorvaneModel/Themes/TerminalTheme.h"

#include <QList>
#include <QRectF>
#include <QStaticText>
#include <QWidget>

#include <optional>

namespace corvane {

// A few lines of typical agent output in a theme's own colours, on its background, as a terminal shows
// them.
class ThemePreview final : public QWidget {
    Q_OBJECT

public:
    static constexpr int margin = 12;
    static constexpr QSizeF blockSize{7, 15};
    static const QString linkSample;

    explicit ThemePreview(QWidget* parent = nullptr);

    // One run of text, or the cursor block (no text), where it is drawn and in which colour.
    struct Piece {
        QString text;
        QRectF box;
        ThemeColor color;
    };

    void setTheme(const TerminalTheme& theme);
    QSize sizeHint() const override;
    // What the preview draws for its theme, in its own coordinates; the block comes last.
    QList<Piece> pieces() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Where each piece goes depends on the font alone: it is laid out once, and a colour dragged in the
    // dialog only paints the same glyphs again.
    struct Laid {
        QString text;
        QRectF box;
        QStaticText glyphs;
    };
    const QList<Laid>& laid() const;
    QList<ThemeColor> colors() const;

    std::optional<TerminalTheme> m_theme;
    mutable QList<Laid> m_laid;
};

} // namespace corvane
