#pragma once

#include "CorvaneUI/Look/NamedColor.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace corvane {

// One explanatory row of the welcome: a symbol, a title, a text and an optional detail.
class WelcomeRow : public QWidget {
    Q_OBJECT

public:
    struct Content {
        QString symbol;
        // None: the accent colour.
        std::optional<NamedColor> tint;
        QString title;
        // Inline Markdown: links and code. Only the program's own words and agent names go here.
        QString text;
        // Outside text such as an error reason; shown as it is and selectable.
        std::optional<QString> detail;
        bool operator==(const Content&) const = default;
    };

    explicit WelcomeRow(const Content& content, QWidget* parent = nullptr);

    const Content& content() const { return m_content; }
    QLabel* textLabel() const { return m_text; }
    QLabel* detailLabel() const { return m_detail; }

    // A label of inline Markdown whose links open through the desktop.
    static QLabel* markdownLabel(const QString& markdown, QWidget* parent);

private:
    Content m_content;
    QLabel* m_text = nullptr;
    QLabel* m_detail = nullptr;
};

} // namespace corvane
