#pragma once

#include "CorvaneUI/NewSession/WelcomePresentation.h"
#include "CorvaneUI/NewSession/WelcomeRow.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace corvane {

// The welcome: what was found on this computer and how to go on, in the workspace pane of a window that
// shows no session or in a sheet. Every text and arrangement is a pure function of `Facts`; the view only
// draws them and rebuilds when the facts it is handed differ.
class WelcomeView : public QWidget {
    Q_OBJECT

public:
    struct Facts {
        WelcomePresentation presentation{{}, 0, false, {}};
        bool isSheet = false;
        bool sidebarVisible = true;
        // False while the application runs sessions inside itself.
        bool sessionsOutlive = true;
        // The display name of the session "Resume Last Session" resumes; none hides the button.
        std::optional<QString> continueName;
        // The phone console's name while it runs.
        std::optional<QString> phoneName;
        bool hasOtherComputers = false;
        // The New Session command's key as the menu writes it; empty when it has none.
        QString newSessionKey;
        bool operator==(const Facts&) const = default;
    };
    struct Actions {
        std::function<void()> resumeLast;
        std::function<void()> newSession;
        std::function<void()> openSettings;
        std::function<void()> done;
    };

    enum class Action { resumeLast, newSession, openSettings, done };
    struct Button {
        QString title;
        QString help;
        Action action;
        bool isProminent = false;
        bool operator==(const Button&) const = default;
    };
    struct Subtitle {
        QString text;
        bool showsProgress = false;
        bool operator==(const Subtitle&) const = default;
    };
    // Notes are plain text: the phone console's name comes from outside.
    struct Note {
        QString symbol;
        QString text;
        bool operator==(const Note&) const = default;
    };

    static QString title(const WelcomePresentation& presentation);
    static Subtitle subtitle(const WelcomePresentation& presentation, const QLocale& locale = QLocale());
    // The rows of the stage: found, no-agent or first-session rows; none while reading.
    static QList<WelcomeRow::Content> rows(const Facts& facts);
    static QList<Button> buttons(const Facts& facts);
    // The first-session stage's line of agent states, plain text; none in the other stages.
    static std::optional<QString> agentsLine(const Facts& facts);
    // The notes under the stage's content, in order.
    static QList<Note> notes(const Facts& facts);

    WelcomeView(Facts facts, Actions actions, QWidget* parent = nullptr);
    const Facts& facts() const { return m_facts; }
    // Rebuilds only when the facts differ.
    void setFacts(const Facts& facts);

private:
    void rebuild();
    void run(Action action) const;

    Facts m_facts;
    Actions m_actions;
    QWidget* m_content = nullptr;
    QWidget* m_body = nullptr;
};

} // namespace corvane
