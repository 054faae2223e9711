#pragma once

#include <QObject>

class QSocketNotifier;

namespace corvane {

class QuitGuard;

// Turns SIGTERM, SIGINT and SIGHUP into requests to quit on the main thread (through a self-pipe), which ask
// no question. A second signal while the first is being carried out ends the program at once. One per
// process; the signals get their default action back when it goes.
class QuitSignals final : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QuitGuard& guard, QObject* parent = nullptr);
    ~QuitSignals() override;

private:
    void received();

    QuitGuard& m_guard;
    QSocketNotifier* m_notifier = nullptr;
    bool m_signalled = false;
};

} // namespace corvane
