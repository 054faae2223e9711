#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneUI/Machines/MachineIcon.h"

#include <QTextDocument>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

MachineBadge badge(MachineBadge::Look look, QString tooltip = QStringLiteral("Studio \u00B7 not connected")) {
    return MachineBadge{.machine = *MachineID::fromRaw("0123456789ab"),
                        .name = QStringLiteral("Studio"),
                        .icon = QStringLiteral("desktopcomputer"),
                        .look = look,
                        .tooltip = std::move(tooltip)};
}

TEST(MachineIcons, DrawTheBadgesThreeLooks) {
    using Look = MachineBadge::Look;
    EXPECT_EQ(MachineIcon::geometry(Look::plain, 16), MachineIcon::Geometry{.opacity = 1});
    EXPECT_EQ(MachineIcon::geometry(Look::dimmed, 16), MachineIcon::Geometry{.opacity = 0.45});
    const MachineIcon::Geometry marked = MachineIcon::geometry(Look::dimmedWithBadge, 16);
    EXPECT_EQ(marked.opacity, 0.45);
    EXPECT_TRUE(marked.hasMark);
    EXPECT_DOUBLE_EQ(marked.markSize, 9.92);
    EXPECT_DOUBLE_EQ(marked.markOffset.x(), 4.48);
    EXPECT_DOUBLE_EQ(marked.markOffset.y(), 1.92);
    EXPECT_DOUBLE_EQ(marked.trailingMargin, 4);

    const MachineIcon plain(badge(Look::plain), 16, true);
    const MachineIcon withMark(badge(Look::dimmedWithBadge), 16, false);
    EXPECT_EQ(plain.sizeHint(), QSize(16, 16));
    EXPECT_EQ(withMark.sizeHint(), QSize(20, 16));
    // Spoken as the tooltip always; shown as one only when asked.
    EXPECT_EQ(withMark.accessibleName(), "Studio \u00B7 not connected");
    EXPECT_TRUE(withMark.toolTip().isEmpty());
    EXPECT_FALSE(plain.toolTip().isEmpty());
}

TEST(MachineIcons, ShowNamesAndTooltipsAsPlainText) {
    const MachineIcon icon(badge(MachineBadge::Look::plain, QStringLiteral("<b>x</b> & y")), 11, true);
    QTextDocument shown;
    shown.setHtml(icon.toolTip());
    EXPECT_EQ(shown.toPlainText(), "<b>x</b> & y");

    MachineBadge named = badge(MachineBadge::Look::dimmedWithBadge);
    named.name = QStringLiteral("<i>lab</i>");
    const MachineLabel label(named, 11);
    EXPECT_EQ(label.nameText(), "<i>lab</i>");
    EXPECT_EQ(label.findChild<QLabel*>()->textFormat(), Qt::PlainText);
    EXPECT_EQ(label.accessibleName(), named.tooltip);
    EXPECT_TRUE(label.toolTip().isEmpty());
    EXPECT_TRUE(label.icon()->toolTip().isEmpty());
}

TEST(MachineBadges, AnUnknownComputerHasTheFallbackBadge) {
    const MachineBadge unknown = MachineBadge::unknown(*MachineID::fromRaw("0123456789ab"));
    EXPECT_EQ(unknown.name, "another computer");
    EXPECT_EQ(unknown.icon, "questionmark.square.dashed");
    EXPECT_EQ(unknown.look, MachineBadge::Look::dimmed);
    EXPECT_EQ(unknown.tooltip, "On a computer that is not in Settings \u203A Remote Computers");
}

} // namespace
