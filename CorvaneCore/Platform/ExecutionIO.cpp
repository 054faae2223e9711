/*
 * Supplies defaults for the optional operations: each reports that it cannot help or finishes
 * without doing anything, so an implementation overrides only what its program or host supports.
 */
#include "CorvaneCore/Platform/ExecutionIO.h"

namespace corvane {

ExecutionIO::~ExecutionIO() = default;

bool ExecutionIO::sendNow(const QByteArray&) {
    return false;
}

QCoro::Task<void> ExecutionIO::redraw() {
    co_return;
}

bool ExecutionIO::historyIsHosted() const {
    return false;
}

QCoro::Task<void> ExecutionIO::scrollHistory(int) {
    co_return;
}

QCoro::Task<void> ExecutionIO::leaveHistory() {
    co_return;
}

QCoro::Task<std::optional<bool>> ExecutionIO::programTracksMouse() {
    co_return std::nullopt;
}

QCoro::Task<bool> ExecutionIO::paste(QString) {
    co_return false;
}

} // namespace corvane
