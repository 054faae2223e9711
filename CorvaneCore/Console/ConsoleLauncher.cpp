#include "CorvaneCore/Console/ConsoleLauncher.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Processes/ProcessManager.h"
#include "CorvaneCore/Support/CoreConfiguration.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneModel/Identity/ProviderInstance.h"

#include <QDir>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace corvane {

namespace {

const QString needsRemoteControl = QStringLiteral("Needs Claude Code with Remote Control");

CorvaneError launcherServiceGone() {
    return CorvaneError::launchFailed(ProviderID::claudeCode, QStringLiteral("Corvane is quitting"));
}

// Made with `mkdir` one component at a time, so that every folder made has 0700 from the start.
void makeFolderPrivately(const QString& folder) {
    const QString absolute = QDir::cleanPath(QDir(folder).absolutePath());
    QString path;
    for (const QString& part : absolute.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), 0700) == 0) continue;
        const int error = errno;
        struct stat info {};
        if (error == EEXIST && ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(
                                                                      error == EEXIST ? ENOTDIR : error)))
                                     .toStdString());
    }
}

} // namespace

QString ConsoleToken::make() {
    QByteArray bytes(byteCount, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), byteCount / 4);
    return QString::fromLatin1(bytes.toHex());
}

ConsoleLauncher::ConsoleLauncher(ProviderRegistry* registry, ProcessManager* processes,
                                 const CoreConfiguration& configuration)
    : registry(registry)
    , processes(processes)
    , folder(configuration.supportDirectory() + QStringLiteral("/console")) {}

void ConsoleLauncher::makeFolder(const QString& folder, ProviderID provider) {
    try {
        makeFolderPrivately(folder);
    } catch (const std::runtime_error& error) {
        throw CorvaneError::launchFailed(provider,
                                         QStringLiteral("the console's folder: ") + QString::fromStdString(error.what()));
    }
}

QCoro::Task<ConsoleLauncher::Launch> ConsoleLauncher::launch(ConsoleLaunchOptions options,
                                                            ProviderAvailability availability) const {
    // Copies in the frame: the launcher may be gone when this resumes.
    const ConsoleLauncher self = *this;
    constexpr ProviderID claude = ProviderID::claudeCode;

    if (const auto reason = availability.reason()) throw CorvaneError::providerUnusable(claude, *reason);
    if (availability.kind() == ProviderAvailability::Kind::notInstalled)
        throw CorvaneError::providerNotInstalled(claude);
    if (!availability.capabilities().contains(ProviderCapabilities::remoteControl))
        throw CorvaneError::providerUnusable(claude, needsRemoteControl);
    options.capabilities = availability.capabilities();

    if (!self.registry) throw launcherServiceGone();
    const auto provider = self.registry->provider(ProviderInstance::local(claude));
    if (!provider) throw CorvaneError::providerUnusable(claude, needsRemoteControl);
    auto spec = provider->consoleLaunchSpec(self.folder, options);
    if (!spec) throw CorvaneError::providerUnusable(claude, needsRemoteControl);

    auto making = runOnWorker([folder = self.folder] { makeFolder(folder, ProviderID::claudeCode); });
    co_await std::move(making);

    const QString token = ConsoleToken::make();
    const ExecutionID execution;
    if (!self.processes) throw launcherServiceGone();
    auto launching = self.processes->launchConsole(std::move(*spec), claude, execution, token);
    Execution started = co_await std::move(launching);
    co_return Launch{std::move(started), token};
}

} // namespace corvane
