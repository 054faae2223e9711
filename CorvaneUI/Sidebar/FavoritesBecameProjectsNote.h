#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace corvane {

// The one-time note that the person's former favourites became projects; "Got it" ends it for good.
class FavoritesBecameProjectsNote : public QWidget {
    Q_OBJECT

public:
    static QString heading(qint64 count);
    static QString detail();

    FavoritesBecameProjectsNote(qint64 count, std::function<void()> dismiss, QWidget* parent = nullptr);
    void setCount(qint64 count);

    QLabel* headingLabel() const { return m_heading; }
    QPushButton* gotIt() const { return m_gotIt; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_heading = nullptr;
    QPushButton* m_gotIt = nullptr;
};

} // namespace corvane
