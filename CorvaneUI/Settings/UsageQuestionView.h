#pragma once

#include "CorvaneUI/Settings/WhatIsSentView.h"

#include <QDialog>
#include <QPointer>

namespace corvane {

class UsageQuestion;
class WhatIsSentView;

// The one-time question whether to share usage details. It goes only with an answer: the frame's close is
// ignored, and Escape answers "Don’t Share".
class UsageQuestionView final : public QDialog {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 500;
    static inline const QString title = QStringLiteral("Share usage details?");
    static inline const QString body = QStringLiteral(
        "Once a week, with the update check, Corvane can send which features you used, how much, your CLI "
        "versions and the month you installed it. Never your sessions, files, names or paths, and nothing "
        "that "
        "tells your computer from another. You can change this in Settings \u203a General.");

    explicit UsageQuestionView(UsageQuestion& question, QWidget* parent = nullptr);

    WhatIsSentView* whatIsSent() const { return m_whatIsSent; }
    void showWhatIsSent();

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    UsageQuestion& m_question;
    QPointer<WhatIsSentView> m_whatIsSent;
};

} // namespace corvane
