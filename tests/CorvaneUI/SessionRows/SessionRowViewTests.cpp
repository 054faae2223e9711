/*
 * Checks a session row in three stages: the content worked out from its inputs, the geometry that
 * fits this content into a width, and the widget that draws it. Most tests call the static
 * functions for content and geometry with a fixed clock and locale, so wording and cuts can be
 * compared exactly. The widget tests grab pixels and compare a reused row with a new one. The last
 * tests cover names that look alike, and hits whose origin is unknown.
 */
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneUI/Machines/MachineIcon.h"
#include "CorvaneUI/SessionRows/SessionRowView.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QSet>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

using Inputs = SessionRowView::Inputs;

// A fixed present, so that ages come out the same on every run: 300 seconds before it reads "5
// min. ago".
const Date rowNow = Date::fromUnix(1'800'000'000);

// Fills in what a test leaves open. The display name and first query are set only when missing,
// but the last activity and the origin are overwritten whatever the caller passed. A test that
// needs another origin or age has to build its SessionSummary itself, as two further down do.
SessionSummary rowSession(SessionSummary::Fields fields = {.key = *SessionKey::fromRaw("claude:a")}) {
    if (fields.displayName.isEmpty()) fields.displayName = QStringLiteral("Fix the build");
    fields.lastActivityAt = rowNow.addingSeconds(-300);
    fields.origin = SessionOrigin::interactive;
    if (!fields.firstQuery) fields.firstQuery = QStringLiteral("make it green");
    return SessionSummary(std::move(fields));
}

// US English is pinned because the expected texts depend on it, down to the comma before "and" in
// "Notes, Work, and Home".
SessionRowView::Content contentOf(const Inputs& inputs, Appearance appearance = {}) {
    return SessionRowView::content(inputs, rowNow, appearance,
                                   QLocale(QLocale::English, QLocale::UnitedStates));
}

// Each case pairs a set of inputs with the indicator, the spoken label and the caption they must
// lead to. The indicator is written as shape, colour number and opacity. The precedence shows in
// the cases that set several things at once: an unknown running state hides a reported request,
// and a status decides the wording although the running flag is set too.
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
        // The order is fixed: name, agent, then state, computer, projects or badges where there
        // are some, and the age at the end.
        QString spoken;
        // No value means that the row has no caption at all. A session that merely runs speaks
        // "Running" but gets none.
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
        // Captions are switched on for each case, so a missing one means there was nothing to say
        // and not that captions were off.
        inputs.showsStateCaption = true;
        const SessionRowView::Content shown = contentOf(inputs);
        const QString indicator = (shown.indicatorRing ? QStringLiteral("ring ") : QStringLiteral("disc ")) +
                                  QString::number(int(shown.indicatorColor.name)) +
                                  QStringLiteral(" @%1").arg(shown.indicatorOpacity);
        EXPECT_EQ(indicator, testCase.indicator) << testCase.name;
        EXPECT_EQ(shown.spokenLabel, testCase.spoken) << testCase.name;
        EXPECT_EQ(shown.caption, testCase.caption) << testCase.name;
    }
    // The same waiting session drew a ring above; with colour not to be relied on, it has to name
    // a symbol instead.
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
    // No last query is given here, so the preview falls back to the first one, which rowSession
    // filled in.
    EXPECT_EQ(twice.detail, "make it green");
    EXPECT_EQ(contentOf({.session = rowSession(), .snippet = QStringLiteral("a match")}).spokenValue,
              "a match");
    EXPECT_EQ(contentOf({.session = rowSession(), .help = QStringLiteral("mine")}).toolTip, "mine");
}

using Geometry = SessionRowView::Geometry;

// True only if the text was drawn uncut between a first-strong isolate (U+2068) and its closing
// mark (U+2069). A shortened name fails, as its ellipsis and the inner pair of marks make the
// strings differ.
bool isolatedWhole(const QString& drawn, const QString& text) {
    return drawn == QChar(0x2068) + text + QChar(0x2069);
}

// The drawn box of a part: whether any pixel inside it differs from the row's background.
bool drawsIn(const QImage& image, const QRectF& area) {
    // The area is widened to whole pixels and then clipped to the image, so that pixelColor is not
    // asked for a point outside. An area wholly outside leaves an empty box, the loops do not run,
    // and the answer is false.
    const QRect box = area.toAlignedRect().intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (image.pixelColor(x, y).alpha() > 40) return true;
    return false;
}

// Narrows one row step by step from 700 to 100 and checks at each width which parts have given
// way. The conditions are implications written as "not A, or B": a cut name, for example, is
// allowed only once the badges are down to icons and the time is short. This fixes the order of
// giving way without naming widths, which would depend on the font.
TEST(SessionRowGeometry, TheNameHasTheRoomFirstAndThePreviewTheRest) {
    const Inputs row{.session = rowSession({.key = *SessionKey::fromRaw("claude:a"),
                                            .displayName = "Work on the session list's rows and badges",
                                            .lastQuery = "and now the tests",
                                            .isPinned = true,
                                            .isArchived = true}),
                     .isListRow = true,
                     .projectNames = {"Notes", "Work"}};
    const SessionRowView::Content content = contentOf(row);
    // If both forms of the time were the same, the short one would seem to be in use at every
    // width and the checks below would mean nothing.
    ASSERT_NE(content.shortTimeText, content.timeText);
    const QFont font = QApplication::font();
    // These record that the sweep really reached each stage. Without them the implications would
    // hold just as well for a row that never gave anything up.
    bool sawProjects = false, sawIcons = false, sawShortTime = false, sawCutName = false;
    for (int width = 700; width >= 100; width -= 5) {
        SCOPED_TRACE(width);
        const Geometry shape = SessionRowView::geometry(row, content, width, font);
        const bool nameWhole = isolatedWhole(shape.name.text, row.session.displayName());
        // Past their symbols, badges go altogether.
        const bool iconOnly = shape.badges.isEmpty() || shape.badges.first().iconOnly;
        const bool shortTime = shape.time.text == content.shortTimeText;
        // What gives way, in order: project names, then the badges' words, then the long time, then the name.
        EXPECT_TRUE(!shape.projects || !iconOnly);
        EXPECT_TRUE(!(iconOnly || shortTime) || !shape.projects);
        EXPECT_TRUE(!shortTime || iconOnly);
        EXPECT_TRUE(nameWhole || (iconOnly && shortTime));
        sawProjects = sawProjects || shape.projects;
        sawIcons = sawIcons || iconOnly;
        sawShortTime = sawShortTime || shortTime;
        sawCutName = sawCutName || !nameWhole;

        // The title line's parts follow each other without overlapping, inside the row.
        QList<QRectF> title{shape.name.rect};
        for (const Geometry::Badge& badge : shape.badges)
            title.append(badge.rect);
        if (shape.projects) title.append(shape.projects->rect);
        title.append(shape.time.rect);
        // The list was filled from left to right, so comparing neighbours is enough to rule out
        // any overlap. The 0.01 allows for rounding in the font measures.
        for (qsizetype i = 1; i < title.size(); ++i)
            EXPECT_LE(title[i - 1].right(), title[i].left() + 0.01) << i;
        // Keeps the space at the start of the row, where the name must not begin.
        EXPECT_GE(shape.name.rect.left(), 18);
        EXPECT_LE(shape.time.rect.right(), width + 0.01);

        // The preview takes the rest of the second line, after the agent's mark.
        ASSERT_TRUE(shape.detail);
        EXPECT_GT(shape.detail->rect.left(), shape.provider.right());
        EXPECT_NEAR(shape.detail->rect.right(), width, 0.01);
        EXPECT_FALSE(shape.detail->text.isEmpty());
    }
    EXPECT_TRUE(sawProjects && sawIcons && sawShortTime && sawCutName);
    const Geometry wide = SessionRowView::geometry(row, content, 700, font);
    EXPECT_TRUE(isolatedWhole(wide.detail->text, "and now the tests"));
    EXPECT_EQ(wide.time.text, content.timeText);
}

TEST(SessionRowGeometry, TheSwitchersSnippetAndCaptionGetTheirWidth) {
    // Neither a list row nor short of parts: with a selection, a caption, a segment count and a
    // snippet, the row uses its second line fully and needs a third.
    const Inputs hit{.session = rowSession({.key = *SessionKey::fromRaw("claude:a"), .segmentCount = 3}),
                     .isRunning = true,
                     .activity = ReportedActivity{.state = SessionState::waitingForInput()},
                     .isSelected = true,
                     .showsProject = true,
                     .showsDate = true,
                     .showsStateCaption = true,
                     .snippet = QStringLiteral("the matched words")};
    const SessionRowView::Content content = contentOf(hit);
    const Geometry shape = SessionRowView::geometry(hit, content, 420, QApplication::font());
    ASSERT_TRUE(shape.segments && shape.detail && shape.caption);
    EXPECT_EQ(shape.segments->text, "3 segments");
    EXPECT_TRUE(isolatedWhole(shape.detail->text, "the matched words"));
    EXPECT_GT(shape.detail->rect.left(), shape.segments->rect.right());
    // Outside the list the row pads its own sides, so the preview ends at 420 - 8 = 412; the list
    // row in the test above ran to the full width.
    EXPECT_NEAR(shape.detail->rect.right(), 420 - 8, 0.01) << "the row's own side padding";
    EXPECT_GT(shape.caption->rect.top(), shape.detail->rect.bottom());
    // The height can also be asked for without laying out the row, and both answers must agree, or
    // rows would be given the wrong space.
    EXPECT_EQ(shape.size.height(), SessionRowView::height(hit, content, QApplication::font()));

    // The widget draws the same geometry: the snippet's pixels are there, and the row is as tall as it says.
    SessionRowView view(hit);
    view.resize(420, view.sizeHint().height());
    EXPECT_EQ(view.sizeHint().height(), shape.size.height());
    const QImage grab = view.grab().toImage();
    const Geometry shown = view.shownGeometry();
    // Looks at the left half only, because the rectangle takes up all the room left on the line
    // while the words may end well before its right edge.
    EXPECT_TRUE(drawsIn(grab, shown.detail->rect.adjusted(0, 0, -(shown.detail->rect.width() / 2), 0)));
    EXPECT_TRUE(drawsIn(grab, shown.name.rect));
}

TEST(SessionRowGeometry, NamedTextCannotTurnWhatFollowsAround) {
    // U+202E forces the text after it to run from right to left, up to the end of the paragraph
    // unless an isolate around it closes first. Here it sits inside a name, so without isolation
    // it would also reverse what is drawn behind the name.
    const QString turned = QStringLiteral("abc\u202Edef ghi jkl mno pqr stu vwx");
    const Inputs row{.session = rowSession({.key = *SessionKey::fromRaw("claude:a"),
                                            .displayName = turned,
                                            .lastQuery = QStringLiteral("line one\nline two")}),
                     .isListRow = true,
                     .projectNames = {QStringLiteral("x\u202Ey"), QStringLiteral("z")}};
    const SessionRowView::Content content = contentOf(row);
    const Geometry wide = SessionRowView::geometry(row, content, 900, QApplication::font());
    EXPECT_TRUE(isolatedWhole(wide.name.text, turned));
    ASSERT_TRUE(wide.projects);
    // Each project name gets its own pair of marks and the comma stays outside, so an override in
    // the first name reaches neither the separator nor the second.
    EXPECT_EQ(wide.projects->text, QStringLiteral("\u2068x\u202Ey\u2069, \u2068z\u2069"));
    // A preview's line break draws as a blank: the row keeps to its line.
    EXPECT_TRUE(isolatedWhole(wide.detail->text, "line one line two"));

    // Cut in the middle, the ellipsis stands between the isolated head and tail.
    const Geometry narrow = SessionRowView::geometry(row, content, 150, QApplication::font());
    const QString& cut = narrow.name.text;
    const qsizetype ellipsis = cut.indexOf(QChar(0x2026));
    // Has to stop the test: a missing ellipsis gives -1 and one at the very start gives 0, and
    // either would make the index before it invalid.
    ASSERT_GT(ellipsis, 0) << cut.toStdString();
    EXPECT_EQ(cut[0], QChar(0x2068));
    // Head and tail are two separate isolates. With one pair around the whole cut name, an
    // override in the head could still turn the tail.
    EXPECT_EQ(cut[ellipsis - 1], QChar(0x2069));
    EXPECT_EQ(cut[ellipsis + 1], QChar(0x2068));
    EXPECT_EQ(cut.back(), QChar(0x2069));
}

TEST(SessionRowGeometry, MarksSayTheirOwnWordsAndTheRowItsHelp) {
    const Inputs row{.session = rowSession(),
                     .isRunning = true,
                     .activity = ReportedActivity{.state = SessionState::running(),
                                                  .attention = AttentionReason::permissionRequested()},
                     .help = QStringLiteral("/work/app")};
    const SessionRowView::Content content = contentOf(row);
    const Geometry shape = SessionRowView::geometry(row, content, 400, QApplication::font());
    ASSERT_TRUE(shape.attention);
    // The tooltip depends on the point: over the attention mark it names the request, and over the
    // name it is the help text from the inputs.
    EXPECT_EQ(SessionRowView::toolTipAt(row, content, shape, shape.attention->center()), "Needs permission");
    EXPECT_EQ(SessionRowView::toolTipAt(row, content, shape, shape.name.rect.center()), "/work/app");
}

TEST(SessionRowViews, DrawTheirOwnSelectionOnlyOutsideTheList) {
    // Draws one selected row under a palette whose highlight is pure blue and returns a pixel at
    // half its width, 2 below the top edge. The row inherits the palette from its host and is
    // deleted with it, so the colour is returned by value.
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

// Records a row so that two of them can be compared. The hint is taken before the resize and sets
// the height for the picture, so a wrong measure shows up in the image as well. Events are
// processed only for rows on screen, where showing them leaves work pending.
Shown shownBy(SessionRowView& row, bool onScreen) {
    if (onScreen) QApplication::processEvents();
    Shown out{.hint = row.sizeHint()};
    row.resize(420, out.hint.height());
    out.image = row.grab().toImage();
    for (QWidget* part : row.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Asks whether the part would show if the row did, which also works for rows that were
        // never shown. Parts that a reused row merely keeps hidden are left out, since a new row
        // may not have them at all.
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
    // A reused row may have created its parts in another order than a new one, and that order is
    // no visible difference. The row's own texts are added after sorting, so they stay last.
    out.parts.sort();
    out.parts.append(row.toolTip() + u'|' + row.accessibleName() + u'|' + row.accessibleDescription());
    return out;
}

// Leads one row through a series of inputs and compares it after each change with a row built from
// the same inputs. Whatever setInputs fails to reset, such as a text, a tooltip, a colour or a
// visible part, makes the two differ in measure, parts or pixels.
TEST(SessionRowViews, ShowTheSameReusedAsWhenNew) {
    // The widget is given no clock, so this test starts from the real time. An age of two days
    // keeps the wording from changing between the two drawings, as an age of seconds could.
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
    // Differs from the captioned row only in caption, list placement and the look of the
    // computer's icon, so it catches leftovers that a complete change of content would cover up.
    Inputs marked = captioned;
    marked.showsStateCaption = false;
    marked.isListRow = true;
    marked.machine->look = MachineBadge::Look::plain;
    // Has no query, computer, project or badge, so nearly everything the earlier inputs brought in
    // has to disappear again.
    const Inputs bare{.session = session({.key = *SessionKey::fromRaw("claude:b"),
                                          .origin = SessionOrigin::interactive})};
    const Inputs codex{.session = session({.key = *SessionKey::fromRaw("codex:c"),
                                           .provider = ProviderID::codex,
                                           .firstQuery = "rename it",
                                           .availability = SessionAvailability::folderMissing}),
                       .isRunningElsewhere = true,
                       .isSelected = true,
                       .snippet = QStringLiteral("a match")};
    // The order matters: full and sparse inputs take turns, so parts must vanish and come back,
    // and each set of inputs returns after a different predecessor, except for the codex row,
    // which comes once.
    const struct {
        const char* name;
        const Inputs* inputs;
    } steps[] = {{"captioned", &captioned}, {"bare", &bare},   {"captioned again", &captioned},
                 {"marked", &marked},       {"codex", &codex}, {"bare again", &bare},
                 {"marked again", &marked}, {"captioned last", &captioned}};
    // Both ways are run because a hidden widget gets its layout and polish at other moments than a
    // shown one.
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

// Names that begin and end alike: what each shares with the most alike of the others, and the cut that keeps
// them apart at a width where a plain middle cut draws them all the same.
TEST(SessionRowGeometry, NamesAlikeButForTheirMiddleAreCutApart) {
    const QString tail =
        QStringLiteral(": read each record of the ledger, check its details and bump the numbers");
    const QStringList names{QStringLiteral("Work on bead s12") + tail,
                            QStringLiteral("Work on bead s13") + tail,
                            QStringLiteral("Work on bead s14") + tail, QStringLiteral("Tidy the note"),
                            QStringLiteral("Tidy the note")};
    // Gives for each name the number of characters it shares at its beginning and at its end.
    // "Work on bead s12" and "Work on bead s13" part after "Work on bead s1", which is 15
    // characters, and meet again at the colon that opens the tail.
    const auto ends = SessionRowView::sharedEnds(names);
    ASSERT_EQ(ends.size(), names.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ends[i].first, 15) << "\"Work on bead s1\"";
        EXPECT_EQ(ends[i].second, tail.size());
    }
    // Alike in whole, they share with the others only what any cut could keep apart.
    EXPECT_EQ(ends[3], (std::pair<qsizetype, qsizetype>{0, 0}));
    EXPECT_EQ(SessionRowView::sharedEnds({QStringLiteral("alone")}).value(0),
              (std::pair<qsizetype, qsizetype>{0, 0}));

    const QFont font = QApplication::font();
    // Returns the name as drawn, with or without the shared counts handed to the row. The
    // isolating marks are taken out so that texts can be compared and searched directly.
    const auto drawn = [&](int at, bool apart, int width) {
        Inputs row{.session = rowSession({.key = *SessionKey::fromRaw(QStringLiteral("claude:%1").arg(at)),
                                          .displayName = names[at]}),
                   .isListRow = true};
        if (apart) std::tie(row.sharedHead, row.sharedTail) = ends[at];
        QString text = SessionRowView::geometry(row, contentOf(row), width, font).name.text;
        return text.remove(QChar(0x2068)).remove(QChar(0x2069));
    };
    // A width at which the plain middle cut keeps less of the head than the names share.
    int width = 0;
    // The width is searched for, because it depends on the font of the machine running the test.
    // The first width at which two different names are drawn the same, and cut, ends the loop.
    for (int tried = 200; tried <= 600 && !width; tried += 10)
        if (drawn(0, false, tried) == drawn(1, false, tried) &&
            drawn(0, false, tried).contains(QChar(0x2026)))
            width = tried;
    // With no such width the checks below would run at 0 and prove nothing.
    ASSERT_GT(width, 0) << "no width draws the plain cuts alike";
    QSet<QString> apart;
    for (int i = 0; i < 3; ++i) {
        const QString text = drawn(i, true, width);
        // Looks for "s12:", "s13:" and "s14:". The colon belongs to the shared tail, so finding it
        // shows that the text was kept across the point where the names differ.
        EXPECT_TRUE(text.contains(QStringLiteral("s1%1:").arg(i + 2))) << text.toStdString();
        EXPECT_EQ(text.count(QChar(0x2026)), 1) << "one line, cut once: " << text.toStdString();
        apart.insert(text);
    }
    // Equal strings fall together in a set, so three entries mean three different drawings.
    EXPECT_EQ(apart.size(), 3);
    // A row whose name fits is drawn whole; one whose plain cut already differs keeps it.
    EXPECT_EQ(drawn(3, true, 900), names[3]);
}

// Names whose shared head is longer than the row, and that end alike: a plain middle cut keeps only what
// they share, and so did a cut after the shared head, so the rows of one folder read alike. The word where
// each name parts from the others stays in view, at every width that holds it.
TEST(SessionRowGeometry, NamesAlikeInAHeadLongerThanTheRowKeepTheWordTheyPartAt) {
    const QString head =
        QStringLiteral("Work on the session list's rows and the headers of every folder, and ");
    // All three words end in "s", so the common ending reaches one letter into them. What differs
    // is thus shorter than the word, and the test still asks for the whole word to be kept.
    const QStringList words{QStringLiteral("badges"), QStringLiteral("chips"), QStringLiteral("spinners")};
    QStringList names;
    const QString tail = QStringLiteral(" before anyone reads the list again, so that nothing is lost");
    for (const QString& word : words)
        names.append(head + word + tail);
    const auto ends = SessionRowView::sharedEnds(names);
    const QFont font = QApplication::font();
    const auto drawn = [&](int at, int width) {
        Inputs row{.session = rowSession({.key = *SessionKey::fromRaw(QStringLiteral("claude:%1").arg(at)),
                                          .displayName = names[at]}),
                   .isListRow = true};
        std::tie(row.sharedHead, row.sharedTail) = ends[at];
        const SessionRowView::Geometry shape = SessionRowView::geometry(row, contentOf(row), width, font);
        QString text = shape.name.text;
        return std::pair(text.remove(QChar(0x2068)).remove(QChar(0x2069)), shape.name.rect.width());
    };
    // Measures with the font the row uses for its name; another would misjudge which widths can
    // hold the word.
    const QFontMetricsF metrics(SessionRowView::Fonts::of(font, false).name);
    int checked = 0;
    for (int width = 140; width <= 420; width += 20) {
        QSet<QString> apart;
        int held = 0;
        for (int i = 0; i < names.size(); ++i) {
            const auto [text, room] = drawn(i, width);
            const QString& word = words[i];
            // A row too narrow to hold the word between two ellipses says nothing of it.
            if (metrics.horizontalAdvance(QChar(0x2026) + word + QChar(0x2026)) > room) continue;
            ++held;
            EXPECT_TRUE(text.contains(word)) << width << ": " << text.toStdString();
            // The word must not be kept at the price of running over: the text has to fit the
            // name's own rectangle, give or take one unit.
            EXPECT_LE(metrics.horizontalAdvance(text), room + 1) << width << ": " << text.toStdString();
            apart.insert(text);
        }
        // Of the rows that could hold their word, no two may read the same.
        EXPECT_EQ(apart.size(), held)
            << width << ": " << QStringList(apart.values()).join(u'|').toStdString();
        checked += held;
    }
    // 15 widths with 3 names make 45 possible checks. Asking for more than 20 keeps the test from
    // passing because most rows were skipped.
    EXPECT_GT(checked, 20);
}

// A search hit of a session whose transcript did not say how it was started names where it comes from,
// its folder or else its computer, in place of "Unknown Origin"; with neither known the badge stays, and
// the session list's rows keep it.
TEST(SessionRows, AHitNamesItsFolderOrComputerInPlaceOfAnUnknownOrigin) {
    const MachineBadge studio{
        .machine = *MachineID::fromRaw("0123456789ab"), .name = "Studio", .icon = "desktopcomputer"};
    // Built directly and not with rowSession, which would replace the unknown origin with an
    // interactive one.
    const auto unknown = [](std::optional<ProjectRef> project, std::optional<QString> folder) {
        return SessionSummary({.key = *SessionKey::fromRaw("claude:u"),
                               .displayName = QStringLiteral("Fix the build"),
                               .project = std::move(project),
                               .workingDirectory = std::move(folder),
                               .lastActivityAt = rowNow.addingSeconds(-300),
                               .origin = SessionOrigin::unknown});
    };
    // The row shows only the last part of a path, here "ledger". The folder in the second case
    // ends in a slash and must still give "notes", not an empty name.
    const ProjectRef ledger{.path = QStringLiteral("/home/me/work/ledger")};
    const struct {
        const char* name;
        SessionSummary session;
        std::optional<MachineBadge> machine;
        bool hit;
        std::optional<QString> project;
        bool saysUnknown;
    } cases[] = {
        {"a hit with a project", unknown(ledger, std::nullopt), std::nullopt, true, QStringLiteral("ledger"),
         false},
        {"a hit with its transcript's folder alone", unknown(std::nullopt, QStringLiteral("/home/me/notes/")),
         std::nullopt, true, QStringLiteral("notes"), false},
        {"a hit of another computer", unknown(std::nullopt, std::nullopt), studio, true,
         QStringLiteral("on Studio"), false},
        {"a hit from nowhere known", unknown(std::nullopt, std::nullopt), std::nullopt, true, std::nullopt,
         true},
        {"a list row", unknown(ledger, std::nullopt), std::nullopt, false, QStringLiteral("ledger"), true},
    };
    for (const auto& c : cases) {
        // The project is asked for in each case, so namesOrigin alone separates a hit from a list
        // row. The last case shows this: its project is known, but the badge stays.
        const Inputs row{
            .session = c.session, .showsProject = true, .namesOrigin = c.hit, .machine = c.machine};
        const SessionRowView::Content content = contentOf(row);
        EXPECT_EQ(content.project, c.project) << c.name;
        EXPECT_EQ(content.badges.contains(QStringLiteral("Unknown Origin")), c.saysUnknown) << c.name;
        // The spoken label has to agree with the badges, so that a screen reader does not announce
        // an origin the row no longer shows.
        EXPECT_EQ(content.spokenLabel.contains(QStringLiteral("Unknown Origin")), c.saysUnknown) << c.name;
    }
}
