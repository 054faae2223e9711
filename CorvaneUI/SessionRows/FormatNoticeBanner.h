#pragma once

#include "CorvaneModel/Providers/FormatNotice.h"

#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace corvane {

// One banner for an agent's output that cannot be read as expected: which agent (and computer), what
// cannot be read, what the person loses, and "Dismiss". It only draws and calls back.
class FormatNoticeBanner : public QWidget {
    Q_OBJECT

public:
    // "Corvane can’t make sense of part of " and the agent label, with " on " and the computer.
    static QString title(const FormatNotice& notice, const std::optional<QString>& machine);
    // The problem with its first character upper-cased, ". ", the consequence.
    static QString detail(const FormatNotice& notice);
    // The Dismiss button's help.
    static QString dismissHelp(const FormatNotice& notice, const std::optional<QString>& machine);

    FormatNoticeBanner(FormatNotice notice, std::optional<QString> machine, std::function<void()> dismiss,
                       QWidget* parent = nullptr);
    QPushButton* dismissButton() const { return m_dismissButton; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* m_dismissButton;
};

} // namespace corvane
