/*
 * Checks how a provider's storage folder is worked out from an environment variable and a home
 * folder, and what copies of a context share. An override is cleaned into an absolute path;
 * without one, the default folder under the context's home is used. That home may differ from the
 * home of the running program, which decides how a tilde is read. The last test covers when two
 * process domains are the same.
 */
#include "CorvaneModel/Providers/ProviderContext.h"
#include "support/TestSupport.h"

#include <QDir>

using namespace corvane;

namespace {
ProviderContext context(const QString& home, QMap<QString, QString> environment) {
    return ProviderContext{.environment = std::move(environment), .homeDirectory = home};
}
const QString codexHome = QStringLiteral("CODEX_HOME");

// A clock whose time the test sets.
class SettableClock final : public WallClock {
public:
    Date date;
    Date now() const override { return date; }
    // Only the wall time can be set. Monotonic time stands still, and a sleep ends at once with
    // true.
    MonotonicInstant monotonicNow() const override { return {}; }
    QCoro::Task<bool> sleepUntil(MonotonicInstant, CancellationToken) override { co_return true; }
};
} // namespace

TEST(ProviderContext, ExpandsATildeAgainstTheContextsHome) {
    const ProviderContext c = context(QStringLiteral("/Users/a"), {{codexHome, QStringLiteral("~/x")}});
    EXPECT_EQ(c.storageRootOverride(codexHome), QStringLiteral("/Users/a/x"));
    // The override is the whole root; the default name ".codex" is not added to it.
    EXPECT_EQ(c.storageRoot(codexHome, QStringLiteral(".codex")), QStringLiteral("/Users/a/x"));
    // The variable is handed on already expanded, so whoever receives it need not know this
    // context's home.
    EXPECT_EQ(c.storageRootEnvironment(codexHome),
              (QMap<QString, QString>{{codexHome, QStringLiteral("/Users/a/x")}}));
}

TEST(ProviderContext, UnsetOrEmptyVariableFallsBackToTheHomeFolder) {
    // An empty value counts as unset. The home ends in a slash here, which must not show up twice
    // in the joined path.
    for (const auto& environment :
         {QMap<QString, QString>{}, QMap<QString, QString>{{codexHome, QString()}}}) {
        const ProviderContext c = context(QStringLiteral("/Users/a/"), environment);
        EXPECT_EQ(c.storageRootOverride(codexHome), std::nullopt);
        EXPECT_EQ(c.storageRoot(codexHome, QStringLiteral(".codex")), QStringLiteral("/Users/a/.codex"));
        EXPECT_TRUE(c.storageRootEnvironment(codexHome).isEmpty());
    }
}

TEST(ProviderContext, OverrideForms) {
    const QString claude = QStringLiteral("CLAUDE_CONFIG_DIR");
    struct Case {
        const char* home;
        const char* value;
        QString expected;
    };
    // The home is not this program's own, so "~c/d" is not looked up as a user and becomes a plain
    // name under that home. Slashes at the end are dropped, relative values start from the working
    // directory, and two spaces are a real relative name, not an empty value.
    const Case cases[] = {
        {"/Users/a", "~", QStringLiteral("/Users/a")},
        {"/Users/a/", "~", QStringLiteral("/Users/a")},
        {"/home/b", "~c/d", QStringLiteral("/home/b/~c/d")},
        {"/home/b", "/abs/path/", QStringLiteral("/abs/path")},
        {"/home/b", "rel/dir", QDir::currentPath() + QStringLiteral("/rel/dir")},
        {"/home/b", "  ", QDir::currentPath() + QStringLiteral("/  ")},
    };
    for (const Case& c : cases) {
        const ProviderContext ctx =
            context(QString::fromUtf8(c.home), {{claude, QString::fromUtf8(c.value)}});
        EXPECT_EQ(ctx.storageRootOverride(claude), c.expected) << c.home << " " << c.value;
        EXPECT_EQ(ctx.storageRootEnvironment(claude).value(claude), c.expected) << c.value;
    }
}

TEST(ProviderContext, NamedUserExpandsOnlyForThisProgramsOwnHome) {
    test::TemporaryHome home;
    const QString variable = QStringLiteral("CLAUDE_CONFIG_DIR");
    // root exists on every Debian system; its home is read from the user database.
    const ProviderContext own = context(QDir::homePath(), {{variable, QStringLiteral("~root/cfg")}});
    // The context's home is the program's own here, so the named user is looked up and replaced by
    // that user's home.
    EXPECT_EQ(own.storageRootOverride(variable), QStringLiteral("/root/cfg"));
    const ProviderContext unknownUser =
        context(QDir::homePath(), {{variable, QStringLiteral("~no-such-user-here/cfg")}});
    // A user who cannot be found leaves the text as it is. It then counts as a relative path under
    // the working directory, not under the home as "~c/d" does above.
    EXPECT_EQ(unknownUser.storageRootOverride(variable),
              QDir::currentPath() + QStringLiteral("/~no-such-user-here/cfg"));
}

TEST(ProviderContext, CopiesReachTheSameCollaboratorsButKeepTheirOwnFolders) {
    const auto clock = std::make_shared<SettableClock>();
    const ProviderContext original{.homeDirectory = QStringLiteral("/h"), .clock = clock};
    ProviderContext copy = original;
    // The append comes after the copy, so it may change only the copy's list.
    copy.ownFolders.append(QStringLiteral("/h/own"));

    // The time is set after the copy was made, so the copy sees 42 only if both hold the same
    // clock object.
    clock->date = Date(42);
    EXPECT_EQ(copy.clock->now(), Date(42)) << "the copy reads the original's clock";
    EXPECT_TRUE(original.ownFolders.isEmpty());
    // Left out, the process domain is this computer's.
    EXPECT_TRUE(original.processDomain.isThisMac());
}

TEST(ProcessDomain, MachinesAreEqualOnlyWithTheSameExpectedText) {
    EXPECT_TRUE(ProcessDomain::thisMac().isThisMac());
    EXPECT_FALSE(ProcessDomain::machine(std::nullopt).isThisMac());
    EXPECT_NE(ProcessDomain::machine(std::nullopt), ProcessDomain::thisMac());
    // Two machines without an expected text are equal to each other, yet differ from this computer
    // and from a machine that has a text.
    EXPECT_EQ(ProcessDomain::machine(std::nullopt), ProcessDomain::machine(std::nullopt));
    EXPECT_NE(ProcessDomain::machine(QStringLiteral("a")), ProcessDomain::machine(std::nullopt));
    EXPECT_EQ(ProcessDomain::machine(QStringLiteral("a")), ProcessDomain::machine(QStringLiteral("a")));
    EXPECT_NE(ProcessDomain::machine(QStringLiteral("a")), ProcessDomain::machine(QStringLiteral("b")));
}
