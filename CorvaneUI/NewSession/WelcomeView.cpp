/*
 * Builds the welcome page from a Facts value, in a window or as a sheet. The static functions turn
 * the facts into plain data (title, subtitle, rows, buttons, agents line and notes), mostly by
 * switching on the presentation's stage, and rebuild() turns that data into widgets. The
 * constructor makes the scroll area and centred column, which stay; only the body inside is
 * replaced, when setFacts brings different facts. Clicks come back through run(), which calls the
 * matching callback in m_actions.
 */
#include "CorvaneUI/NewSession/WelcomeView.h"

#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

namespace {

using Agent = WelcomePresentation::Agent;
using Kind = WelcomePresentation::Stage::Kind;

const QString welcomeOutliveTitle = QStringLiteral("Sessions outlive the window");
const QString welcomeOutliveText =
    QStringLiteral("What you start here keeps running when Corvane quits, and is here when it opens again.");
const QString welcomeWarning = QStringLiteral("exclamationmark.triangle.fill");

// Gives a Markdown link, so the result belongs in a row's text and not in its title or detail,
// which are plain. Full encoding leaves no spaces in the address that could break the link's
// target.
QString installLink(ProviderID provider) {
    return QStringLiteral("[Install ") + displayName(provider) + QStringLiteral("](") +
           WelcomePresentation::installPage(provider).toString(QUrl::FullyEncoded) + u')';
}

// True as soon as one agent is not missing, which includes one still being checked. The no-agent
// page therefore waits until each has failed.
bool isFirstSessionStage(const WelcomePresentation& presentation) {
    return presentation.stage.kind == Kind::empty && !presentation.hasNoAgent();
}

// Three rows are fixed; the others follow only when they apply, with problems last. Agents not
// found share one row because the advice is the same, while each broken agent gets its own because
// its reason differs.
QList<WelcomeRow::Content> foundRows(const WelcomeView::Facts& facts) {
    const WelcomePresentation& presentation = facts.presentation;
    // The exact command is named only when claudeCode is among the listed providers; otherwise,
    // also with an empty set, the general wording is used.
    const QString resumeSentence = presentation.listedProviders.contains(ProviderID::claudeCode)
                                       ? QStringLiteral("`claude --resume` in a terminal works as before.")
                                       : QStringLiteral("Resuming them in a terminal works as before.");
    // The sentence names the listed agents, or every agent when none is listed; its verb agrees with them.
    const bool oneAgent = presentation.listedProviders.size() == 1;
    // The arrow points at the session list, so it is used only when the sidebar is visible and the
    // page is not a sheet. In other cases a picture of the sidebar stands in.
    QList<WelcomeRow::Content> rows{
        {.symbol = facts.sidebarVisible && !facts.isSheet ? QStringLiteral("arrow.left")
                                                          : QStringLiteral("sidebar.left"),
         .title = QStringLiteral("Your sessions, by folder"),
         .text = presentation.sourcesPhrase() + (oneAgent ? QStringLiteral(" saves") : QStringLiteral(" save")) +
                 QStringLiteral(" every conversation on this computer, and the list shows them by the folder "
                                "each one started in. Corvane only reads them: ") +
                 resumeSentence},
        {.symbol = QStringLiteral("play.circle"),
         .title = QStringLiteral("Pick up where you left off"),
         .text = QStringLiteral("Click a session to read it. Resume opens it in ") + presentation.sourcesOrPhrase() +
                 QStringLiteral(", here in the window, and it moves up to Open Sessions while it runs.")},
        {.symbol = QStringLiteral("arrow.up.forward.circle.fill"),
         .tint = NamedColor::teal(),
         .title = QStringLiteral("Running elsewhere"),
         .text = QStringLiteral("Teal means it's open in a terminal right now, outside Corvane. Corvane won't start "
                                "a second copy of it.")},
    };
    if (facts.sessionsOutlive)
        rows.append({.symbol = QStringLiteral("infinity.circle"), .title = welcomeOutliveTitle, .text = welcomeOutliveText});
    // Only agents with listed sessions come up here, so someone who uses a single agent is not
    // told that the other is absent.
    if (const QList<ProviderID> unfound = presentation.unfoundProviders(); !unfound.isEmpty()) {
        const bool one = unfound.size() == 1;
        QStringList links;
        for (const ProviderID provider : unfound)
            links.append(installLink(provider));
        // `one` keeps title and text in agreement. With one agent it reads "A wasn't found", "Its
        // sessions …", "set where it is"; with two, "A and B weren't found", "Their sessions …",
        // "set where they are", with the install links joined by "or".
        rows.append({
            .symbol = welcomeWarning,
            .tint = NamedColor::orange(),
            .title = WelcomePresentation::names(QSet<ProviderID>(unfound.cbegin(), unfound.cend()),
                                                QStringLiteral("and")) +
                     (one ? QStringLiteral(" wasn't found") : QStringLiteral(" weren't found")),
            .text = (one ? QStringLiteral("Its") : QStringLiteral("Their")) +
                    QStringLiteral(" sessions can be read here, not resumed. ") + links.join(QStringLiteral(" or ")) +
                    QStringLiteral(", or set where ") + (one ? QStringLiteral("it is") : QStringLiteral("they are")) +
                    QStringLiteral(" in Settings › Agents, then reopen Corvane."),
        });
    }
    // The reason goes into `detail`, which the row shows as plain text, because `text` would be
    // parsed as Markdown.
    for (const WelcomePresentation::BrokenAgent& broken : presentation.brokenProviders())
        rows.append({
            .symbol = welcomeWarning,
            .tint = NamedColor::orange(),
            .title = displayName(broken.provider) + QStringLiteral(" doesn't start"),
            .text = QStringLiteral(
                "It's installed, but it doesn't start, so its sessions can be read here, not resumed:"),
            .detail = broken.reason,
        });
    return rows;
}

// Used only when hasNoAgent() holds, so each agent is either unusable or not found, and the else
// branch can offer installation without looking at the kind.
QList<WelcomeRow::Content> noAgentRows(const WelcomePresentation& presentation) {
    QList<WelcomeRow::Content> rows;
    for (const ProviderID provider : allProviderIDs) {
        const Agent agent = presentation.agents.value(provider);
        if (agent.kind == Agent::Kind::unusable)
            rows.append({.symbol = welcomeWarning,
                         .tint = NamedColor::orange(),
                         .title = displayName(provider),
                         .text = QStringLiteral("It's installed, but it doesn't start:"),
                         .detail = agent.text.value_or(QString())});
        else
            rows.append({.symbol = QStringLiteral("arrow.down.circle"),
                         .title = displayName(provider),
                         .text = installLink(provider) + QStringLiteral(", then quit and reopen Corvane.")});
    }
    rows.append({.symbol = QStringLiteral("gearshape"),
                 .title = QStringLiteral("Installed somewhere else?"),
                 .text = QStringLiteral("Set where in Settings › Agents. Corvane looks where your login shell does.")});
    return rows;
}

// Shown when there are no sessions but at least one agent may still work; that agent need not be
// confirmed as installed yet.
QList<WelcomeRow::Content> firstSessionRows(const WelcomeView::Facts& facts) {
    QList<WelcomeRow::Content> rows{
        {.symbol = QStringLiteral("folder.badge.plus"),
         .title = QStringLiteral("Start in a folder"),
         .text = QStringLiteral("Pick a folder and an agent. Corvane runs the real `claude` or `codex` in it, with "
                                "your own settings and account.")},
        {.symbol = QStringLiteral("sidebar.left"),
         .title = QStringLiteral("Everything lands in the list"),
         .text = QStringLiteral("Sessions you start here, or in a terminal, appear on the left, by folder.")},
    };
    if (facts.sessionsOutlive)
        rows.append({.symbol = QStringLiteral("infinity.circle"), .title = welcomeOutliveTitle, .text = welcomeOutliveText});
    // Waits for a confirmed installation. While the agent is being checked the row is left out,
    // and it appears once setFacts brings the installed state.
    if (facts.presentation.agents.value(ProviderID::claudeCode).isInstalled())
        rows.append({.symbol = QStringLiteral("person.badge.key"),
                     .title = QStringLiteral("New to Claude Code?"),
                     .text = QStringLiteral("It asks you to sign in and to trust the folder, in its own terminal.")});
    return rows;
}

// Plain text matters because some of what is shown comes from outside, such as an agent's version
// or the phone name, and must not be taken for markup.
QLabel* welcomePlainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Works on the widget's current palette and font, so a second call with a scale would multiply the
// size again. At scale 1 the font is not touched.
void welcomeSecondary(QWidget* widget, double scale = 1) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, NamedColor::secondary().resolved(palette));
    widget->setPalette(palette);
    if (scale != 1) {
        QFont font = widget->font();
        font.setPointSizeF(font.pointSizeF() * scale);
        widget->setFont(font);
    }
}

} // namespace

QString WelcomeView::title(const WelcomePresentation& presentation) {
    return presentation.stage.kind == Kind::found ? QStringLiteral("Your sessions are already here")
                                                  : QStringLiteral("Welcome to Corvane");
}

// The second member says whether a spinner runs beside the text: while reading, and in `found`
// until the count is complete.
WelcomeView::Subtitle WelcomeView::subtitle(const WelcomePresentation& presentation, const QLocale& locale) {
    switch (presentation.stage.kind) {
    case Kind::empty:
        return {presentation.hasNoAgent()
                    ? QStringLiteral("Corvane runs Claude Code or Codex, and found neither on this computer.")
                    : QStringLiteral("A home for your Claude Code and Codex sessions."),
                false};
    case Kind::reading:
        return {QStringLiteral("Looking for Claude Code and Codex sessions on this computer…"), true};
    case Kind::found: {
        const bool complete = presentation.stage.isComplete;
        // For 12 sessions in 3 folders this gives "12 sessions in 3 folders so far…" with a
        // spinner, then the same words without the suffix and spinner once isComplete is true.
        // countPhrase has a value in this stage, so the fallback is not used here.
        return {presentation.countPhrase(locale).value_or(QString()) +
                    (complete ? QString() : QStringLiteral(" so far…")),
                !complete};
    }
    }
    return {};
}

// While reading there is nothing reliable to explain yet, and the empty list makes rebuild() leave
// out the whole rows block.
QList<WelcomeRow::Content> WelcomeView::rows(const Facts& facts) {
    switch (facts.presentation.stage.kind) {
    case Kind::found:
        return foundRows(facts);
    case Kind::reading:
        return {};
    case Kind::empty:
        return facts.presentation.hasNoAgent() ? noAgentRows(facts.presentation) : firstSessionRows(facts);
    }
    return {};
}

QList<WelcomeView::Button> WelcomeView::buttons(const Facts& facts) {
    // A sheet gets its own Done button in rebuild() instead.
    if (facts.isSheet) return {};
    const WelcomePresentation& presentation = facts.presentation;
    switch (presentation.stage.kind) {
    case Kind::found: {
        // Holds zero to two buttons. Resuming needs a session to continue, and a new session needs
        // an agent that is not missing; if neither applies, the row of buttons disappears.
        QList<Button> found;
        if (facts.continueName)
            found.append({.title = QStringLiteral("Resume Last Session"),
                          .help = QStringLiteral("The session you used last: “") + *facts.continueName + u'”',
                          .action = Action::resumeLast,
                          .isProminent = true});
        if (!presentation.hasNoAgent())
            found.append({.title = QStringLiteral("New Session…"), .help = facts.newSessionKey, .action = Action::newSession});
        return found;
    }
    case Kind::reading:
        return {};
    case Kind::empty:
        if (presentation.hasNoAgent())
            return {{.title = QStringLiteral("Open Settings…"), .action = Action::openSettings}};
        return {{.title = QStringLiteral("Start Your First Session…"),
                 .help = facts.newSessionKey,
                 .action = Action::newSession,
                 .isProminent = true}};
    }
    return {};
}

// One phrase per agent in the order of allProviderIDs, for example "A 1.2 · Checking B…". Only the
// first-session page has this line; the page without agents already gives each one a row.
std::optional<QString> WelcomeView::agentsLine(const Facts& facts) {
    if (!isFirstSessionStage(facts.presentation)) return std::nullopt;
    QStringList phrases;
    for (const ProviderID provider : allProviderIDs) {
        const QString name = displayName(provider);
        const Agent agent = facts.presentation.agents.value(provider);
        switch (agent.kind) {
        case Agent::Kind::installed:
            // An installed agent that reported no version is listed by its name alone.
            phrases.append(agent.text ? name + u' ' + *agent.text : name);
            break;
        case Agent::Kind::unusable:
            phrases.append(name + QStringLiteral(" doesn't start"));
            break;
        case Agent::Kind::notFound:
            phrases.append(name + QStringLiteral(" not found"));
            break;
        case Agent::Kind::checking:
            phrases.append(QStringLiteral("Checking ") + name + QStringLiteral("…"));
            break;
        case Agent::Kind::updating:
            phrases.append(QStringLiteral("Updating ") + name + QStringLiteral("…"));
            break;
        }
    }
    return phrases.join(QStringLiteral(" · "));
}

// The phone note depends only on there being a phone name, while the one about other computers is
// kept to the sheet. With neither, the list is empty and nothing is added to the page.
QList<WelcomeView::Note> WelcomeView::notes(const Facts& facts) {
    QList<Note> notes;
    if (facts.phoneName)
        notes.append({QStringLiteral("laptopcomputer.and.iphone"),
                      QStringLiteral("Corvane is in your Claude app as ") + *facts.phoneName +
                          QStringLiteral(". Write “list” to it, on your phone or your computer, to see and resume "
                                         "your sessions. Settings › Claude App turns it off.")});
    if (facts.isSheet && facts.hasOtherComputers)
        notes.append({QStringLiteral("server.rack"),
                      MachineWording::welcomeSentence()});
    return notes;
}

WelcomeView::WelcomeView(Facts facts, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_facts(std::move(facts))
    , m_actions(std::move(actions)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Lets the page follow the width of the viewport, so the labels wrap instead of being scrolled
    // sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll);

    auto* page = new QWidget(scroll);
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(40, 32, 40, 32);
    m_content = new QWidget(page);
    // Caps the line length. The content takes the width first, and only what is left beyond 540
    // pixels goes to the stretches on both sides, which centres it.
    m_content->setMaximumWidth(540);
    centring->addStretch(0);
    centring->addWidget(m_content, 1);
    centring->addStretch(0);
    // rebuild() finds this layout through m_content->layout(), so it has to exist before the call
    // at the end of the constructor.
    auto* holder = new QVBoxLayout(m_content);
    holder->setContentsMargins(0, 0, 0, 0);
    // Qt wants the page's layout in place before the page is handed to the scroll area.
    scroll->setWidget(page);
    rebuild();
}

void WelcomeView::setFacts(const Facts& facts) {
    // Equal facts are ignored because a rebuild replaces each widget in the body and would lose
    // keyboard focus for nothing.
    if (facts == m_facts) return;
    m_facts = facts;
    rebuild();
}

void WelcomeView::run(Action action) const {
    const std::function<void()>* chosen = nullptr;
    switch (action) {
    case Action::resumeLast:
        chosen = &m_actions.resumeLast;
        break;
    case Action::newSession:
        chosen = &m_actions.newSession;
        break;
    case Action::openSettings:
        chosen = &m_actions.openSettings;
        break;
    case Action::done:
        chosen = &m_actions.done;
        break;
    }
    // The pointer stays null for a value outside the enumerators, and the callback behind it may
    // be empty; both cases do nothing.
    if (chosen && *chosen) (*chosen)();
}

void WelcomeView::rebuild() {
    // A button's own click may lead here: the old body goes once the event is over.
    if (m_body) {
        // Deletion waits for the event loop, so the old body is still in the layout for a moment.
        // Hiding it keeps it from taking space above the new one.
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget(m_content);
    m_content->layout()->addWidget(m_body);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(28);
    QWidget* const body = m_body;
    const WelcomePresentation& presentation = m_facts.presentation;
    // Together with the stretch at the end, this centres the body vertically when the window is
    // taller than its content.
    column->addStretch(1);

    auto* header = new QWidget(body);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(10);
    auto* icon = new QLabel(header);
    icon->setPixmap(QApplication::windowIcon().pixmap(72, 72));
    icon->setAlignment(Qt::AlignCenter);
    headerColumn->addWidget(icon);
    auto* titleLabel = welcomePlainLabel(title(presentation), header);
    titleLabel->setObjectName(QStringLiteral("welcomeTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    QFont titleFont = titleLabel->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.8);
    titleFont.setWeight(QFont::DemiBold);
    titleLabel->setFont(titleFont);
    headerColumn->addWidget(titleLabel);

    const Subtitle sub = subtitle(presentation);
    auto* subtitleRow = new QHBoxLayout;
    subtitleRow->setSpacing(8);
    subtitleRow->addStretch(1);
    if (sub.showsProgress) {
        auto* progress = new Spinner(16, header);
        progress->setObjectName(QStringLiteral("welcomeProgress"));
        subtitleRow->addWidget(progress, 0, Qt::AlignVCenter);
    }
    auto* subtitleLabel = welcomePlainLabel(sub.text, header);
    subtitleLabel->setObjectName(QStringLiteral("welcomeSubtitle"));
    subtitleLabel->setAlignment(Qt::AlignCenter);
    welcomeSecondary(subtitleLabel, 1.2);
    // Beside a spinner the line keeps its length; alone it takes the column and wraps only there.
    subtitleLabel->setWordWrap(!sub.showsProgress);
    // With a spinner the label gets no stretch, so the two side stretches centre the pair. Alone,
    // it takes 100 of 102 parts, about 98% of the width, and wraps only when that is used up.
    subtitleRow->addWidget(subtitleLabel, sub.showsProgress ? 0 : 100);
    subtitleRow->addStretch(1);
    headerColumn->addLayout(subtitleRow);
    column->addWidget(header);

    // Skipping an empty list avoids an empty widget, which would still add the column's 28-pixel
    // spacing.
    if (const QList<WelcomeRow::Content> contents = rows(m_facts); !contents.isEmpty()) {
        auto* list = new QWidget(body);
        auto* listColumn = new QVBoxLayout(list);
        listColumn->setContentsMargins(0, 0, 0, 0);
        listColumn->setSpacing(18);
        for (const WelcomeRow::Content& content : contents)
            listColumn->addWidget(new WelcomeRow(content, list));
        column->addWidget(list);
    }

    if (const QList<Button> shown = buttons(m_facts); !shown.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addStretch(1);
        for (const Button& button : shown) {
            // Like the other widgets made here, the button belongs to the body and goes with it at
            // the next rebuild.
            auto* push = new QPushButton(button.title, body);
            if (button.action == Action::openSettings) push->setFlat(true);
            push->setDefault(button.isProminent);
            // Help can contain a session's name, and Qt reads tooltips that look like markup as
            // rich text, so the text goes through PlainText::toolTip first.
            if (!button.help.isEmpty()) push->setToolTip(PlainText::toolTip(button.help));
            // Copied so that the lambda holds a value: `button` refers into a list that is gone
            // long before a click.
            const Action action = button.action;
            connect(push, &QPushButton::clicked, this, [this, action] { run(action); });
            row->addWidget(push);
        }
        row->addStretch(1);
        column->addLayout(row);
    }

    if (const std::optional<QString> line = agentsLine(m_facts)) {
        auto* agents = welcomePlainLabel(*line, body);
        agents->setObjectName(QStringLiteral("welcomeAgents"));
        agents->setAlignment(Qt::AlignCenter);
        welcomeSecondary(agents, 0.85);
        column->addWidget(agents);
    }

    for (const Note& note : notes(m_facts)) {
        auto* row = new QWidget(body);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* symbol = new QLabel(row);
        // The colour is resolved once into the pixmap, so the symbol keeps it until the next
        // rebuild.
        symbol->setPixmap(SymbolIcons::icon(note.symbol, NamedColor::secondary().resolved(palette()), 14).pixmap(14));
        line->addWidget(symbol, 0, Qt::AlignTop);
        auto* text = welcomePlainLabel(note.text, row);
        text->setObjectName(QStringLiteral("welcomeNote"));
        welcomeSecondary(text, 0.85);
        line->addWidget(text, 1);
        column->addWidget(row);
    }

    // The only way to the `done` action. buttons() returns nothing for a sheet, so no other action
    // button competes with this one as the default.
    if (m_facts.isSheet) {
        auto* done = new QPushButton(QStringLiteral("Done"), body);
        done->setDefault(true);
        done->setAutoDefault(true);
        connect(done, &QPushButton::clicked, this, [this] { run(Action::done); });
        column->addWidget(done, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
}

} // namespace corvane
