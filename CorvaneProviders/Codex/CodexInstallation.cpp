/*
 * Decides whether npm may update Codex by comparing real file paths. update() finds Codex and npm
 * first, then asks npm for its global prefix and its global package folder, and derives from them
 * where npm's own Codex would lie. Each failed step ends in a refusal with its own text, and the
 * lookups that need no npm run come first. Only when both derived paths lead to the Codex that
 * would be launched does the caller get the update command.
 */
#include "CorvaneProviders/Codex/CodexInstallation.h"

#include "CorvaneProviders/ExecutableProbe.h"

#include <QDir>
#include <QFileInfo>

#include <exception>
#include <optional>
#include <variant>

namespace corvane {

namespace {

// Starts with a comma because noNpmText() and notNpmsText() append it to an unfinished sentence.
const QString& commonTail() {
    static const QString tail =
        QStringLiteral(", so Corvane won\u2019t update it. Run `codex update` in a terminal, or use "
                       "the installer it came from; Restart Process then moves a running session "
                       "onto the new version.");
    return tail;
}

// Why npm could not say where its global installation is.
struct Unanswered {
    QString reason;
};

// The queries and the update share this environment and working directory, so npm answers for the
// same configuration it would update under. The home directory also keeps the result independent
// of the application's current folder.
Command npmCommand(const QString& npm, const QStringList& arguments, const ProviderContext& context,
                   std::chrono::seconds timeout) {
    return Command{.executable = npm,
                   .arguments = arguments,
                   .workingDirectory = context.homeDirectory,
                   .environment = context.environment,
                   .timeout = timeout};
}

// The folder npm prints for the query, or why it printed none.
QCoro::Task<std::variant<QString, Unanswered>> globalDirectory(QStringList arguments, QString npm,
                                                               ProviderContext context) {
    const QString label = QStringLiteral("npm ") + arguments.join(u' ');
    CommandResult result;
    try {
        result = co_await context.commandRunner->run(
            npmCommand(npm, arguments, context, CodexInstallation::queryTimeout));
    } catch (const std::exception& error) {
        co_return Unanswered{label + QStringLiteral(" did not answer (") + QString::fromUtf8(error.what()) +
                             QStringLiteral(").")};
    }
    const QString printed = result.outputText().trimmed();
    // Only a single absolute path counts, since it is joined and compared afterwards. "/usr/local"
    // with a trailing newline passes after trimming; a warning line followed by the path does not,
    // even with exit code 0.
    if (result.exitCode == 0 && printed.startsWith(u'/') && !printed.contains(u'\n')) co_return printed;
    // Also reached with exit code 0 when the output is no usable path, so both streams are quoted,
    // errors first.
    QString detail = (result.errorText() + result.outputText()).trimmed();
    if (detail.isEmpty()) detail = QStringLiteral("no output");
    // The detail is filled in last, so a "%1" within npm's output is not taken for a placeholder.
    co_return Unanswered{QStringLiteral("%1 exited %2: %3").arg(label).arg(result.exitCode).arg(detail)};
}

// The path with every symbolic link resolved and "." and ".." removed; the cleaned path when it does
// not exist.
QString realPath(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// Avoids a doubled slash: the prefix "/" gives "/bin/codex", and "/usr/local" gives
// "/usr/local/bin/codex".
QString joined(const QString& folder, const QString& relative) {
    return folder.endsWith(u'/') ? folder + relative : folder + u'/' + relative;
}

// Built outside the coroutine: g++ 12 miscompiles braced lists of strings inside one.
InstallationUpdate updateCommand(const QString& npm, const ProviderContext& context) {
    return InstallationUpdate::run(npmCommand(
        npm, {QStringLiteral("install"), QStringLiteral("-g"), QStringLiteral("@openai/codex@latest")},
        context, CodexInstallation::updateTimeout));
}

} // namespace

QString CodexInstallation::notFoundText() {
    return QStringLiteral("Codex was not found, and Corvane updates an installation rather than making one.");
}

QString CodexInstallation::noNpmText() {
    return QStringLiteral("npm is not on the login shell\u2019s PATH") + commonTail();
}

QString CodexInstallation::unansweredText(const QString& reason) {
    return QStringLiteral("Corvane could not check which installation npm would update: ") + reason;
}

QString CodexInstallation::notNpmsText() {
    return QStringLiteral("This Codex is not the one installed by the npm on Corvane\u2019s PATH") +
           commonTail();
}

// Takes the context by value, so the coroutine keeps its own copy while it is suspended on npm.
QCoro::Task<InstallationUpdate> CodexInstallation::update(ProviderContext context) {
    const std::optional<QString> codex = ExecutableProbe::resolve(QStringLiteral("codex"), context);
    if (!codex) co_return InstallationUpdate::refused(notFoundText());
    // npm comes from the search path only: a person's path for Codex says nothing about npm.
    const std::optional<QString> npm = ExecutableProbe::onPath(QStringLiteral("npm"), context);
    if (!npm) co_return InstallationUpdate::refused(noNpmText());

    const std::variant<QString, Unanswered> prefix = co_await globalDirectory(
        QStringList() << QStringLiteral("prefix") << QStringLiteral("-g"), *npm, context);
    if (const auto* failed = std::get_if<Unanswered>(&prefix))
        co_return InstallationUpdate::refused(unansweredText(failed->reason));
    const std::variant<QString, Unanswered> packages = co_await globalDirectory(
        QStringList() << QStringLiteral("root") << QStringLiteral("-g"), *npm, context);
    if (const auto* failed = std::get_if<Unanswered>(&packages))
        co_return InstallationUpdate::refused(unansweredText(failed->reason));

    // With the prefix "/usr/local" and the package folder "/usr/local/lib/node_modules", these are
    // "/usr/local/lib/node_modules/@openai/codex/bin/codex.js" and "/usr/local/bin/codex", which
    // npm links to the script.
    const QString script = joined(std::get<QString>(packages), QStringLiteral("@openai/codex/bin/codex.js"));
    const QString link = joined(std::get<QString>(prefix), QStringLiteral("bin/codex"));
    bool scriptExists = false;
    try {
        // Checked before the comparison because realPath() returns a cleaned path even for a
        // missing file. A failed look counts as missing and leads to a refusal.
        scriptExists = context.fileSystem->metadata(script).has_value();
    } catch (const std::exception&) {
    }
    if (!scriptExists) co_return InstallationUpdate::refused(notNpmsText());

    const QString launched = realPath(*codex);
    // Both must match: the script shows that the launched file belongs to npm's package, the link
    // that npm's own command leads to it. A missing link keeps its own path, which differs from
    // the script's, and is refused.
    if (realPath(script) != launched || realPath(link) != launched)
        co_return InstallationUpdate::refused(notNpmsText());

    co_return updateCommand(*npm, context);
}

} // namespace corvane
