#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

namespace corvane {

// The one-time note above the list that explains the Earlier folding; "Got it" dismisses it for good.
class EarlierNote : public QWidget {
    Q_OBJECT

public:
    static QString title() { return QStringLiteral("Recent Folders shows what you've used lately"); }
    static QString detail() {
        return QStringLiteral("The rest is under Earlier, and Settings can turn this off.");
    }

    explicit EarlierNote(QWidget* parent = nullptr);
    QPushButton* gotIt() const { return m_gotIt; }
    std::function<void()> onDismiss;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* m_gotIt = nullptr;
};

} // namespace corvane
