#pragma once

// How a remote call ended, followed while the test goes on: for limits that must hold whatever the link does.

#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Machines/RemoteScript.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace corvane::test {

// Whether the call has ended, how long it took, and its error when it failed.
struct Ending {
    bool ended = false;
    std::chrono::steady_clock::duration took{};
    std::optional<RemoteError> error;
};

// Runs `call` on, filling its ending when it ends.
inline std::shared_ptr<Ending> follow(QCoro::Task<RemoteRunResult> call) {
    auto ending = std::make_shared<Ending>();
    [](QCoro::Task<RemoteRunResult> running, std::shared_ptr<Ending> ending) -> QCoro::Task<void> {
        const auto began = std::chrono::steady_clock::now();
        try {
            co_await std::move(running);
        } catch (const RemoteError& error) {
            ending->error = error;
        } catch (...) {
        }
        ending->took = std::chrono::steady_clock::now() - began;
        ending->ended = true;
    }(std::move(call), ending);
    return ending;
}

} // namespace corvane::test
