#pragma once

#include "CorvaneCore/Machines/MachineStatus.h"
#include "CorvaneCore/Machines/RemoteTool.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneUI/Machines/SignInSheet.h"
// The sign-in model reads its terminal view through a QPointer, which needs the whole type.
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class CommandRunning;
class MachinesModel;

// One added computer's detail without its widgets: the name and destination fields as typed, committed as
// one change each; the icon and automatic connection sent at once; the connection's actions by state; the
// sign-in in progress; and the problem of the last change that failed. Everything else it shows comes from
// the computer's published status. Made anew for each computer shown. Main thread.
class MachineDetailModel : public QObject {
    Q_OBJECT

public:
    // `forgetHostKey` asks first: the view confirms and then calls `forgetHostKey()`.
    enum class Action { connect, disconnect, signIn, forgetHostKey };
    struct Connection {
        QList<Action> actions;
        bool spins = false;
        bool operator==(const Connection&) const = default;
    };

    static constexpr auto destinationNote = "What ssh is given. Checked again at the next connect.";
    static constexpr auto argumentsNote =
        "Extra arguments are set in Settings \u203A Agents, and apply on every computer.";

    // The fields start from the computer's saved name and destination. `remove` asks before removing.
    // `local` runs ssh-keygen to forget a changed host key; none: a runner of this computer's own.
    MachineDetailModel(MachinesModel& machines, MachineID machine, std::function<void()> remove,
                       QObject* parent = nullptr, std::shared_ptr<CommandRunning> local = nullptr);
    ~MachineDetailModel() override;

    const MachineID& machine() const { return m_machine; }
    MachinesModel& machines() const { return m_machines; }
    // The last published status; kept when the computer leaves the list so the view has something to draw.
    const MachineStatus& status() const { return m_status; }

    const QString& name() const { return m_name; }
    void setName(const QString& text);
    const QString& destination() const { return m_destination; }
    void setDestination(const QString& text);
    // Return in the name field: a blank name reverts to the saved one and sends nothing.
    void commitName();
    void commitDestination();
    void setAutoConnect(bool on);
    void chooseIcon(const QString& icon);

    const std::optional<QString>& problem() const { return m_problem; }

    static Connection connection(const MachineState& state);
    Connection connection() const { return connection(m_status.state); }
    void perform(Action action);

    // What ssh said of the key the computer showed, while that keeps it from connecting.
    std::optional<HostKeyChange> changedHostKey() const;
    // Forgets the old host key, at the person's word, and connects: ssh then asks about the new one. A
    // failure is the problem line.
    void forgetHostKey();
    bool isForgettingHostKey() const { return m_forgetting; }

    const std::optional<SignInItem>& signingIn() const { return m_signingIn; }
    // The sign-in sheet said it was done, signed in or not: the computer is connected again.
    void signInDone();
    // The sheet went some other way: nothing is asked.
    void signInClosed();

    // The other computers' names under each icon they use, in list order.
    QHash<QString, QStringList> othersIcons() const;
    QString stateLine() const;
    QString mirrorSentence() const;
    bool hasChecklist() const { return !m_status.checklist.isEmpty(); }
    void remove() const;

    // Spaces and tabs off both ends; line breaks stay.
    static QString trimmedOfBlanks(const QString& text);

Q_SIGNALS:
    // The status, the problem or the sign-in changed.
    void changed();
    // The field's text was set back.
    void nameReverted();

private:
    void follow();
    void change(MachineChange change);
    QCoro::Task<> send(MachineChange change);
    QCoro::Task<> connectThrough();
    QCoro::Task<> forgetThenConnect(HostKeyChange change);

    MachinesModel& m_machines;
    MachineID m_machine;
    std::function<void()> m_remove;
    MachineStatus m_status;
    QString m_name;
    QString m_destination;
    std::optional<QString> m_problem;
    std::optional<SignInItem> m_signingIn;
    std::shared_ptr<CommandRunning> m_local;
    bool m_forgetting = false;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
