#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QAbstractButton>

#include <functional>

namespace corvane {

// The small round button at the end of a session tab or an open-session row: it stops a running session or
// closes the tab of an ended one, as the window model decides.
class CloseOrStopButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int side = 14;

    struct Content {
        QString symbol;
        QString accessibleName;
        QString help;
        bool operator==(const Content&) const = default;
    };
    // The symbol and label follow `isRunning` as the tab gives it; the help follows the window model.
    static Content content(const WorkspaceModel& model, const SessionSummary& session, bool isRunning);

    // What a row's close-or-stop slot is filled with.
    using Factory = std::function<QWidget*(const SessionSummary& session, bool isRunning, QWidget* parent)>;
    static Factory factory(const WorkspaceModel& model);

    CloseOrStopButton(const WorkspaceModel& model, SessionSummary session, bool isRunning,
                      QWidget* parent = nullptr);

    // Equal inputs change nothing.
    void setInputs(const SessionSummary& session, bool isRunning);
    const SessionSummary& session() const { return m_session; }
    bool isRunning() const { return m_isRunning; }

    QSize sizeHint() const override { return {side, side}; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyTexts();

    WorkspaceModel m_model;
    SessionSummary m_session;
    bool m_isRunning;
};

} // namespace corvane
