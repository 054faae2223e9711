/*
 * Runs raw payloads through the clipboard parser and compares the kind and text it gives back,
 * then checks how the characters of a text are counted. A payload is letters, a semicolon, then
 * base64 data or a question mark.
 */
#include "CorvaneUI/Terminal/ClipboardRequest.h"

#include <gtest/gtest.h>

#include <vector>

using namespace corvane;

TEST(ClipboardRequest, ParsesOnlyWellFormedClipboardWrites) {
    using Kind = ClipboardRequest::Kind;
    struct Case {
        const char* name;
        QByteArray payload;
        Kind kind;
        QString text;
    };
    // Without a c among its letters a write is ignored, while no letters at all count as c; a
    // query is taken with p as well. Ignored and query cases expect an empty text too.
    const std::vector<Case> cases = {
        {"clipboard", "c;aGVsbG8=", Kind::copy, "hello"},
        {"no letters", ";aGVsbG8=", Kind::copy, "hello"},
        {"letters with c", "pc;aGVsbG8=", Kind::copy, "hello"},
        {"primary alone", "p;aGVsbG8=", Kind::ignored, {}},
        {"query", "c;?", Kind::query, {}},
        {"query with other letters", "p;?", Kind::query, {}},
        {"no data", "c;", Kind::ignored, {}},
        {"no separator", "caGVsbG8=", Kind::ignored, {}},
        {"missing padding", "c;aGVsbG8", Kind::ignored, {}},
        {"line break inside", "c;aGVs\nbG8=", Kind::ignored, {}},
        {"not base64", "c;a*VsbG8=", Kind::ignored, {}},
        {"not UTF-8", "c;/w==", Kind::ignored, {}},
        {"UTF-8", "c;8J+HqfCfh6o=", Kind::copy, QStringLiteral("\U0001F1E9\U0001F1EA")},
    };
    for (const Case& c : cases) {
        const ClipboardRequest request = ClipboardRequest::parse(c.payload);
        EXPECT_EQ(request.kind(), c.kind) << c.name;
        EXPECT_EQ(request.text(), c.text) << c.name;
    }
}

TEST(ClipboardRequest, CountsWhatAPersonSeesAsCharacters) {
    EXPECT_EQ(perceivedCharacters(QStringLiteral("hello")), 5);
    // Four UTF-16 units, forming two code points, count as one character.
    EXPECT_EQ(perceivedCharacters(QStringLiteral("\U0001F1E9\U0001F1EA")), 1);
    EXPECT_EQ(perceivedCharacters(QStringLiteral("e\u0301")), 1);
    EXPECT_EQ(perceivedCharacters(QString()), 0);
}
