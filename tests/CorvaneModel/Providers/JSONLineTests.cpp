/*
 * Checks a scanner that accepts a line holding exactly one JSON value and then gives access to its
 * parts without changing the bytes. Scanning decides only whether the text is well formed; strings
 * and keys are decoded when asked for, and ranges, searches and emptying work on the raw bytes.
 * Values are reached from root() by key or by element, and they belong to the line they came from:
 * they keep its data alive and are ignored by emptying() on a line scanned separately. Wrong kinds
 * and missing or repeated keys give an empty result, not an error.
 */
#include "CorvaneModel/Providers/JSONLine.h"
#include "support/TestSupport.h"

#include <QStringList>

using namespace corvane;
using Kind = JSONLine::Kind;

namespace {

// A refused line is recorded as a failure and replaced by a valid "null" line, so the caller goes
// on with a usable object and no empty optional is dereferenced.
JSONLine line(const QByteArray& bytes) {
    auto scanned = JSONLine::scan(bytes);
    if (!scanned) {
        ADD_FAILURE() << "refused: " << bytes.toStdString();
        return *JSONLine::scan("null");
    }
    return *scanned;
}

// The placeholder keeps a value that is no string apart from an empty string.
QString decoded(const QByteArray& stringLiteral) {
    return line(stringLiteral).root().string().value_or(QStringLiteral("<none>"));
}

// Repeats the opening and closing text around the inner one: depth 2 with "[" and "]" gives
// "[[]]", and with an object opening and "0" inside it gives {"k":{"k":0}}.
QByteArray nested(int depth, const QByteArray& open, const QByteArray& close, const QByteArray& inner = {}) {
    return open.repeated(depth) + inner + close.repeated(depth);
}

} // namespace

TEST(JSONLine, AcceptsExactlyOneWellFormedValue) {
    struct Case {
        QByteArray bytes;
        std::optional<Kind> root; // none: refused
    };
    // Only the form is judged: 1e99999 passes although no double can hold it, and a string with
    // invalid UTF-8 passes while a raw control byte below 0x20 is refused. The row with a zero
    // byte gives its length of 5, since the constructor would otherwise stop at that byte.
    const Case cases[] = {
        // Around the value: only space, tab, line feed and carriage return.
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\r\n", std::nullopt},
        {"\xEF\xBB\xBF{}", std::nullopt},
        {"\f{}", std::nullopt},
        {"{}\n", Kind::object},
        {"{}\r\n", Kind::object},
        {" \t[]\r\n ", Kind::array},
        {"{}{}", std::nullopt},
        {"{} x", std::nullopt},
        {"1 2", std::nullopt},
        // Scalars at the top.
        {"42", Kind::number},
        {"true", Kind::boolean},
        {"false", Kind::boolean},
        {"null", Kind::null},
        {"\"text\"", Kind::string},
        // Numbers.
        {"-0", Kind::number},
        {"0.5", Kind::number},
        {"1E+2", Kind::number},
        {"1e-7", Kind::number},
        {"2e5", Kind::number},
        {"1e99999", Kind::number},
        {"-12.340e0", Kind::number},
        {"123456789012345678901234567890", Kind::number},
        {"01", std::nullopt},
        {"-", std::nullopt},
        {"-a", std::nullopt},
        {"1.", std::nullopt},
        {".5", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"+1", std::nullopt},
        {"0x10", std::nullopt},
        {"[1.e2]", std::nullopt},
        // Literals.
        {"tru", std::nullopt},
        {"nul", std::nullopt},
        {"True", std::nullopt},
        {"nullx", std::nullopt},
        {"[true,false,null]", Kind::array},
        {"[truefalse]", std::nullopt},
        // Strings.
        {"\"a\tb\"", std::nullopt},
        {"\"a\nb\"", std::nullopt},
        {QByteArray("\"a\0b\"", 5), std::nullopt},
        {"\"a\\tb\\n\"", Kind::string},
        {"\"\\u12\"", std::nullopt},
        {"\"\\u12G4\"", std::nullopt},
        {"\"\\x\"", std::nullopt},
        {"\"\\U0041\"", std::nullopt},
        {"\"abc\\", std::nullopt},
        {"\"abc\\\"", std::nullopt},
        {"\"unterminated", std::nullopt},
        {"\"\x7f\xff\xc3\x28\"", Kind::string},
        {"'single'", std::nullopt},
        // Containers.
        {"[", std::nullopt},
        {"[1", std::nullopt},
        {"[1,]", std::nullopt},
        {"[,1]", std::nullopt},
        {"[1 2]", std::nullopt},
        {"[1,,2]", std::nullopt},
        {"{\"a\":1,}", std::nullopt},
        {"{\"a\" 1}", std::nullopt},
        {"{\"a\":}", std::nullopt},
        {"{1:2}", std::nullopt},
        {"{a:1}", std::nullopt},
        {"{\"a\":1 \"b\":2}", std::nullopt},
        {"[}", std::nullopt},
        {"{]", std::nullopt},
        {"{ \"a\" : [ 1 , { } , [ ] ] , \"b\" :\t\"c\" }", Kind::object},
        {"[1]]", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto scanned = JSONLine::scan(c.bytes);
        // Has to be an assertion that ends the test, because the expected kind is dereferenced
        // below whenever the scan succeeds.
        ASSERT_EQ(scanned.has_value(), c.root.has_value()) << c.bytes.toStdString();
        if (scanned) {
            EXPECT_EQ(scanned->root().kind(), *c.root) << c.bytes.toStdString();
            // The line keeps its full input, including the white space around the value.
            EXPECT_EQ(scanned->bytes(), c.bytes);
        }
    }
}

// The scanner looks at eight bytes at a time inside strings: every stop byte must be found at every
// offset of a word, and bytes next to the stop values must not be taken for them.
TEST(JSONLine, FindsStopBytesAtEveryOffsetInsideStrings) {
    // Lengths up to 40 span five words of eight bytes, and moving the byte from the first to the
    // last place puts it at every offset within a word, as well as in a shorter remainder.
    for (int length = 0; length <= 40; ++length) {
        for (int at = 0; at <= length; ++at) {
            const QByteArray before(at, 'a');
            const QByteArray after(length - at, 'b');
            const auto with = [&](const QByteArray& middle) {
                return "[\"" + before + middle + after + "\"]";
            };

            // 0x1f is the highest control byte, so it tests the edge of the refused range. The
            // unknown escape shows that a backslash is found and what follows it is checked.
            EXPECT_FALSE(JSONLine::scan(with("\x1f"))) << length << " " << at;
            EXPECT_FALSE(JSONLine::scan(with(QByteArray(1, '\0')))) << length << " " << at;
            EXPECT_FALSE(JSONLine::scan(with("\\q"))) << length << " " << at;

            // 0x21 and 0x23 surround the quote 0x22, and 0x5b and 0x5d surround the backslash
            // 0x5c. 0x9f, 0xa2 and 0xdc are 0x1f, the quote and the backslash with the high bit
            // set, which a word-wise test could mistake for them.
            const QByteArray lookalikes("\x20\x21\x23\x5b\x5d\x7f\x80\x9f\xa0\xa2\xdc\xff", 12);
            auto plain = line(with(lookalikes));
            // The range includes both quotes: length + 12 lookalike bytes + 2 = length + 14.
            EXPECT_EQ(plain.root().elements().at(0).range().size(), length + 14) << length << " " << at;

            // Four raw bytes, two escapes, decode to two characters: a quote that does not end the
            // string, and a backslash.
            auto escaped = line(with("\\\"\\\\"));
            EXPECT_EQ(escaped.root().elements().at(0).string(), QString::fromLatin1(before + "\"\\" + after));

            // A quote ends the string early: what follows is no longer inside it.
            EXPECT_FALSE(JSONLine::scan(with("\""))) << length << " " << at;
        }
    }
}

TEST(JSONLine, LimitsNestingTo128) {
    EXPECT_TRUE(JSONLine::scan(nested(128, "[", "]")));
    EXPECT_FALSE(JSONLine::scan(nested(129, "[", "]")));
    // The number inside is not a level of its own, so 128 objects around it still pass.
    EXPECT_TRUE(JSONLine::scan(nested(128, "{\"k\":", "}", "0")));
    EXPECT_FALSE(JSONLine::scan(nested(129, "{\"k\":", "}", "0")));
    // Arrays and objects share one count: 64 pairs make 128 levels, and the empty array inside
    // would be the 129th.
    EXPECT_FALSE(JSONLine::scan(nested(64, "[{\"k\":", "}]", "[]") + " "));
    // Depth goes down again when a container closes. Each sibling reaches 1 + 127 = 128, though
    // together they open far more.
    EXPECT_TRUE(JSONLine::scan("[" + nested(127, "[", "]") + "," + nested(127, "[", "]") + "]"));
    EXPECT_FALSE(JSONLine::scan(nested(100000, "[", "]")));
}

TEST(JSONLine, RecordsValuesInDocumentOrder) {
    const QByteArray bytes = R"( {"a":{"b":[1,"two",[]]},"c":3.5,"d":true,"e":null} )";
    const JSONLine l = line(bytes);
    const auto root = l.root();
    // Ranges are half-open positions in the whole line. The spaces at both ends are left out,
    // hence 1 and size - 1.
    EXPECT_EQ(root.range(), (JSONLine::Range{1, bytes.size() - 1}));

    QStringList keys;
    for (const auto& member : root.members())
        keys << member.key;
    EXPECT_EQ(keys, (QStringList{"a", "c", "d", "e"}));

    // The lookup returns an optional, so the second one is written as a call through the arrow.
    const auto b = root["a"]->operator[]("b");
    ASSERT_TRUE(b);
    const auto elements = b->elements();
    ASSERT_EQ(elements.size(), 3);
    EXPECT_EQ(elements[0].kind(), Kind::number);
    EXPECT_EQ(bytes.sliced(elements[0].range().start, elements[0].range().size()), "1");
    EXPECT_EQ(elements[1].string(), "two");
    EXPECT_EQ(elements[2].kind(), Kind::array);
    EXPECT_TRUE(elements[2].elements().isEmpty());
    // The offset counts from the start of the line, not from the enclosing object.
    EXPECT_EQ(root["c"]->range(), (JSONLine::Range{bytes.indexOf("3.5"), bytes.indexOf("3.5") + 3}));
    EXPECT_EQ(root["d"]->kind(), Kind::boolean);
    EXPECT_EQ(root["e"]->kind(), Kind::null);
    EXPECT_EQ(root["e"]->range().size(), 4);

    // Accessors of the wrong kind give nothing.
    EXPECT_FALSE(root.string());
    EXPECT_TRUE(root.elements().isEmpty());
    EXPECT_FALSE(elements[1]["x"]);
    EXPECT_TRUE(b->members().isEmpty());
    EXPECT_TRUE(b->membersNamed("b").isEmpty());
    EXPECT_EQ(line("[true,false,null]").root().elements().size(), 3);
}

TEST(JSONLine, DecodesStringsOnRequest) {
    struct Case {
        QByteArray literal;
        QString text;
    };
    const Case cases[] = {
        {R"("plain")", "plain"},
        {R"("\b\f\n\r\t\"\/\\")", "\b\f\n\r\t\"/\\"},
        {R"("caf\u00e9 \u00E9")", QString::fromUtf8("café é")},
        {R"("\ud83d\ude00")", QString::fromUtf8("\xF0\x9F\x98\x80")},
        {R"("\ud83dx")", QString::fromUtf8("\xEF\xBF\xBDx")},
        {R"("\ude00")", QString::fromUtf8("\xEF\xBF\xBD")},
        {R"("\ud83d\u0041")", QString::fromUtf8("\xEF\xBF\xBD"
                                                "A")},
        {R"("\ud83d\ud83d\ude00")", QString::fromUtf8("\xEF\xBF\xBD\xF0\x9F\x98\x80")},
        {R"("\ud83d")", QString::fromUtf8("\xEF\xBF\xBD")},
        {R"("a\u0000b")", QString("a") + QChar(0) + "b"},
        {"\"\xC3\x28\"", QString::fromUtf8("\xEF\xBF\xBD(")},
        {"\"\xC3\x28\\n\"", QString::fromUtf8("\xEF\xBF\xBD(\n")},
        {R"("")", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decoded(c.literal), c.text) << c.literal.toStdString();
        // A string without escapes compares its raw bytes, so invalid UTF-8 matches only itself.
        const bool rawInvalid = !c.literal.contains('\\') && !QByteArrayView(c.literal).isValidUtf8();
        // The raw bytes C3 28 decode to U+FFFD and "(", whose UTF-8 is EF BF BD 28, so the
        // comparison with the decoded text fails. The row with the same bytes and an escape is
        // compared in decoded form and does match.
        EXPECT_EQ(line(c.literal).root().isString(c.text), !rawInvalid) << c.literal.toStdString();
    }
    EXPECT_TRUE(line("\"\xC3\x28\"").root().isString(QByteArrayView("\xC3\x28")));
    // One character of four bytes in UTF-8, not two halves encoded separately.
    EXPECT_EQ(decoded(R"("\ud83d\ude00")").toUtf8().size(), 4);
}

TEST(JSONLine, FindsMembersByDecodedKey) {
    const JSONLine l = line(R"({"type":"user","ty\u0070e":"again","name":1,"x":{"type":2}})");
    const auto root = l.root();

    const auto types = root.membersNamed("type");
    ASSERT_EQ(types.size(), 2);
    EXPECT_TRUE(types[0].isString("user"));
    EXPECT_TRUE(types[1].isString(u"again"));
    // A key that occurs twice gives nothing here, neither the first nor the last; membersNamed is
    // the way to reach both.
    EXPECT_FALSE(root["type"]);
    EXPECT_FALSE(root[u"type"]);
    EXPECT_FALSE(root["missing"]);
    EXPECT_FALSE(root["Name"]); // no case folding
    EXPECT_EQ(root["name"]->kind(), Kind::number);
    EXPECT_EQ(root[u"name"], root["name"]);
    // The "type" inside x is found only by asking x, which is why the root reported two and not
    // three.
    EXPECT_EQ(root["x"]->membersNamed(u"type").size(), 1);

    QStringList keys;
    for (const auto& member : root.members())
        keys << member.key;
    EXPECT_EQ(keys, (QStringList{"type", "type", "name", "x"}));

    // Only the first key decodes to the word asked for; the second is the accented letter alone.
    const auto accented = line(R"({"caf\u00e9":1,"é":2})").root().membersNamed(QStringView(u"café"));
    EXPECT_EQ(accented.size(), 1);
}

TEST(JSONLine, ComparesStringsByBytes) {
    const auto root = line(R"(["abc","a\u0062c","","\u0041",1])").root();
    const auto e = root.elements();
    // The whole string has to match: a shorter prefix and a longer text both fail.
    EXPECT_TRUE(e[0].isString("abc"));
    EXPECT_FALSE(e[0].isString("ab"));
    EXPECT_FALSE(e[0].isString("abcd"));
    EXPECT_TRUE(e[1].isString("abc"));
    EXPECT_TRUE(e[2].isString(""));
    EXPECT_FALSE(e[0].isString(""));
    EXPECT_TRUE(e[3].isString("A"));
    EXPECT_FALSE(e[3].isString("a"));
    // A number is not a string even if its digits agree, and an array does not pass for an empty
    // string.
    EXPECT_FALSE(e[4].isString("1"));
    EXPECT_FALSE(root.isString(""));
}

TEST(JSONLine, SearchesRawBytes) {
    const auto root = line(R"({"text":"Caf\u00e9 Noir","n":12,"tags":["Alpha","beta"]})").root();
    const auto text = *root["text"];
    struct Case {
        JSONLine::Value value;
        QByteArray needle;
        bool ignoringCase;
        bool found;
    };
    // The search sees the value as it is written, with quotes, separators and escapes. So "u00e9"
    // is found in the text and the UTF-8 bytes of that letter are not, and with case ignored
    // \U00E9 matches the escape. It stops at the value's end: "12" is found in the number, "123"
    // is not.
    const Case cases[] = {
        {text, "", false, true},
        {*root["n"], "", false, true},
        {*root["n"], "12", false, true},
        {*root["n"], "123", false, false},
        {text, "\"Caf", false, true},
        {text, "Noir\"", false, true},
        {text, "u00e9", false, true},
        {text, "\xC3\xA9", false, false},
        {text, "caf", false, false},
        {text, "caf", true, true},
        {text, "NOIR", true, true},
        {text, "\\U00E9", true, true},
        {text, "Noir!", true, false},
        {*root["tags"], "\"Alpha\",\"beta\"", false, true},
        {*root["tags"], "ALPHA", true, true},
        {root, "\"n\":12", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.contains(c.needle, c.ignoringCase), c.found) << c.needle.toStdString();
    }
    EXPECT_TRUE(text.contains(u"Noir"));
    // Here the letters stand in the line as UTF-8, so the text needle is found through its own
    // UTF-8 bytes.
    EXPECT_TRUE(line("[\"\xC3\x89t\xC3\xA9\"]").root().contains(QStringView(u"Été")));
    // Only ASCII letters fold.
    EXPECT_FALSE(line("[\"\xC3\x89t\xC3\xA9\"]").root().contains(QStringView(u"été"), true));
}

TEST(JSONLine, EmptiesChosenValuesAndKeepsEveryOtherByte) {
    const QByteArray bytes = "{ \"a\" : {\"big\": \"xxxx\", \"n\": [1, 2]} ,\"s\":\"y\", \"e\":\"\","
                             "\"o\":{},\"l\":[],\"num\":5,\"t\":true,\"z\":null,\"arr\":[ \"q\" ]}\r\n";
    const JSONLine l = line(bytes);
    const auto root = l.root();
    const auto a = *root["a"];

    EXPECT_EQ(l.emptying({}), bytes);
    // Strings and containers that are already empty stay as they are, and numbers, booleans and
    // null have no empty form, so the result equals the input.
    EXPECT_EQ(l.emptying({*root["e"], *root["o"], *root["l"], *root["num"], *root["t"], *root["z"]}), bytes);

    // A value inside one already emptied, and a value given twice, are skipped.
    const QByteArray expected = "{ \"a\" : {} ,\"s\":\"\", \"e\":\"\","
                                "\"o\":{},\"l\":[],\"num\":5,\"t\":true,\"z\":null,\"arr\":[]}\r\n";
    // The order of the list does not matter: "big" is named before the object that contains it,
    // and still that object is emptied once as a whole. The white space inside the emptied
    // brackets goes too, so [ "q" ] becomes [].
    EXPECT_EQ(l.emptying({*a["big"], *root["s"], a, *root["arr"], *a["n"], *root["s"]}), expected);
    EXPECT_TRUE(JSONLine::scan(expected));

    // The line ending lies outside the root and is kept.
    EXPECT_EQ(l.emptying({root}), "{}\r\n");

    const JSONLine text = line(" \"long text\" ");
    EXPECT_EQ(text.emptying({text.root()}), " \"\" ");

    // Values of another line are ignored, even one made from the same bytes.
    const JSONLine twin = line(bytes);
    EXPECT_EQ(l.emptying({*twin.root()["s"]}), bytes);
    // A copy counts as the same line, unlike a second scan of equal bytes, so values taken from
    // the first are accepted by the copy.
    const JSONLine copy = l;
    EXPECT_EQ(copy.emptying({*root["s"]}), l.emptying({*root["s"]}));
}

TEST(JSONLine, ValuesKeepTheirLineAlive) {
    std::optional<JSONLine::Value> value;
    {
        const JSONLine l = line(QByteArray(R"({"k":"v"})"));
        // The value outlives the line object, which ends with this block, so it has to share
        // ownership of the bytes it reads from.
        value = l.root()["k"];
    }
    ASSERT_TRUE(value);
    EXPECT_EQ(value->string(), "v");
}

TEST(JSONLine, KindRawValues) {
    // The numbers run from 0 to 5 without a gap and convert back to themselves; fixing 4 as
    // boolean below catches a reordering that this loop would not notice.
    for (int raw = 0; raw <= 5; ++raw) {
        const auto kind = fromRaw<Kind>(raw);
        ASSERT_TRUE(kind);
        EXPECT_EQ(toRaw(*kind), raw);
    }
    EXPECT_EQ(fromRaw<Kind>(4), Kind::boolean);
    EXPECT_FALSE(fromRaw<Kind>(6));
    EXPECT_FALSE(fromRaw<Kind>(255));
    EXPECT_FALSE(fromRaw<Kind>(-1));
}
