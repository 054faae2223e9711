// Holding hosted executions and attaching their viewers.
#include "CorvaneCore/Processes/TmuxHeldSessions.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Processes/ActivityThrottle.h"
#include "CorvaneCore/Processes/TmuxHeldSessions_p.h"
#include "CorvaneModel/Foundation/Log.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace corvane {

// CAN (0x18) breaks off an escape sequence left half written, then ESC c resets the terminal
// fully. The literal is split because a hex escape takes every hex digit after it: written in one
// piece, the c would be read as part of the number.
const QByteArray TmuxHeldSessions::viewReset = QByteArrayLiteral("\x18\x1b"
                                                               "c");

// Queues work for the application's thread, from whichever thread calls. The owner is looked up
// when the work runs, not when it is posted, so work that outlives its owner is dropped; so is
// work posted with no application object.
void hosted::postTo(std::weak_ptr<TmuxHeldSessions::Anchor> anchor, std::function<void(TmuxHeldSessions&)> work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [anchor = std::move(anchor), work = std::move(work)] {
            // Both tests are needed: another holder can keep the anchor alive for a moment after
            // the destructor has cleared self.
            const auto alive = anchor.lock();
            if (alive && alive->self) work(*alive->self);
        },
        Qt::QueuedConnection);
}

// The table is held by reference and walked in the destructor, so it must outlive this object.
TmuxHeldSessions::TmuxHeldSessions(ExecutionTable& entries, std::shared_ptr<EventHub> hub, Settings settings)
    : m_entries(entries)
    , m_hub(std::move(hub))
    , m_settings(std::move(settings))
    , m_anchor(std::make_shared<Anchor>(Anchor{this})) {}

TmuxHeldSessions::~TmuxHeldSessions() {
    // Cleared first, so that work still queued finds no owner when its turn comes.
    m_anchor->self = nullptr;
    // A viewer keeps itself alive until its session ends, and its reading holds the buffer and the
    // hub: detach it now. The session itself runs on in tmux, for whoever holds it next. Killed rather
    // than hung up: a tmux client that is hung up leaves its session, which moves the focus off the pane,
    // and tmux before 3.5 crashes when that pane has died with focus reporting on.
    for (auto& [id, held] : m_entries) {
        if (!held.hosted || !held.terminal) continue;
        held.slot->release(held.terminal);
        held.terminal->drop();
        held.terminal.reset();
    }
}

void TmuxHeldSessions::post(std::function<void(TmuxHeldSessions&)> work) const {
    hosted::postTo(m_anchor, std::move(work));
}

// Null for an unknown id. The pointer does not survive the entry's erasure, which can happen
// during any co_await, so callers look the entry up again after a wait.
ProcessEntry* TmuxHeldSessions::entry(const ExecutionID& id) {
    const auto found = m_entries.find(id);
    return found == m_entries.end() ? nullptr : &found->second;
}

// An id beginning 3f2a9c1e with number 2 gives the prefix followed by "3f2a9c1e-2". attach()
// passes the next generation, so a replacement viewer does not reuse its predecessor's name.
QString TmuxHeldSessions::viewName(const ExecutionID& id, int number) {
    return TmuxNavigator::viewPrefix + id.description().left(8) + u'-' + QString::number(number);
}

// The holder comes first: with holder 4100 and execution pid 4123 this gives 4100, without a
// holder 4123, and with neither nothing.
std::optional<qint32> TmuxHeldSessions::panePid(const ProcessEntry& entry) {
    if (entry.hosted && entry.hosted->holder) return entry.hosted->holder;
    return entry.execution.pid ? std::optional<qint32>(entry.execution.pid->number()) : std::nullopt;
}

QCoro::Task<void> TmuxHeldSessions::hold(Execution execution, QString session,
                                       std::optional<QString> supportDirectory, TmuxServer server,
                                       std::optional<SessionKey> key, std::optional<Size> size,
                                       std::optional<qint32> holder) {
    // Built before session is moved into the call below.
    HistoryControl history = HistoryControl::own(server, session);
    auto holding = hold(std::move(execution), HostedKind::own(), std::move(session),
                        std::move(supportDirectory), std::move(history), std::move(key), size, holder);
    co_await std::move(holding);
}

// Stores the entry first, because attach() finds everything it needs by id. A failed attach leaves
// the entry in place without a terminal; a caller that needs a viewer has to check for one.
QCoro::Task<void> TmuxHeldSessions::hold(Execution execution, HostedKind kind, QString session,
                                       std::optional<QString> supportDirectory, HistoryControl history,
                                       std::optional<SessionKey> key, std::optional<Size> size,
                                       std::optional<qint32> holder) {
    const ExecutionID id = execution.id;
    const bool own = kind.isOwn();
    auto buffer = std::make_shared<OutputBuffer>(m_settings.highWaterMark, m_settings.lowWaterMark);
    // The viewer is the window's only client: its size becomes the window's.
    const Size start = size.value_or(Size{});
    // Starts empty and is filled by attach(), which also reads the size from here, so a
    // replacement viewer starts at the slot's current size.
    auto slot = std::make_shared<TerminalSlot>(nullptr, start.columns, start.rows);
    // The slot is held weakly: it holds the viewer, whose reading holds this buffer.
    buffer->setResumeReading(
        [weakSlot = std::weak_ptr<TerminalSlot>(slot), anchor = std::weak_ptr(m_anchor), id] {
            if (const auto slot = weakSlot.lock())
                if (const auto terminal = slot->terminal()) terminal->resumeReading();
            // Resuming is not enough where readerPaused() has dropped the viewer; viewCaughtUp()
            // then attaches a new one.
            hosted::postTo(anchor, [id](TmuxHeldSessions& self) { auto caughtUp = self.viewCaughtUp(id); });
        });
    buffer->setPausing([anchor = std::weak_ptr(m_anchor), id](int pause) {
        hosted::postTo(anchor,
                       [id, pause](TmuxHeldSessions& self) { auto paused = self.readerPaused(id, pause); });
    });
    auto io = std::make_shared<PseudoTerminalIO>(slot, buffer, std::move(history));

    // An entry already under this id is replaced whole: none of its viewer, watch or attach counts
    // carries over.
    m_entries.erase(id);
    ProcessEntry& stored = m_entries[id];
    stored.execution = std::move(execution);
    stored.io = std::move(io);
    stored.buffer = std::move(buffer);
    stored.slot = std::move(slot);
    stored.supportDirectory = std::move(supportDirectory);
    stored.hosted = HostedRecord{.kind = std::move(kind), .session = std::move(session), .holder = holder};
    // Not the same as hosted->session, which is the tmux session's name; this is the caller's
    // optional key.
    stored.session = std::move(key);

    auto attaching = attach(id);
    co_await m_lifetime(std::move(attaching));
    // Armed whether or not the attach worked. Only the id is used from here, as the stored
    // reference may dangle after the wait.
    armExitWatch(id);
    if (own) {
        startHostedSweep();
        watchServer();
    }
}

// Chooses the viewer's command by the session's kind, makes the viewer on a worker and ties it to
// the entry. Both waits let other work change the table, so the entry is looked up and checked
// again after each. False means this call added no viewer, which includes finding one already
// there.
QCoro::Task<bool> TmuxHeldSessions::attach(ExecutionID id) {
    const ProcessEntry* before = entry(id);
    if (!before || !before->hosted) co_return false;
    // A viewer on another computer's session takes its connection's environment instead.
    QMap<QString, QString> variables;
    if (!before->hosted->kind.isRemote()) {
        auto gettingEnvironment = m_settings.viewerEnvironment();
        variables = co_await m_lifetime(std::move(gettingEnvironment));
    }

    ProcessEntry* found = entry(id);
    if (!found || !found->hosted || found->terminal || found->hosted->releasing) co_return false;
    const HostedRecord& record = *found->hosted;
    // Raised only when a viewer is installed, so it shows one that came and went during the wait:
    // with 2 here, another attach makes it 3, and even if that viewer has ended and the terminal
    // is null again, 3 differs from 2.
    const int generationBefore = record.generation;

    QString executable;
    QStringList arguments;
    QString session = record.session;
    std::optional<QStringList> remoteEnvironment;
    std::optional<MachineID> remoteMachine;
    if (const auto* remote = record.kind.as<HostedKind::Remote>()) {
        const auto viewer =
            m_settings.remoteViewer ? m_settings.remoteViewer(remote->machine, session) : std::nullopt;
        if (!viewer) co_return false;
        executable = viewer->executable;
        arguments = viewer->arguments;
        remoteEnvironment = viewer->environment;
        remoteMachine = remote->machine;
    } else if (record.kind.isOwn()) {
        if (!m_settings.tmux) co_return false;
        executable = m_settings.tmux->executable();
        arguments = m_settings.tmux->viewerArguments(session, record.holder.has_value());
    } else if (const auto* foreign = record.kind.as<HostedKind::Foreign>()) {
        // A foreign pane is shown through a view session of its own, named for the coming
        // generation; own and remote sessions keep the name they were held under.
        session = viewName(id, record.generation + 1);
        executable = foreign->navigator.tmuxExecutable();
        arguments = foreign->navigator.viewerArguments(foreign->target, session);
    } else if (const auto* remoteForeign = record.kind.as<HostedKind::RemoteForeign>()) {
        session = viewName(id, record.generation + 1);
        const auto viewer = m_settings.remoteForeignViewer
                                ? m_settings.remoteForeignViewer(remoteForeign->machine, remoteForeign->target, session)
                                : std::nullopt;
        if (!viewer) co_return false;
        executable = viewer->executable;
        arguments = viewer->arguments;
        remoteEnvironment = viewer->environment;
        remoteMachine = remoteForeign->machine;
    } else {
        co_return false;
    }

    QStringList environment;
    if (remoteEnvironment) {
        environment = *remoteEnvironment;
    } else {
        // Replaces a value of the same name that came with the viewer environment. A remote
        // viewer's environment is passed on as given, without this variable.
        variables.insert(QStringLiteral("CORVANE_EXECUTION_ID"), id.description());
        for (auto variable = variables.cbegin(); variable != variables.cend(); ++variable)
            environment.append(variable.key() + u'=' + variable.value());
    }

    const auto size = found->slot->size();
    // Making the viewer waits for its exec and starts its thread: at start, with dozens of sessions to
    // adopt, that is too long for the main thread. (The size is unpacked inside: clang 14 cannot capture
    // structured bindings.)
    auto creating = runOnWorker([=, directory = m_settings.supportDirectory] {
        const auto [columns, rows, cell] = size;
        return PseudoTerminal::create(executable, arguments, environment, directory, columns, rows, cell);
    });
    std::shared_ptr<PseudoTerminal> terminal;
    try {
        terminal = co_await m_lifetime(std::move(creating));
    } catch (const PseudoTerminal::Failure& failure) {
        // The entry has not been touched yet, so a later attempt starts from the same generation.
        qCCritical(Log::process, "could not attach to %s: %s", qUtf8Printable(session),
                   qUtf8Printable(failure.message()));
        co_return false;
    }

    // The entry may have gone, been released or had another viewer while this one was made.
    found = entry(id);
    if (!found || !found->hosted || found->terminal || found->hosted->releasing ||
        found->hosted->generation != generationBefore) {
        terminal->close();
        // Started closed, it only waits for the viewer's exit.
        terminal->start([](const QByteArray&) { return false; }, [] {}, [](PseudoTerminal::Ending) {});
        co_return false;
    }
    HostedRecord& hostedRecord = *found->hosted;
    // No wait follows the last lookup, so the entry cannot change under these lines. The new
    // number goes with the viewer's ending: if viewer 3 is heard to end after 4 was attached,
    // viewerEnded() leaves 4 alone.
    hostedRecord.generation += 1;
    const int generation = hostedRecord.generation;
    // viewerEnded() measures from here: an end 12 seconds later starts the count of quick ends
    // again at 1, one 3 seconds later adds to it.
    hostedRecord.lastAttachAt = m_settings.clock->now();
    hostedRecord.session = session;
    found->terminal = terminal;

    auto throttle = std::make_shared<ActivityThrottle>(m_settings.clock);
    const bool agent = found->execution.role == ExecutionRole::agent;
    // On the terminal's thread, or on this one while output comes in small pieces.
    const auto output = [hub = m_hub, throttle, buffer = found->buffer, agent, id](QByteArray chunk,
                                                                                   bool here) {
        // The throttle is asked last, so it is not consulted for other roles or while nobody
        // subscribes.
        if (agent && hub->activitySubscribers() > 0)
            if (const auto moment = throttle->moment()) hub->post({ProcessEvent::Activity{id, *moment}});
        return here ? buffer->appendHere(std::move(chunk)) : buffer->append(std::move(chunk));
    };
    // Shared with viewerEnded(), which looks at it up to 20 times, 25 ms apart, before closing the
    // terminal, so the last output can still arrive.
    const auto outputEnded = std::make_shared<std::atomic<bool>>(false);
    terminal->start([output](QByteArray chunk) { return output(std::move(chunk), false); },
                    [outputEnded] { outputEnded->store(true); },
                    [anchor = std::weak_ptr(m_anchor), id, generation, outputEnded,
                     weakTerminal = std::weak_ptr<PseudoTerminal>(terminal)](PseudoTerminal::Ending) {
                        // Weak in the callback, since a terminal owning a strong reference to
                        // itself would never be freed; strong in the posted work, so it lasts
                        // until viewerEnded() has closed it.
                        const auto ended = weakTerminal.lock();
                        hosted::postTo(anchor, [id, generation, ended, outputEnded](TmuxHeldSessions& self) {
                            auto ending = self.viewerEnded(id, generation, ended, outputEnded);
                        });
                    });
    terminal->readNear(QCoreApplication::instance(),
                       [output](QByteArray chunk) { return output(std::move(chunk), true); });
    // Through the slot the entry's io and the buffer's resume reach the viewer, so it is filled
    // once reading is set up.
    found->slot->fill(terminal);
    // viewerEnded() calls the same hook when the viewer goes, so the machine's viewers are
    // reported at both ends.
    if (remoteMachine && m_settings.remoteViewersChanged) m_settings.remoteViewersChanged(*remoteMachine);
    co_return true;
}

} // namespace corvane
