#pragma once

#include "Corvane/Quitting/QuitGuard.h"

#include <QPointer>

namespace corvane {

class AppUpdates;
class UsageQuestion;

// What the quit guard asks of the updates' model and the usage question, through references that stay
// safe once either has gone.
class UpdatesForQuit final : public QuitGuard::Updates, public QuitGuard::UsageHold {
public:
    UpdatesForQuit(AppUpdates* updates, UsageQuestion* question);

    bool takeRelaunch(Date now) override;
    void quitting() override;
    void setHeldForQuit(bool held) override;

private:
    QPointer<AppUpdates> m_updates;
    QPointer<UsageQuestion> m_question;
};

} // namespace corvane
