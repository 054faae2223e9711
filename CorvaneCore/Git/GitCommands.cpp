// How git is run: the environments, argument lists and command builders.
#include "CorvaneCore/Git/GitCommands.h"

#include "CorvaneCore/Git/GitLocator.h"
#include "CorvaneCore/Git/GitShellScripts.h"
#include "CorvaneModel/Foundation/PathKey.h"
#include "CorvaneModel/Processes/ExecutableSearch.h"

#include <QLocale>
#include <QRegularExpression>

#include <clocale>
#include <locale.h>
#include <unistd.h>

namespace corvane {

namespace {

// Computed in int, where 16,777,216 fits, before it widens. The commit and clean-up commands take
// it as it is; the first look allows two of them and 4,096 more, 33,558,528 in all.
constexpr qint64 gitCommandBigOutput = 16 * 1024 * 1024;

// "LANG" must match whole, so "LANGUAGE" is not counted as a locale variable and stays wherever
// these are filtered out.
bool isLocaleVariable(const QString& name) {
    return name == QLatin1String("LANG") || name.startsWith(QLatin1String("LC_"));
}

// On a shared key the value in `over` wins, since QMap's insert replaces. `base` comes by value,
// so a caller that moves its map in pays for no copy.
GitCommands::Environment overlaid(GitCommands::Environment base, const GitCommands::Environment& over) {
    for (auto it = over.begin(); it != over.end(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

} // namespace

// "LC_ALL" outranks "LANG" and every other "LC_*" variable, so this one entry is enough to
// override whatever locale lies beneath it.
const GitCommands::Environment& GitCommands::callEnvironment() {
    static const Environment table{{QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0")},
                                   {QStringLiteral("GIT_NO_LAZY_FETCH"), QStringLiteral("1")},
                                   {QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0")},
                                   {QStringLiteral("LC_ALL"), QStringLiteral("C")}};
    return table;
}

// The variables are set to "0" rather than left out, because a command may inherit the runner's
// environment, where a missing entry would let an outside value through. With literal pathspecs
// switched on, git would take the ":(literal)" prefix for part of the file name.
const GitCommands::Environment& GitCommands::pathspecEnvironment() {
    static const Environment table{{QStringLiteral("GIT_LITERAL_PATHSPECS"), QStringLiteral("0")},
                                   {QStringLiteral("GIT_GLOB_PATHSPECS"), QStringLiteral("0")},
                                   {QStringLiteral("GIT_NOGLOB_PATHSPECS"), QStringLiteral("0")},
                                   {QStringLiteral("GIT_ICASE_PATHSPECS"), QStringLiteral("0")}};
    return table;
}

// With these gone, git finds the repository from the "-C" folder alone.
const QStringList& GitCommands::repositorySelecting() {
    static const QStringList names{QStringLiteral("GIT_DIR"),
                                   QStringLiteral("GIT_WORK_TREE"),
                                   QStringLiteral("GIT_INDEX_FILE"),
                                   QStringLiteral("GIT_COMMON_DIR"),
                                   QStringLiteral("GIT_OBJECT_DIRECTORY"),
                                   QStringLiteral("GIT_NAMESPACE"),
                                   QStringLiteral("GIT_PREFIX")};
    return names;
}

// `firstLookCommand` joins these into shell text, so a new argument with a space, quote or star
// would make it give no command. Without renames a moved file shows as a removal and an addition,
// so no record carries a second path between its NULs.
const QStringList& GitCommands::statusArguments() {
    static const QStringList list{
        "-c", "core.preloadIndex=false", "status", "--porcelain=v2", "--branch", "--no-renames", "-z"};
    return list;
}

// Both "-c" pairs have to stand before "diff": git reads them as its own options only ahead of the
// subcommand.
const QStringList& GitCommands::stagedArguments() {
    // The status leaves intent-to-add entries and a submodule's own files out of its staged side,
    // whatever the configuration says of submodules; paths are the worktree's whole, not the folder's.
    static const QStringList list{"-c",
                                  "core.preloadIndex=false",
                                  "-c",
                                  "diff.relative=false",
                                  "diff",
                                  "--cached",
                                  "--raw",
                                  "-z",
                                  "--no-renames",
                                  "--no-abbrev",
                                  "--no-color",
                                  "--no-ext-diff",
                                  "--ignore-submodules=dirty",
                                  "--ita-invisible-in-index"};
    return list;
}

// "--symbolic-full-name" affects only what follows it, so the first HEAD gives the commit id and
// the second the reference, such as "refs/heads/main". On a branch without commits the first HEAD
// cannot be resolved and the whole command fails.
const QStringList& GitCommands::headArguments() {
    static const QStringList list{"rev-parse", "HEAD", "--symbolic-full-name", "HEAD"};
    return list;
}

// Reads the reference HEAD points to without resolving it, so it names the branch even before the
// first commit. On a detached HEAD "-q" makes it fail without an error message.
const QStringList& GitCommands::unbornArguments() {
    static const QStringList list{"symbolic-ref", "-q", "HEAD"};
    return list;
}

// Gives one commit id and no branch; when HEAD has no commit it fails quietly.
const QStringList& GitCommands::headArgumentsForAStop() {
    static const QStringList list{"rev-parse", "--verify", "-q", "HEAD"};
    return list;
}

// "--path-format=absolute" affects only the options after it, so it stays in front; otherwise
// "--git-common-dir" may come back relative. The three questions must keep the order of
// `resolveValues`.
const QStringList& GitCommands::resolveArguments() {
    static const QStringList list{"rev-parse", "--path-format=absolute", "--show-toplevel",
                                  "--absolute-git-dir", "--git-common-dir"};
    return list;
}

// The reference format is added last, so the first three answers keep the same places as in the
// local list.
const QStringList& GitCommands::machineResolveArguments() {
    static const QStringList list = resolveArguments() + QStringList{"--show-ref-format"};
    return list;
}

// Repeats the questions of the two lists above without "rev-parse" and the path format; a change
// to either list has to be made here too.
const QStringList& GitCommands::resolveValues(bool onMachine) {
    static const QStringList local{"--show-toplevel", "--absolute-git-dir", "--git-common-dir"};
    static const QStringList machine = local + QStringList{"--show-ref-format"};
    return onMachine ? machine : local;
}

QStringList GitCommands::valueArguments(const QString& value) {
    return {"rev-parse", "--path-format=absolute", value};
}

// "-A" also stages removals. Without a path it takes in the whole worktree.
const QStringList& GitCommands::stageArguments() {
    static const QStringList list{"add", "-A"};
    return list;
}

// With paths, this sets their index entries back to HEAD and leaves the files alone; without paths
// it resets the whole index.
const QStringList& GitCommands::unstageArguments() {
    static const QStringList list{"reset", "-q"};
    return list;
}

// With paths after "--", files are restored from the index, not from HEAD, so staged changes
// survive.
const QStringList& GitCommands::discardArguments() {
    static const QStringList list{"checkout", "-q"};
    return list;
}

// Calling an empty std::function throws, so a missing test becomes one that accepts every path;
// `program` then settles on the executable and tries no alternative.
GitCommands::GitCommands(Fields fields)
    : m_fields(std::move(fields)) {
    if (!m_fields.isExecutable) m_fields.isExecutable = [](const QString&) { return true; };
}

GitCommands::GitCommands(std::optional<QString> executable, const Environment& environment,
                         const Environment& processEnvironment)
    : GitCommands(Fields{}) {
    Environment merged = overlaid(processEnvironment, environment);
    // Removal is enough only because `inheritsEnvironment` is false below; an inheriting command
    // could get these names back from the runner.
    for (const QString& name : repositorySelecting())
        merged.remove(name);
    // The locale must be gathered before the call environment is laid over, or the "C" of "LC_ALL"
    // would be kept as the person's own choice.
    Environment locale;
    for (auto it = merged.begin(); it != merged.end(); ++it) {
        if (isLocaleVariable(it.key())) locale.insert(it.key(), it.value());
    }
    // Read before the next line moves `executable` away.
    m_fields.alternatives = executable ? GitLocator::alternatives(*executable) : QStringList();
    m_fields.executable = std::move(executable);
    m_fields.environment = overlaid(std::move(merged), callEnvironment());
    m_fields.inheritsEnvironment = false;
    m_fields.isExecutable = &ExecutableSearch::isExecutableFile;
    m_fields.personsLocale = std::move(locale);
}

// With no alternatives `program` never calls the test, and the absent locale is what tells the
// commit builders that this is another computer.
GitCommands GitCommands::forMachine(const QString& machineExecutable) {
    return GitCommands(Fields{.executable = machineExecutable,
                              .environment = callEnvironment(),
                              .inheritsEnvironment = true,
                              .alternatives = {},
                              .isExecutable = [](const QString&) { return true; },
                              .personsLocale = std::nullopt});
}

// Asked anew for each command, so a git that is replaced or removed while the program runs is
// noticed at the next one.
std::optional<QString> GitCommands::program() const {
    if (!m_fields.executable) return std::nullopt;
    if (m_fields.alternatives.isEmpty() || m_fields.isExecutable(*m_fields.executable))
        return m_fields.executable;
    for (const QString& alternative : m_fields.alternatives) {
        if (m_fields.isExecutable(alternative)) return alternative;
    }
    return m_fields.executable;
}

// "-C" has to precede the subcommand: {"status"} becomes "-C", the folder's key, "status". The
// caller passes the program in, so it is chosen once per command.
Command GitCommands::baseCommand(const QString& program, const QStringList& arguments, const QString& folder,
                                 std::chrono::nanoseconds timeout, qint64 outputLimit) const {
    return Command{.executable = program,
                   .arguments = QStringList{QStringLiteral("-C"), pathKey(folder)} + arguments,
                   .workingDirectory = std::nullopt,
                   .environment = m_fields.environment,
                   .timeout = timeout,
                   .outputLimit = outputLimit,
                   .inheritsEnvironment = m_fields.inheritsEnvironment};
}

std::optional<Command> GitCommands::command(const QStringList& arguments, const QString& folder,
                                            std::chrono::nanoseconds timeout, qint64 outputLimit) const {
    const auto chosen = program();
    if (!chosen) return std::nullopt;
    return baseCommand(*chosen, arguments, folder, timeout, outputLimit);
}

// A file named "a*.txt" is passed as ":(literal)a*.txt" and matches only itself. An empty `paths`
// still ends in "--", which git reads as no limit on paths, not as nothing to do.
std::optional<Command> GitCommands::pathspecCommand(const QStringList& arguments, const QStringList& paths,
                                                    const QString& folder, std::chrono::nanoseconds timeout,
                                                    qint64 outputLimit) const {
    const auto chosen = program();
    if (!chosen) return std::nullopt;
    QStringList words = arguments;
    words.reserve(arguments.size() + paths.size() + 1);
    words.append(QStringLiteral("--"));
    for (const QString& path : paths)
        words.append(QStringLiteral(":(literal)") + path);
    Command built = baseCommand(*chosen, words, folder, timeout, outputLimit);
    // Laid over after the command is built, so that these values replace any the environment
    // already holds.
    built.environment = overlaid(std::move(built.environment), pathspecEnvironment());
    return built;
}

// The script takes the mark as $1 and shifts it off, leaving "$@" as the program, "-C" and the
// folder. Those two paths thus never enter the script's text and need no quoting, whatever
// characters they hold.
std::optional<Command> GitCommands::firstLookCommand(const QString& folder, const QString& mark,
                                                     std::chrono::nanoseconds timeout) const {
    const auto chosen = program();
    if (!chosen) return std::nullopt;
    // The argument lists go into the script's text as they are: each must be a plain word.
    static const QRegularExpression plainWord(QStringLiteral("^[A-Za-z0-9=._/-]+$"));
    // One argument that is not a plain word voids the whole list, and with it the command.
    const auto words = [&](const QStringList& arguments) -> std::optional<QString> {
        for (const QString& argument : arguments)
            if (!plainWord.match(argument).hasMatch()) return std::nullopt;
        return arguments.join(u' ');
    };
    const auto resolve = words(machineResolveArguments());
    const auto head = words(headArguments());
    const auto status = words(statusArguments());
    if (!resolve || !head || !status || !plainWord.match(mark).hasMatch()) return std::nullopt;
    // The status runs beside the two short questions, whose answers (which hold no NUL) wait in variables,
    // their exit status after an "x"; a question that failed is asked again as it is, for its error text.
    const QString marks = QStringLiteral("printf '\\n%s\\n' \"$m\" >&2\n");
    // A good answer is stored as its text and then "x0". "##*x" cuts through the last x and leaves
    // "0", and "%x*" drops that ending, so an x inside a path does no harm. The "x" also keeps the
    // answer's final line feed, which "$(...)" would strip. An ending like "x128" leads to the
    // second run, whose output and errors go straight out.
    const auto asked = [&](const QString& variable, const QString& arguments) {
        return QStringLiteral("if [ \"${%1##*x}\" = 0 ]; then printf '%s\\n%s 0\\n' \"${%1%x*}\" \"$m\"; else \"$@\" ")
                   .arg(variable) +
               arguments + QStringLiteral("; s=$?; printf '\\n%s %s\\n' \"$m\" \"$s\"; fi\n") + marks;
    };
    // The status writes directly to standard output, so `wait` must come before the first mark, or
    // the mark could land inside the status. The two captured questions discard their errors
    // because these would mix with the status's own on standard error.
    const QString script =
        QStringLiteral("m=$1; shift\n\"$@\" ") + *status + QStringLiteral(" &\np=$!\nr=$(\"$@\" ") + *resolve +
        QStringLiteral(" 2>/dev/null; printf x%s \"$?\")\nh=$(\"$@\" ") + *head +
        QStringLiteral(" 2>/dev/null; printf x%s \"$?\")\nwait \"$p\"\ns=$?; printf '\\n%s %s\\n' \"$m\" \"$s\"; ") + marks +
        asked(QStringLiteral("r"), *resolve) + asked(QStringLiteral("h"), *head);
    return Command{.executable = QStringLiteral("/bin/sh"),
                   .arguments = {QStringLiteral("-c"), script, QStringLiteral("sh"), mark, *chosen,
                                 QStringLiteral("-C"), pathKey(folder)},
                   .workingDirectory = std::nullopt,
                   .environment = m_fields.environment,
                   .timeout = timeout,
                   // Room for the longest resolve and the longest status, each as its own run keeps them.
                   .outputLimit = 2 * gitCommandBigOutput + 4096,
                   .inheritsEnvironment = m_fields.inheritsEnvironment};
}

// The two tracked sides differ only in "--cached": with it the index is compared with HEAD,
// without it the worktree with the index.
std::optional<Command> GitCommands::diffCommand(GitDiffSide side, const QString& path, const QString& folder,
                                                std::chrono::nanoseconds timeout, qint64 outputLimit) const {
    switch (side) {
    case GitDiffSide::staged:
        return pathspecCommand(
            {"diff", "--cached", "--no-ext-diff", "--no-color", "--no-renames", "--submodule=short"}, {path},
            folder, timeout, outputLimit);
    case GitDiffSide::unstaged:
        return pathspecCommand({"diff", "--no-ext-diff", "--no-color", "--no-renames", "--submodule=short"},
                               {path}, folder, timeout, outputLimit);
    // "--no-index" makes git exit with 1 when the files differ, so for a file with content that
    // status is the normal answer, not a failure.
    case GitDiffSide::untracked:
        // With "--no-index" the path is a file name, not a pathspec.
        return command({"diff", "--no-index", "--no-ext-diff", "--no-color", "--", "/dev/null", path}, folder,
                       timeout, outputLimit);
    }
    // Reached only when `side` matches none of the cases.
    return std::nullopt;
}

// After the script's name come the marker folder, the token, the message's length and then the
// full git command line. The message travels on standard input, so its size is not bound by the
// limit on argument lengths.
std::optional<Command> GitCommands::commitCommand(const QString& token, const QString& markerFolder,
                                                  const QByteArray& message, const QString& folder,
                                                  std::chrono::nanoseconds timeout) const {
    const auto chosen = program();
    if (!chosen) return std::nullopt;
    Environment environment = commitEnvironment();
    // Should git open an editor, `true` ends at once and leaves the text as it is, instead of
    // waiting for somebody.
    environment.insert(QStringLiteral("GIT_EDITOR"), QStringLiteral("true"));
    // Saves the script a `getconf` of its own; another computer's default path is its own to tell.
    environment.insert(QLatin1String(gitscripts::searchPathVariable),
                       m_fields.personsLocale ? defaultSearchPath() : QString());
    // The length passed to the script counts the message's bytes without this added line feed:
    // "Fix" is announced as 3 while 4 bytes are sent.
    QByteArray input = message;
    input.append('\n');
    return Command{.executable = QStringLiteral("/bin/sh"),
                   .arguments = {QStringLiteral("-c"), QString::fromUtf8(gitscripts::commit),
                                 QStringLiteral("sh"), markerFolder, token, QString::number(message.size()),
                                 *chosen, QStringLiteral("-C"), pathKey(folder), QStringLiteral("commit"),
                                 QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-")},
                   .workingDirectory = std::nullopt,
                   .environment = std::move(environment),
                   .timeout = timeout,
                   .outputLimit = gitCommandBigOutput,
                   .inheritsEnvironment = m_fields.inheritsEnvironment,
                   .standardInput = std::move(input)};
}

// With "-s" git takes the comment character from its configuration, so `folder` can change the
// result.
std::optional<Command> GitCommands::stripspaceCommand(const QString& text, bool strippingComments,
                                                      const QString& folder,
                                                      std::chrono::nanoseconds timeout) const {
    QStringList arguments{QStringLiteral("stripspace")};
    if (strippingComments) arguments.append(QStringLiteral("-s"));
    auto built = command(arguments, folder, timeout, gitCommandBigOutput);
    if (built) built->standardInput = text.toUtf8();
    return built;
}

const QString& GitCommands::defaultSearchPath() {
    // What `getconf PATH` prints: the C library's own default.
    static const QString path = [] {
        // The first call only asks for the size, which includes the closing NUL; 0 means there is
        // no value. Reading the buffer as a C string later leaves that NUL out of the result.
        const size_t size = ::confstr(_CS_PATH, nullptr, 0);
        if (size == 0) return QString();
        QByteArray bytes(qsizetype(size), '\0');
        ::confstr(_CS_PATH, bytes.data(), size);
        return QString::fromLocal8Bit(bytes.constData());
    }();
    return path;
}

// Locale variables are dropped first, because a remaining "LC_ALL" of "C" would outrank anything
// the person set.
GitCommands::Environment GitCommands::commitEnvironment() const {
    Environment result;
    for (auto it = m_fields.environment.begin(); it != m_fields.environment.end(); ++it) {
        if (!isLocaleVariable(it.key())) result.insert(it.key(), it.value());
    }
    // For another computer no locale is set here, so the one its inherited environment holds
    // applies.
    if (!m_fields.personsLocale) return result;
    result = overlaid(std::move(result), *m_fields.personsLocale);
    // Any one of these settles the character type. With only "LC_TIME" set, for instance, none is
    // found and a "LANG" is still added.
    for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE"}) {
        if (result.contains(QLatin1String(name))) return result;
    }
    result.insert(QStringLiteral("LANG"), langFor(QLocale().name(), &GitCommands::isInstalledLocale));
    return result;
}

// "sr_RS@latin" is tested as "sr_RS.UTF-8". An empty name goes to the fallback without a test, and
// the fallback itself is not tested.
QString GitCommands::langFor(const QString& localeName,
                             const std::function<bool(const QString&)>& hasLocale) {
    const QString identifier = localeName.section(u'@', 0, 0);
    const QString name = identifier + QStringLiteral(".UTF-8");
    if (!identifier.isEmpty() && hasLocale(name)) return name;
    return QStringLiteral("C.UTF-8");
}

// Loading into a separate locale object leaves the program's own locale untouched, and the object
// is freed at once since only its existence matters.
bool GitCommands::isInstalledLocale(const QString& name) {
    const QByteArray local = name.toLocal8Bit();
    locale_t loaded = ::newlocale(LC_CTYPE_MASK, local.constData(), locale_t(nullptr));
    if (!loaded) return false;
    ::freelocale(loaded);
    return true;
}

} // namespace corvane
