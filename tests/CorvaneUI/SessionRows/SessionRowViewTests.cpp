#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneUI/Machines/MachineIcon.h"
#include "CorvaneUI/SessionRows/SessionRowView.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

using Inputs = SessionRowView::Inputs;

const Date rowNow = Date::fromUnix(1'800'000'000);

SessionSummary rowSession(SessionSummary::Fields fields = {.key = *SessionKey::fromRaw("claude:a")}) {
    if (fields.displayName.isEmpty()) fields.displayName = QStringLiteral("Fix the build");
    fields.lastActivityAt = rowNow.addingSeconds(-300);
    fields.origin = SessionOrigin::interactive;
    if (!fields.firstQuery) fields.firstQuery = QStringLiteral("make it green");
    return SessionSummary(std::move(fields));
}

SessionRowView::Content contentOf(const Inputs& inputs, Appearance appearance = {}) {
    return SessionRowView::content(inputs, rowNow, appearance,
                                   QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(SessionRows, WorkOutWhatTheIndicatorShowsAndSays) {
    const ReportedActivity waiting{.state = SessionState::waitingForInput()};
    const ReportedActivity asking{.state = SessionState::running(),
                                  .attention = AttentionReason::waitingForInput()};
    const MachineBadge studio{
        .machine = *MachineID::fromRaw("0123456789ab"), .name = "Studio", .icon = "desktopcomputer"};
    const struct {
        const char* name;
        Inputs inputs;
        // dot or symbol, colour, opacity
        QString indicator;
        QString spoken;
        std::optional<QString> caption;
    } cases[] = {
        {"ended",
         {.session = rowSession()},
         "disc 0 @0.25",
         "Fix the build, Claude Code, 5 min. ago",
         std::nullopt},
        {"running, nothing reported",
         {.session = rowSession(), .isRunning = true},
         "disc 2 @1",
         "Fix the build, Claude Code, Running, 5 min. ago",
         std::nullopt},
        {"waiting, read",
         {.session = rowSession(), .isRunning = true, .activity = waiting},
         "ring 3 @1",
         "Fix the build, Claude Code, Waiting for input, 5 min. ago",
         "Waiting for input"},
        {"waiting, unread",
         {.session = rowSession(), .isRunning = true, .activity = waiting, .hasUnreadTurn = true},
         "disc 3 @1",
         "Fix the build, Claude Code, Waiting for input, unread, 5 min. ago",
         "Waiting for input"},
        {"asking",
         {.session = rowSession(), .isRunning = true, .activity = asking},
         "disc 3 @1",
         "Fix the build, Claude Code, Needs an answer, 5 min. ago",
         "Needs an answer"},
        {"unknown while running",
         {.session = rowSession(), .isRunning = true, .activity = asking, .isRunningStateUnknown = true},
         "ring 0 @1",
         "Fix the build, Claude Code, Whether this session is running is unknown until its computer "
         "answers., 5 min. ago",
         "Whether this session is running is unknown until its computer answers."},
        {"elsewhere on a computer",
         {.session = rowSession(), .isRunningElsewhere = true, .machine = studio},
         "disc 4 @1",
         "Fix the build, Claude Code, Running on Studio outside Corvane, on Studio, 5 min. ago",
         "Running on Studio outside Corvane"},
        {"a status outranks the flags",
         {.session = rowSession(),
          .status = SessionStatus{.session = *SessionKey::fromRaw("claude:a"),
                                  .state = SessionState::idle(),
                                  .confidence = IdentityConfidence::likely},
          .isRunning = true},
         "disc 2 @1",
         "Fix the build, Claude Code, Idle (likely), 5 min. ago",
         "Idle (likely)"},
        {"projects and badges",
         {.session = rowSession(
              {.key = *SessionKey::fromRaw("codex:b"), .provider = ProviderID::codex, .isPinned = true}),
          .projectNames = {"Notes", "Work", "Home"}},
         "disc 0 @0.25",
         "Fix the build, Codex, in Notes, Work, and Home, Pinned, 5 min. ago",
         std::nullopt},
    };
    for (const auto& testCase : cases) {
        Inputs inputs = testCase.inputs;
        inputs.showsStateCaption = true;
        const SessionRowView::Content shown = contentOf(inputs);
        const QString indicator = (shown.indicatorRing ? QStringLiteral("ring ") : QStringLiteral("disc ")) +
                                  QString::number(int(shown.indicatorColor.name)) +
                                  QStringLiteral(" @%1").arg(shown.indicatorOpacity);
        EXPECT_EQ(indicator, testCase.indicator) << testCase.name;
        EXPECT_EQ(shown.spokenLabel, testCase.spoken) << testCase.name;
        EXPECT_EQ(shown.caption, testCase.caption) << testCase.name;
    }
    const SessionRowView::Content symbols =
        contentOf({.session = rowSession(), .isRunning = true, .activity = waiting},
                  {.differentiateWithoutColor = true});
    EXPECT_EQ(symbols.indicatorSymbol, "ellipsis.circle");
    EXPECT_EQ(contentOf({.session = rowSession()}, {.differentiateWithoutColor = true}).indicatorSymbol,
              "circle");
}

TEST(SessionRows, SpeakSegmentsAndPreferTheSnippet) {
    const SessionRowView::Content twice =
        contentOf({.session = rowSession({.key = *SessionKey::fromRaw("claude:a"), .segmentCount = 2})});
    EXPECT_EQ(twice.segments, "2 segments");
    EXPECT_EQ(twice.segmentsSpoken, "One conversation, continued across 2 sessions");
    EXPECT_EQ(twice.detail, "make it green");
    EXPECT_EQ(contentOf({.session = rowSession(), .snippet = QStringLiteral("a match")}).spokenValue,
              "a match");
    EXPECT_EQ(contentOf({.session = rowSession(), .help = QStringLiteral("mine")}).toolTip, "mine");
}

QLabel* labelNamed(const QWidget& row, const char* name) {
    return row.findChild<QLabel*>(QLatin1StringView(name));
}

TEST(SessionRowViews, DrawTheRowsParts) {
    SessionRowView pinned({.session = rowSession({.key = *SessionKey::fromRaw("claude:a"),
                                                  .displayName = "<b>x</b>",
                                                  .isPinned = true,
                                                  .segmentCount = 2}),
                           .snippet = QStringLiteral("found <i>here</i>")});
    pinned.resize(420, 60);
    pinned.show();
    QLabel* name = labelNamed(pinned, "name");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "<b>x</b>");
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->font().weight(), QFont::DemiBold);
    QLabel* badge = labelNamed(pinned, "badge");
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->text(), "Pinned");
    EXPECT_GT(badge->x(), name->x());
    EXPECT_EQ(labelNamed(pinned, "segments")->accessibleName(),
              "One conversation, continued across 2 sessions");
    EXPECT_EQ(labelNamed(pinned, "detail")->text(), "found <i>here</i>");
    QTextDocument tip;
    tip.setHtml(pinned.toolTip());
    EXPECT_EQ(tip.toPlainText(), "<b>x</b>");

    SessionRowView plain({.session = rowSession()});
    EXPECT_EQ(labelNamed(plain, "name")->font().weight(), QFont::Normal);
    EXPECT_FALSE(labelNamed(plain, "segments")->isVisibleTo(&plain));
}

TEST(SessionRowViews, DrawTheirOwnSelectionOnlyOutsideTheList) {
    const auto corner = [](bool listRow) {
        QWidget host;
        QPalette palette = host.palette();
        palette.setColor(QPalette::Highlight, QColor(0, 0, 255));
        host.setPalette(palette);
        auto* row =
            new SessionRowView({.session = rowSession(), .isListRow = listRow, .isSelected = true}, &host);
        row->setGeometry(0, 0, 300, 50);
        host.resize(300, 50);
        return row->grab().toImage().pixelColor(150, 2);
    };
    EXPECT_EQ(corner(false), QColor(0, 0, 255));
    EXPECT_NE(corner(true), QColor(0, 0, 255));
}

// What a row shows: its measure, its pixels at a set width, and the words and looks of its visible parts.
struct Shown {
    QSize hint;
    QImage image;
    QStringList parts;
};

Shown shownBy(SessionRowView& row, bool onScreen) {
    if (onScreen) QApplication::processEvents();
    Shown out{.hint = row.sizeHint()};
    row.resize(420, out.hint.height());
    out.image = row.grab().toImage();
    for (QWidget* part : row.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!part->isVisibleTo(&row)) continue;
        QString text = QString::fromLatin1(part->metaObject()->className()) + u' ' + part->objectName();
        if (auto* label = qobject_cast<QLabel*>(part))
            text += u' ' + label->text() + u' ' + label->font().toString() + u' ' +
                    label->palette().color(QPalette::WindowText).name(QColor::HexArgb) + u' ' +
                    label->toolTip();
        if (auto* machine = qobject_cast<MachineIcon*>(part))
            text += u' ' + machine->badge().tooltip + u' ' + machine->toolTip();
        out.parts.append(text);
    }
    out.parts.sort();
    out.parts.append(row.toolTip() + u'|' + row.accessibleName() + u'|' + row.accessibleDescription());
    return out;
}

TEST(SessionRowViews, ShowTheSameReusedAsWhenNew) {
    const Date now = Date::now();
    const auto session = [&](SessionSummary::Fields fields) {
        fields.displayName = QStringLiteral("Fix the build");
        fields.lastActivityAt = now.addingSeconds(-2 * 86'400);
        return SessionSummary(std::move(fields));
    };
    const MachineBadge studio{.machine = *MachineID::fromRaw("0123456789ab"),
                              .name = "Studio",
                              .icon = "desktopcomputer",
                              .look = MachineBadge::Look::dimmedWithBadge,
                              .tooltip = "Studio is not answering"};
    const ReportedActivity asking{.state = SessionState::running(),
                                  .attention = AttentionReason::waitingForInput()};
    const Inputs captioned{.session = session({.key = *SessionKey::fromRaw("claude:a"),
                                               .lastQuery = "and the tests",
                                               .origin = SessionOrigin::automated,
                                               .isPinned = true,
                                               .isArchived = true,
                                               .segmentCount = 3}),
                           .isRunning = true,
                           .activity = asking,
                           .showsStateCaption = true,
                           .machine = studio,
                           .projectNames = {"Notes", "Work"}};
    Inputs marked = captioned;
    marked.showsStateCaption = false;
    marked.isListRow = true;
    marked.machine->look = MachineBadge::Look::plain;
    const Inputs bare{.session = session({.key = *SessionKey::fromRaw("claude:b"),
                                          .origin = SessionOrigin::interactive})};
    const Inputs codex{.session = session({.key = *SessionKey::fromRaw("codex:c"),
                                           .provider = ProviderID::codex,
                                           .firstQuery = "rename it",
                                           .availability = SessionAvailability::folderMissing}),
                       .isRunningElsewhere = true,
                       .isSelected = true,
                       .snippet = QStringLiteral("a match")};
    const struct {
        const char* name;
        const Inputs* inputs;
    } steps[] = {{"captioned", &captioned}, {"bare", &bare},   {"captioned again", &captioned},
                 {"marked", &marked},       {"codex", &codex}, {"bare again", &bare},
                 {"marked again", &marked}, {"captioned last", &captioned}};
    for (const bool onScreen : {false, true}) {
        QWidget host;
        auto* reused = new SessionRowView(bare, &host);
        if (onScreen) host.show();
        for (const auto& step : steps) {
            reused->setInputs(*step.inputs);
            const Shown was = shownBy(*reused, onScreen);
            QWidget freshHost;
            auto* fresh = new SessionRowView(*step.inputs, &freshHost);
            if (onScreen) freshHost.show();
            const Shown is = shownBy(*fresh, onScreen);
            EXPECT_EQ(was.hint, is.hint) << step.name << (onScreen ? " on screen" : "");
            EXPECT_EQ(was.parts, is.parts) << step.name << (onScreen ? " on screen" : "");
            EXPECT_TRUE(was.image == is.image) << step.name << (onScreen ? " on screen" : "");
        }
    }
}

} // namespace
