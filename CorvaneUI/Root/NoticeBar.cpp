/*
 * Lays out a one-row bar from a Content value: symbol, message, then a button for each callback
 * that is set. The named factories differ only in symbol, line limit and the callbacks they fill
 * in, and all end in the one constructor. A click runs the callback and nothing more; the bar does
 * not hide or delete itself, so its owner has to remove it.
 */
#include "CorvaneUI/Root/NoticeBar.h"

#include "CorvaneUI/Look/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace corvane {

NoticeBar* NoticeBar::arrangement(const QString& message, std::function<void()> dismiss, QWidget* parent) {
    return new NoticeBar({.symbol = QStringLiteral("rectangle.split.2x2"),
                          .message = message,
                          .maximumLines = 2,
                          .dismiss = std::move(dismiss)},
                         parent);
}

NoticeBar* NoticeBar::serverEnded(const QString& message, std::function<void()> dismiss, QWidget* parent) {
    return new NoticeBar({.symbol = QStringLiteral("exclamationmark.triangle"),
                          .message = message,
                          .maximumLines = 3,
                          .dismiss = std::move(dismiss)},
                         parent);
}

NoticeBar* NoticeBar::settingsSaving(const QString& message, std::function<void()> dismiss, QWidget* parent) {
    return new NoticeBar({.symbol = QStringLiteral("exclamationmark.triangle"),
                          .message = message,
                          .maximumLines = 3,
                          .dismiss = std::move(dismiss)},
                         parent);
}

// Either callback may be empty, which leaves out its button. No dismiss callback is passed, so
// this bar has no cross.
NoticeBar* NoticeBar::phoneConsole(const QString& message, std::function<void()> openSettings,
                                   std::function<void()> gotIt, QWidget* parent) {
    return new NoticeBar({.symbol = QStringLiteral("laptopcomputer.and.iphone"),
                          .message = message,
                          .maximumLines = 3,
                          .openSettings = std::move(openSettings),
                          .gotIt = std::move(gotIt)},
                         parent);
}

NoticeBar::NoticeBar(Content content, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);

    auto* symbol = new QLabel(this);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    symbol->setPixmap(SymbolIcons::icon(content.symbol, secondary, 16).pixmap(16, 16));
    symbol->setAccessibleName(QString());
    row->addWidget(symbol, 0, Qt::AlignVCenter);

    m_message = new QLabel(content.message, this);
    // Keeps Qt from guessing the format, so a message that looks like markup shows as it was
    // written.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    QFont callout = m_message->font();
    callout.setPointSizeF(callout.pointSizeF() * 0.92);
    m_message->setFont(callout);
    // Wrapped text may grow to the line limit and no further, with 2 pixels to spare: at a line
    // spacing of 16 and 3 lines the label is at most 50 pixels high, and longer text is cut off.
    m_message->setMaximumHeight(QFontMetrics(callout).lineSpacing() * content.maximumLines + 2);
    row->addWidget(m_message, 1, Qt::AlignVCenter);
    row->addSpacing(4);

    // Makes a button with slightly smaller type than the default. Its callback is called
    // unchecked, and calling an empty std::function throws, so the callers below test it first.
    const auto small = [this](const QString& title, std::function<void()> run) {
        auto* button = new QPushButton(title, this);
        QFont font = button->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        button->setFont(font);
        connect(button, &QPushButton::clicked, this, [run = std::move(run)] { run(); });
        return button;
    };
    // The order of these three blocks is the order of the buttons from left to right. A button
    // that is not made leaves its member null, which its accessor then returns.
    if (content.openSettings) {
        m_settings = small(QStringLiteral("Open Settings\u2026"), std::move(content.openSettings));
        row->addWidget(m_settings, 0, Qt::AlignVCenter);
    }
    if (content.gotIt) {
        m_gotIt = small(QStringLiteral("Got it"), std::move(content.gotIt));
        row->addWidget(m_gotIt, 0, Qt::AlignVCenter);
    }
    if (content.dismiss) {
        m_dismiss = new QPushButton(this);
        m_dismiss->setFlat(true);
        m_dismiss->setIcon(SymbolIcons::icon(QStringLiteral("xmark"), secondary, 12));
        m_dismiss->setToolTip(QStringLiteral("Dismiss"));
        m_dismiss->setAccessibleName(QStringLiteral("Dismiss"));
        connect(m_dismiss, &QPushButton::clicked, this, [run = std::move(content.dismiss)] { run(); });
        row->addWidget(m_dismiss, 0, Qt::AlignVCenter);
    }
    // Carries the full message, including any lines that the height limit cuts off on screen.
    setAccessibleName(content.message);
}

// The palette is asked at each paint, so the fill follows a change of colours. A quarter of full
// opacity lets the background show through.
void NoticeBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor fill = palette().color(QPalette::Mid);
    fill.setAlphaF(0.25);
    painter.fillRect(rect(), fill);
}

} // namespace corvane
