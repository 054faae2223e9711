// The phone console's token file in its launch folder.
#include "CorvaneCore/Processes/ProcessManager.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Support/PrivateFolder.h"
#include "CorvaneCore/Support/WholeFile.h"
#include "CorvaneModel/Identity/CorvaneError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace corvane {

namespace {

// Keeps the console's token in a file of its launch folder and reads it back later by execution.
// Both directions do their file work on a worker, which gets the path and bytes as its own copies,
// and take up the result through m_lifetime. A failed write comes back as a TokenOutcome and
// becomes a launchFailed error only after the wait, while a failed read is simply no token.
// launchConsole has the token written before it starts the session, so the file is there before
// the manager knows the console.
enum class TokenWrite { written, folderFailed, fileFailed };

struct TokenOutcome {
    TokenWrite result = TokenWrite::written;
    QString detail;
};

TokenOutcome writeTokenFile(const QString& path, const QByteArray& token) {
    // An empty answer means the folder is there; a text is the reason it is not, and the token is
    // then not written at all.
    const QString made = createPrivateFolder(QFileInfo(path).path());
    if (!made.isEmpty()) return {TokenWrite::folderFailed, made};
    // The whole token with mode 0600 from the start, or the old file as it was.
    if (const auto failure = writeWholeFile(path, token, {.mode = 0600, .syncsFolder = false}))
        return {TokenWrite::fileFailed, failure->description()};
    return {};
}

} // namespace

QString ProcessManager::consoleTokenFile(const ExecutionID& execution) const {
    return QDir(launchFolder(execution)).filePath(QStringLiteral("console-token"));
}

QCoro::Task<void> ProcessManager::keepConsoleToken(QString token, ExecutionID execution,
                                                   ProviderID provider) {
    auto writing = runOnWorker(
        [path = consoleTokenFile(execution), bytes = token.toUtf8()] { return writeTokenFile(path, bytes); });
    const TokenOutcome outcome = co_await m_lifetime(std::move(writing));
    switch (outcome.result) {
    case TokenWrite::written:
        co_return;
    case TokenWrite::folderFailed:
        throw CorvaneError::launchFailed(provider,
                                         QStringLiteral("the console's launch folder: ") + outcome.detail);
    case TokenWrite::fileFailed:
        throw CorvaneError::launchFailed(provider,
                                         QStringLiteral("could not keep the console's token: ") + outcome.detail);
    }
}

QCoro::Task<std::optional<QString>> ProcessManager::consoleToken(ExecutionID execution) {
    // The role is checked first, so the id of an agent, a shell or an unknown execution answers
    // none without touching the disk.
    const auto known = this->execution(execution);
    if (!known || known->role != ExecutionRole::console) co_return std::nullopt;
    auto reading = runOnWorker([path = consoleTokenFile(execution)]() -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return file.readAll();
    });
    const std::optional<QByteArray> bytes = co_await m_lifetime(std::move(reading));
    if (!bytes) co_return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(*bytes);
    // Bytes that are not valid UTF-8 count as no token, rather than as a text with replacement
    // characters in it.
    if (decoder.hasError()) co_return std::nullopt;
    const QString token = text.trimmed();
    // A file holding "abc" and a line break gives "abc"; one holding only white space gives none.
    if (token.isEmpty()) co_return std::nullopt;
    co_return token;
}

} // namespace corvane
