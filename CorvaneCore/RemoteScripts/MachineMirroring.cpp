#include "CorvaneCore/RemoteScripts/MachineMirroring.h"

namespace corvane {

MachineMirroring::~MachineMirroring() = default;

Channel<HostingTick> MachineMirroring::hostingTicks() {
    // No sender is kept, so the channel is finished before its reader asks.
    Channel<HostingTick> channel;
    channel.sender();
    return channel;
}

QCoro::Task<std::optional<qint64>> MachineMirroring::bytesOnDisk() {
    co_return std::nullopt;
}

std::shared_ptr<GitMachineWatching> MachineMirroring::gitWatcher() const {
    return nullptr;
}

QCoro::Task<std::optional<TransferPace>> MachineMirroring::beginTransfer(qint64) {
    co_return std::nullopt;
}

QCoro::Task<void> MachineMirroring::endTransfer(std::shared_ptr<OutputPace>) {
    co_return;
}

} // namespace corvane
