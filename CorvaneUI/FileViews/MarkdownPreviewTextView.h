#pragma once

#include <QMarginsF>
#include <QTextEdit>

#include <functional>

namespace corvane {

// The preview's read-only text: selectable by mouse and keyboard, its links handed to whoever shows it
// and never opened by Qt. The editor's keyboard routing counts it as one of the editor's views.
class MarkdownPreviewTextView : public QTextEdit {
    Q_OBJECT

public:
    explicit MarkdownPreviewTextView(QWidget* parent = nullptr);

    // The body font size that sizes the text column.
    double bodySize = 14;
    // Added below the text so that a line near the end can reach the top.
    double extraBottom = 0;

    std::function<void(const QString& link)> onLink;
    std::function<void()> onEscape;

    // The text column: 46 bodies wide, centred, with insets of at least 1.2 and 0.9 bodies; set only
    // when it changes.
    void fitInset();
    // The insets `fitInset` would set for a body size, at the viewport's width with no extra bottom.
    QMarginsF insetsFor(double body) const;
    // Sets a document's text column insets (its root frame's margins); false when they were already so.
    static bool setInsets(QTextDocument& document, const QMarginsF& insets);
    int insetChanges() const { return m_insetChanges; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QString m_pressedLink;
    int m_insetChanges = 0;
};

} // namespace corvane
