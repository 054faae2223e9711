/*
 * Checks how a launch description turns support-file placeholders into real paths and what counts
 * as equal for it and for its options. Most tests take a fresh copy of one fixture and alter it,
 * so a mismatch comes from the altered part. The equality checks go together with hash checks,
 * because both types are used as hashed values here.
 */
#include "CorvaneModel/Providers/LaunchOptions.h"
#include "CorvaneModel/Providers/LaunchSpec.h"
#include "support/TestSupport.h"

#include <QSet>

using namespace corvane;

namespace {
// The argument list refers to the support file by placeholder, so the file name there and the one
// in supportFiles must stay the same for it to resolve.
LaunchSpec spec() {
    return LaunchSpec{
        .executable = QStringLiteral("/usr/bin/agent"),
        .arguments = {QStringLiteral("--settings"),
                      LaunchSpec::supportFilePlaceholder(QStringLiteral("settings.json"))},
        .workingDirectory = QStringLiteral("/home/me/project"),
        .environment = {{QStringLiteral("A"), QStringLiteral("1")}},
        .supportFiles = {SupportFile{QStringLiteral("settings.json"), QByteArray("{}")}},
    };
}
} // namespace

TEST(LaunchSpec, PlaceholderWrapsTheNameUnchanged) {
    EXPECT_EQ(LaunchSpec::supportFilePlaceholder(QStringLiteral("console-tools.json")),
              QStringLiteral("{{corvane:file:console-tools.json}}"));
}

TEST(LaunchSpec, ResolvesEveryPlaceholderOfAKnownFile) {
    LaunchSpec s = spec();
    const QString settings = LaunchSpec::supportFilePlaceholder(QStringLiteral("settings.json"));
    const QString unknown = LaunchSpec::supportFilePlaceholder(QStringLiteral("other.json"));
    // Two placeholders share one argument, so replacement has to work inside a string and more
    // than once. The unknown name must come through as written.
    s.arguments = {QStringLiteral("plain"), settings + u',' + settings, QStringLiteral("x=") + unknown};
    EXPECT_EQ(
        s.resolvedArguments(QStringLiteral("/run/l1")),
        (QStringList{QStringLiteral("plain"), QStringLiteral("/run/l1/settings.json,/run/l1/settings.json"),
                     QStringLiteral("x=") + unknown}));
    // Without support files settings.json is unknown too, so even its placeholders stay literal.
    s.supportFiles.clear();
    EXPECT_EQ(s.resolvedArguments(QStringLiteral("/run/l1")), s.arguments);
}

TEST(LaunchSpec, ComparesAllFieldsAndEnvironmentAsAMap) {
    const LaunchSpec a = spec();
    LaunchSpec rejoined = a;
    rejoined.rejoinedEntry = QStringLiteral("bridge");
    EXPECT_NE(rejoined, a);

    LaunchSpec b = spec();
    // Here B goes in before A, while the next spec has A first. Neither equality nor hash may
    // depend on that order.
    b.environment.clear();
    b.environment.insert(QStringLiteral("B"), QStringLiteral("2"));
    b.environment.insert(QStringLiteral("A"), QStringLiteral("1"));
    LaunchSpec c = spec();
    c.environment.insert(QStringLiteral("B"), QStringLiteral("2"));
    EXPECT_EQ(b, c);
    EXPECT_EQ(qHash(b), qHash(c));

    LaunchSpec d = spec();
    // The same JSON with one more space still differs, as contents compare by bytes.
    d.supportFiles[0].contents = QByteArray("{ }");
    EXPECT_NE(d, a);
}

TEST(LaunchOptions, ComparesAllFields) {
    const LaunchOptions a{.hooks = HookDelivery{QStringLiteral("/h"), QStringLiteral("/s")},
                          .remoteControl = true,
                          .extraArguments = {QStringLiteral("--x")}};
    LaunchOptions b = a;
    // A set size of 1 needs equal hashes as well as equality.
    EXPECT_EQ(QSet<LaunchOptions>({a, b}).size(), 1);
    b.statusLine = StatusLineRelay{QStringLiteral("/h"), QStringLiteral("/r")};
    EXPECT_NE(a, b);
}
