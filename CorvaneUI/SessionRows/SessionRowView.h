#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Sessions/ReportedActivity.h"
#include "CorvaneModel/Sessions/SessionStatus.h"
#include "CorvaneUI/Look/Appearance.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Machines/MachineBadge.h"

#include <QBoxLayout>
#include <QLabel>
#include <QList>
#include <QLocale>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace corvane {

class MachineIcon;
class ProviderMark;

// The two-line row of one session with its state indicator at the left, for the session list and the
// switcher. It holds no state of its own: everything it shows comes from its inputs.
class SessionRowView : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        SessionSummary session;
        // A state reading; when present it outranks the running flags.
        std::optional<SessionStatus> status;
        bool isRunning = false;
        std::optional<ReportedActivity> activity;
        bool hasUnreadTurn = false;
        bool isRunningElsewhere = false;
        bool isRunningStateUnknown = false;
        // In the session list: no side padding, no selection background of its own.
        bool isListRow = false;
        bool isSelected = false;
        bool showsProject = false;
        bool showsDate = false;
        bool showsStateCaption = false;
        // Replaces the preview (a search match).
        std::optional<QString> snippet;
        std::optional<MachineBadge> machine;
        // The tooltip; the session's own help when absent.
        std::optional<QString> help;
        QStringList projectNames;
        bool operator==(const Inputs&) const = default;
    };

    // What the row shows and says, worked out without drawing.
    struct Content {
        std::optional<SessionState> shownState;
        std::optional<AttentionReason> attention;
        bool isLive = false;
        bool unknownRing = false;
        bool readWaiting = false;
        std::optional<QString> plainLabel;
        QString timeText;
        NamedColor indicatorColor;
        // Set when differentiating without colour; else a dot, a ring when `indicatorRing`.
        std::optional<QString> indicatorSymbol;
        bool indicatorRing = false;
        double indicatorOpacity = 1;
        QStringList badges;
        std::optional<QString> project;
        std::optional<QString> segments;
        std::optional<QString> segmentsSpoken;
        std::optional<QString> detail;
        std::optional<QString> caption;
        QString toolTip;
        QString spokenLabel;
        QString spokenValue;
    };

    static Content content(const Inputs& inputs, Date now, const Appearance& appearance,
                           const QLocale& locale = QLocale());

    explicit SessionRowView(Inputs inputs, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_inputs; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Builds the parts every row has; `apply` then shows, hides and fills them, so that a reused row
    // (the list's painter, the switcher's recycled rows) costs no widget creation.
    void build();
    void apply();

    Inputs m_inputs;
    QBoxLayout* m_title = nullptr;
    QWidget* m_indicator = nullptr;
    QLabel* m_name = nullptr;
    // Grown on demand, the extras hidden.
    QList<QLabel*> m_badges;
    QLabel* m_projects = nullptr;
    QLabel* m_attention = nullptr;
    // The mark's symbol, colour and size, so that its pixmap is drawn again only when one changes.
    QString m_attentionDrawn;
    MachineIcon* m_machine = nullptr;
    // Fixed when the icon is made; a row that changes between list and switcher gets a new icon.
    bool m_machineShowsHelp = false;
    QLabel* m_time = nullptr;
    ProviderMark* m_provider = nullptr;
    QLabel* m_project = nullptr;
    QLabel* m_segments = nullptr;
    QLabel* m_detail = nullptr;
    QLabel* m_caption = nullptr;
};

} // namespace corvane
