#pragma once

// What the files of RemoteProjectFileSystem share: running one request and settling an act whose answer was lost.

#include "CorvaneCore/Machines/MirrorRecords.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectFileSystem.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Foundation/Log.h"

#include <chrono>

namespace corvane {

namespace remoteFiles {

inline QString unusableTools() { return QStringLiteral("its find, stat or realpath isn't one Corvane can use"); }

inline qint64 millisecondsOf(std::chrono::nanoseconds elapsed) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

// Hands a transfer's pace back to the mirror in a task of its own, which the caller's end does not reach.
void endTransfer(const std::shared_ptr<MachineMirroring>& mirror, const std::optional<TransferPace>& pace);
// The run's own time-out, or 20 s and `factor` times the bytes at the rate granted while a viewer is attached
// when that is longer.
std::chrono::milliseconds pacedTimeout(std::chrono::milliseconds timeout, const std::optional<TransferPace>& pace,
                                       double bytes, double factor);

} // namespace remoteFiles

template <typename A>
QCoro::Task<A> RemoteProjectFileSystem::answer(RemoteFileRequest<A> request, Link link) const {
    std::exception_ptr failure;
    std::optional<RemoteRunResult> result;
    try {
        auto running = link.remote->run(request.script, request.timeout, request.outputLimit);
        result = co_await m_lifetime(std::move(running));
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(mapped(failure));
    co_return request.answer(*result);
}

template <typename A>
QCoro::Task<A> RemoteProjectFileSystem::answerOrLook(RemoteFileRequest<A> act, RemoteFileRequest<std::optional<A>> look,
                                                     Link link) const {
    std::exception_ptr failure;
    std::optional<RemoteRunResult> result;
    try {
        auto running = link.remote->run(act.script, act.timeout, act.outputLimit);
        result = co_await m_lifetime(std::move(running));
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return act.answer(*result);
    if (const auto refusal = couldNotStart(failure)) throw *refusal;

    // The act may have run: only a look tells whether it landed.
    std::optional<A> landed;
    try {
        auto looking = answer(std::move(look), link);
        landed = co_await std::move(looking);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        // The act's own failure is the one to report.
    }
    if (!landed) std::rethrow_exception(mapped(failure));
    qCWarning(Log::files(), "files on %s: an act with no answer was found to have landed",
              qUtf8Printable(m_id.rawValue()));
    co_return std::move(*landed);
}

} // namespace corvane
