// The phone console's token file in its launch folder.
#include "CorvaneCore/Processes/ProcessManager.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Support/PrivateFolder.h"
#include "CorvaneModel/Identity/CorvaneError.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

enum class TokenWrite { written, folderFailed, fileFailed };

struct TokenOutcome {
    TokenWrite result = TokenWrite::written;
    QString detail;
};

TokenOutcome writeTokenFile(const QString& path, const QByteArray& token) {
    const QString made = createPrivateFolder(QFileInfo(path).path());
    if (!made.isEmpty()) return {TokenWrite::folderFailed, made};
    // Written beside and renamed over, so the file holds the whole token with mode 0600 from the start.
    const QString temporary = path + QStringLiteral(".part");
    const QByteArray name = QFile::encodeName(temporary);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return {TokenWrite::fileFailed, {}};
    bool written =
        ::fchmod(fd, 0600) == 0 && ::write(fd, token.constData(), size_t(token.size())) == token.size();
    written = ::close(fd) == 0 && written;
    if (written) written = ::rename(name.constData(), QFile::encodeName(path).constData()) == 0;
    if (!written) {
        ::unlink(name.constData());
        return {TokenWrite::fileFailed, {}};
    }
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
        throw CorvaneError::launchFailed(provider, QStringLiteral("could not keep the console's token"));
    }
}

QCoro::Task<std::optional<QString>> ProcessManager::consoleToken(ExecutionID execution) {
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
    if (decoder.hasError()) co_return std::nullopt;
    const QString token = text.trimmed();
    if (token.isEmpty()) co_return std::nullopt;
    co_return token;
}

} // namespace corvane
