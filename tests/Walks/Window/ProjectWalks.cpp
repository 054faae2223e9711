// Walk 9: a project made of a folder from its header's menu, unfolded in the Projects section, and undone.
#include "Walks/support/Walk.h"

#include <QWidget>

namespace corvane::test {
namespace {

class Projects : public Walk {};

// The visible widgets of that object name whose spoken label holds `words`.
QList<QWidget*> rowsNamed(const QString& objectName, const QString& words = {}) {
    QList<QWidget*> rows;
    for (QWidget* widget : Walk::visibleWidgets())
        if (widget->objectName() == objectName && widget->accessibleName().contains(words)) rows << widget;
    return rows;
}

TEST_F(Projects, MadeFromAFolderUnfoldedAndUndone) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitForSteadyLine(QStringLiteral("orchard")));

    ASSERT_TRUE(
        pickFromMenu(listLine(QStringLiteral("orchard"))->screen.center(), QStringLiteral("Make Project…")));
    ASSERT_TRUE(waitFor([this] { return sheet() && button(QStringLiteral("Make Project")); }))
        << visibleText().toStdString();
    look(QStringLiteral("sheet"));
    person.click(button(QStringLiteral("Make Project")));
    ASSERT_TRUE(waitFor([] {
        return !rowsNamed(QStringLiteral("projectRow"), QStringLiteral("orchard")).isEmpty();
    })) << visibleText().toStdString();

    // Unfolded, its three sessions are drawn at a row's full height.
    if (rowsNamed(QStringLiteral("compactSessionRow")).isEmpty())
        person.click(rowsNamed(QStringLiteral("projectRow"), QStringLiteral("orchard")).first());
    ASSERT_TRUE(waitFor([] { return rowsNamed(QStringLiteral("compactSessionRow")).size() >= 3; }))
        << visibleText().toStdString();
    look(QStringLiteral("project"));
    for (QWidget* row : rowsNamed(QStringLiteral("compactSessionRow"))) {
        EXPECT_GE(row->visibleRegion().boundingRect().height(), row->sizeHint().height())
            << row->accessibleName().toStdString();
        EXPECT_GE(row->visibleRegion().boundingRect().height(), 18) << row->accessibleName().toStdString();
    }

    // Undo takes the project back.
    person.press(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(waitFor([] {
        return rowsNamed(QStringLiteral("projectRow"), QStringLiteral("orchard")).isEmpty();
    })) << visibleText().toStdString();
}

} // namespace
} // namespace corvane::test
