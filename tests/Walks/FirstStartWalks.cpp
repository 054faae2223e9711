// Walk 1: the first start of a person who has installed neither agent.
#include "Walks/support/Walk.h"

#include <QMainWindow>

namespace corvane::test {
namespace {

class FirstStart : public Walk {};

TEST_F(FirstStart, NeitherAgentInstalled) {
    makeHome(WalkHome::Agents::none);
    ASSERT_TRUE(startProgram());
    pause(std::chrono::seconds(2));
    look(QStringLiteral("welcome"));
    std::printf("TEXT1:\n%s\n", qUtf8Printable(visibleText()));
    person.press(QStringLiteral("ctrl+shift+n"));
    pause(std::chrono::seconds(1));
    look(QStringLiteral("sheet"));
    if (QWidget* s = sheet()) look(QStringLiteral("sheet-alone"), s);
    std::printf("TEXT2:\n%s\n", qUtf8Printable(visibleText()));
    person.press(QStringLiteral("Escape"));
    pause(std::chrono::seconds(1));
    look(QStringLiteral("after"));
    ADD_FAILURE() << "exploring";
}

} // namespace
} // namespace corvane::test
