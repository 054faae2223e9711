#pragma once

#include <QUuid>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;

namespace corvane {

class ElidedText;

// One running copy to another computer under the file panel: its title, a stop button and its progress,
// measured when its total is known.
class CopyingRow : public QWidget {
    Q_OBJECT

public:
    struct Copy {
        QUuid id;
        QString title;
        qint64 done = 0;
        qint64 total = 0;
        bool operator==(const Copy&) const = default;
    };

    CopyingRow(const Copy& copy, std::function<void()> stop, QWidget* parent = nullptr);

    void setCopy(const Copy& copy);
    const Copy& copy() const { return m_copy; }
    // "1.2 MB of 3.4 MB": the done part never above the total, decimal units.
    static QString amount(qint64 done, qint64 of);

    QProgressBar& bar() const { return *m_bar; }
    // The amount shown; none while the total is unknown.
    std::optional<QString> shownAmount() const;
    void pressStop();

private:
    Copy m_copy;
    std::function<void()> m_stop;
    ElidedText* m_title;
    QProgressBar* m_bar;
    QLabel* m_amount;
};

} // namespace corvane
