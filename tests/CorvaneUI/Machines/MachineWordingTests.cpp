/*
 * Checks row by row how MachineWording::abbreviated puts a tilde in place of the home folder, and
 * which paths it must leave alone.
 */
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(MachineWording, AbbreviatesTheHomeFolderOnly) {
    struct Case {
        QString path;
        std::optional<QString> home;
        QString expected;
    };
    // "/home/meta" begins with the letters of "/home/me" but is another folder, so it stays whole.
    const Case cases[] = {
        {"/home/me", "/home/me", "~"},
        {"/home/me/src/x", "/home/me/", "~/src/x"},
        {"/home/me/", "/home/me", "~/"},
        {"/home/meta", "/home/me", "/home/meta"},
        {"/home/me/x", std::nullopt, "/home/me/x"},
        {"/home/me/x", "", "/home/me/x"},
        {"/srv", "/", "/srv"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MachineWording::abbreviated(c.path, c.home), c.expected) << c.path.toStdString();
}
