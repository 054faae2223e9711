#pragma once

#include "CorvaneModel/Identity/CorvaneError.h"

#include <QWidget>

class QLabel;

namespace corvane {

// A window's own failure at the top of its workspace column: a warning symbol, the failure's message and,
// when it has one, what the person can do. Plain text throughout.
class FailureBanner final : public QWidget {
    Q_OBJECT

public:
    explicit FailureBanner(const CorvaneError& error, QWidget* parent = nullptr);

    QLabel* messageLabel() const { return m_message; }
    // None without a suggestion.
    QLabel* suggestionLabel() const { return m_suggestion; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_message = nullptr;
    QLabel* m_suggestion = nullptr;
};

} // namespace corvane
