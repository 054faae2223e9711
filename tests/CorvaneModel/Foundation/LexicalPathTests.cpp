/*
 * Checks that lastPathComponent drops trailing slashes, keeps a final ".", gives "/" for a path of
 * slashes only and leaves an empty path empty.
 */
#include "CorvaneModel/Foundation/LexicalPath.h"
#include "support/TestSupport.h"

using namespace corvane;

TEST(LexicalPath, LastComponentIsWhatAFileURLNames) {
    const struct {
        const char* path;
        const char* last;
    } cases[] = {
        {"/a/b", "b"}, {"/a/b//", "b"}, {"a/", "a"}, {"name", "name"},
        {"/", "/"},    {"///", "/"},    {"", ""},    {"/a/b/.", "."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lastPathComponent(QString::fromUtf8(c.path)), QString::fromUtf8(c.last)) << c.path;
}
