#pragma once

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Processes/EventHub.h"
#include "CorvaneCore/Processes/TmuxHeldSessions.h"

#include "../Platform/TmuxTestSupport.h"
#include "support/Coroutines.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <memory>

namespace corvane {

// Reaches the viewer callbacks that real terminals cannot be timed to report.
struct HostedSessionsProbe {
    static QCoro::Task<void> viewerEnded(TmuxHeldSessions& hosted, ExecutionID id, int generation,
                                         std::shared_ptr<PseudoTerminal> terminal) {
        return hosted.viewerEnded(id, generation, std::move(terminal));
    }
};

namespace test {

// Everything a buffer hands out, gathered as it comes.
struct Gathered {
    QByteArray bytes;
    bool ended = false;
};

inline QCoro::Task<void> gather(std::shared_ptr<OutputBuffer> buffer, std::shared_ptr<Gathered> into) {
    while (const auto chunk = co_await buffer->next())
        into->bytes += *chunk;
    into->ended = true;
}

// Sessions of a private tmux server held by a TmuxHeldSessions on a virtual clock.
class HostedFixture : public ::testing::Test {
protected:
    HostedFixture() { make({}); }

    ~HostedFixture() override {
        hosted.reset();
        // The holder detached the viewers as it went.
        for (auto& [id, held] : entries)
            if (held.buffer) held.buffer->abandon();
        runUntil([] { return false; }, std::chrono::milliseconds(50));
    }

    TmuxHeldSessions::Settings settings() {
        return {.clock = clock,
                .tmux = server,
                .supportDirectory = folder.path(),
                .viewerEnvironment = [home = folder.path()]() -> QCoro::Task<QMap<QString, QString>> {
                    co_return QMap<QString, QString>{
                        {"PATH", "/usr/bin:/bin"}, {"HOME", home}, {"TERM", "xterm-256color"}};
                },
                .stallLimit = std::chrono::seconds(1)};
    }

    void make(TmuxHeldSessions::Settings given) {
        hosted.reset();
        if (!given.clock) given = settings();
        hosted = std::make_unique<TmuxHeldSessions>(entries, hub, std::move(given));
    }

    // Whether the session's pane shows tmux's copy mode.
    bool inCopyMode(const Execution& held) {
        const auto result = runTask(server.run(
            {"display-message", "-p", "-t", "=" + TmuxServer::sessionName(held.id) + ":", "#{pane_in_mode}"}, false));
        return result.outputText().trimmed() == u"1";
    }

    // A new session of the server running `script` under sh; its execution, not held yet.
    Execution start(const QString& script, ExecutionRole role = ExecutionRole::agent) {
        Execution execution;
        execution.role = role;
        const QString name = TmuxServer::sessionName(execution.id);
        runTask(server.createSession(name, folder.path(), {"/bin/sh", "-c", script}, {}, 80, 24));
        const auto pane = runTask(server.pane(name, std::nullopt));
        EXPECT_TRUE(pane.has_value());
        if (pane) execution.pid = ProcessRef::local(pane->pid);
        execution.host = ExecutionHost::tmux(server.socket(), name);
        return execution;
    }

    void hold(const Execution& execution, std::optional<QString> launchFolder = std::nullopt) {
        runTask(hosted->hold(execution, TmuxServer::sessionName(execution.id), std::move(launchFolder),
                             server, std::nullopt));
    }

    ProcessEntry& entry(const Execution& execution) { return entries.at(execution.id); }
    HostedRecord& record(const Execution& execution) { return *entry(execution).hosted; }

    std::shared_ptr<Gathered> gatherOutput(const Execution& execution) {
        auto gathered = std::make_shared<Gathered>();
        auto task = gather(entry(execution).buffer, gathered);
        return gathered;
    }

    // Advances the virtual clock by `step` and lets the event loop run what came due.
    void advance(std::chrono::milliseconds step) {
        clock->advance(step);
        runUntil([] { return false; }, std::chrono::milliseconds(20));
    }

    TmuxFolder folder;
    TmuxServer server = localServer(folder);
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(Date(1000));
    std::shared_ptr<EventHub> hub = std::make_shared<EventHub>();
    ExecutionTable entries;
    std::unique_ptr<TmuxHeldSessions> hosted;
};

} // namespace test
} // namespace corvane
