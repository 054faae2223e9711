#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvane {

// What a pane shows when it has nothing to show: a symbol, a title and a description, with optional
// buttons under them, centred in the space the panel is given.
class EmptyStatePanel : public QWidget {
    Q_OBJECT

public:
    explicit EmptyStatePanel(QWidget* parent = nullptr);

    // Changes only what differs, so a caller may set the same texts on every change of its model.
    void setSymbol(const QString& symbol);
    void setTitle(const QString& title);
    void setDescription(const QString& description);
    // A button under the description; its clicks are the caller's.
    QPushButton* addButton(const QString& text);
    void clearButtons();

    const QString& symbol() const { return m_symbol; }
    QLabel* icon() const { return m_icon; }
    QLabel* title() const { return m_title; }
    QLabel* description() const { return m_description; }
    QList<QPushButton*> buttons() const;

    static constexpr int iconSide = 32;

protected:
    void changeEvent(QEvent* event) override;

private:
    void drawSymbol();

    QString m_symbol;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
    QWidget* m_buttonRow = nullptr;
};

} // namespace corvane
