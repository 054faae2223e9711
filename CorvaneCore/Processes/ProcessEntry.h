#pragma once

#include "CorvaneCore/Concurrency/ProcessExitWatch.h"
#include "CorvaneCore/Platform/OutputBuffer.h"
#include "CorvaneCore/Platform/PseudoTerminal.h"
#include "CorvaneCore/Platform/PseudoTerminalIO.h"
#include "CorvaneCore/Platform/TerminalSlot.h"
#include "CorvaneCore/Platform/TmuxNavigator.h"
#include "CorvaneCore/RemoteScripts/HostingRecords.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Foundation/MonotonicInstant.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Processes/Execution.h"

#include <QString>

#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>

namespace corvane {

// Where a hosted execution is held.
struct HostedKind {
    // The program's own tmux server on this computer.
    struct Own {};
    // A pane of the person's own tmux on this computer, shown through view sessions.
    struct Foreign {
        TmuxNavigator navigator;
        TmuxNavigator::Target target;
    };
    // The program's tmux on another computer.
    struct Remote {
        MachineID machine;
    };
    // A pane of the person's own tmux on another computer.
    struct RemoteForeign {
        MachineID machine;
        TmuxNavigator::Target target;
    };
    using Value = std::variant<Own, Foreign, Remote, RemoteForeign>;

    Value value;

    static HostedKind own() { return {Own{}}; }
    bool isOwn() const { return std::holds_alternative<Own>(value); }
    bool isRemote() const {
        return std::holds_alternative<Remote>(value) || std::holds_alternative<RemoteForeign>(value);
    }
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }
};

// A QObject owned by an entry goes through the event loop: its own callback may be what ends it.
struct DeleteLaterDeleter {
    void operator()(QObject* object) const {
        if (object) object->deleteLater();
    }
};

// The hosted half of an entry: the held session and the state of its viewer.
struct HostedRecord {
    HostedKind kind;
    // The session the viewer attaches to: the held session, or for views the current view session.
    QString session;
    // Armed once per hold; cleared when it fires or the end is recorded.
    std::unique_ptr<ProcessExitWatch, DeleteLaterDeleter> exitWatch;
    // Start ticks of the held process, read when the watch is armed: proof that a pid is still it.
    std::optional<quint64> processStartTicks;
    // The pane's own process where it is the holder that runs the program as its job (the execution's pid is the
    // program's); none where the pane runs the program itself, as sessions started before the holder do.
    std::optional<qint32> holder;
    // Viewers attached so far; a viewer's ending report carries its own number.
    int generation = 0;
    // Viewers that ended in a row, each soon after its attach, while the session ran.
    int failedAttaches = 0;
    std::optional<Date> lastAttachAt;
    // The last viewer was dropped because the view stopped reading.
    bool droppedForStall = false;
    // No viewer may be attached or replaced any more.
    bool releasing = false;
    // How the held process ended is being read: the exit watch and the sweep may both notice its end.
    bool readingEnd = false;
};

// Marks an entry as a view of a pane of the person's tmux on another computer, with what is known of the
// process it shows.
struct RemoteForeignView {
    // What a hosting tick reads of every view comes first.
    MachineID machine;
    qint32 pid = 0;
    // Attach the viewer again on the next answer that shows the process alive.
    bool reattachOnAnswer = false;
    // The process's start identity once an answer gave one: a later, different one means the pid was reused.
    std::optional<QString> start;
    // A process check runs for the view.
    bool checking = false;
    std::optional<MonotonicInstant> checkedAliveAt;
};

// The manager's record of one execution it knows, live or ended and not yet discarded.
struct ProcessEntry {
    // Present once the viewer of a view of another computer's pane runs. Made only by the manager, whose index
    // of views holds the one other reference; first, so that a tick's pass over the entries tells a view
    // from the entry's first bytes.
    std::shared_ptr<RemoteForeignView> foreign;
    Execution execution;
    std::shared_ptr<PseudoTerminalIO> io;
    std::shared_ptr<OutputBuffer> buffer;
    std::shared_ptr<TerminalSlot> slot;
    // Counts the stops' pauses of input, so that only the last one's end lifts it.
    quint64 inputPauses = 0;
    // The launch folder.
    std::optional<QString> supportDirectory;
    // The pending stop escalation; dropping the source cancels it.
    std::optional<CancellationSource> escalation;
    // Direct: the program's terminal. Hosted: the current viewer's, none while detached.
    std::shared_ptr<PseudoTerminal> terminal;
    std::optional<HostedRecord> hosted;
    std::optional<SessionKey> session;
    // A session on another computer held by its own ssh connection, whose terminal is `terminal`.
    std::optional<RemoteDirectSession> direct;
};

struct ExecutionIDHash {
    size_t operator()(const ExecutionID& id) const noexcept { return qHash(id); }
};

using ExecutionTable = std::unordered_map<ExecutionID, ProcessEntry, ExecutionIDHash>;

} // namespace corvane
