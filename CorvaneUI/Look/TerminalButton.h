#pragma once

#include <QAbstractButton>
#include <QColor>

namespace corvane {

// The capsule look of the workspace's own buttons, drawn in the foreground colour of the terminal they stand on.
struct TerminalButtonStyle {
    QColor foreground;
    // The main action of its group.
    bool isProminent = false;

    struct Colors {
        QColor text;
        QColor fill;
        QColor border;
        bool operator==(const Colors&) const = default;
    };
    Colors colors(bool enabled, bool pressed) const;

    bool operator==(const TerminalButtonStyle&) const = default;
};

// A button in that look; the capsule alone takes clicks.
class TerminalButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit TerminalButton(const QString& text, TerminalButtonStyle look, QWidget* parent = nullptr);

    const TerminalButtonStyle& look() const { return m_look; }
    void setLook(const TerminalButtonStyle& look);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The callout font of the label.
    static QFont labelFont(const QFont& base);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    TerminalButtonStyle m_look;
};

} // namespace corvane
