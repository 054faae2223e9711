#pragma once

#include "CorvaneCore/Machines/MachineCheck.h"
#include "CorvaneCore/Machines/SignInCommand.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Identity/MachineID.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QProperty>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace corvane {

class MachineService;
class MachinesModel;

// What the person goes through to add a computer: the destination, name and icon they type or pick, the
// check of the destination line by line, the line ssh printed when it wants them to sign in, and the add.
// Nothing is saved before `add()`. Main thread; observable fields notify only when their value changes.
class AddMachineModel : public QObject {
    Q_OBJECT

public:
    struct Phase {
        enum class Kind { finished, editing, checking, adding };
        Kind kind = Kind::editing;
        // Only for `finished`: whether the service allows adding this destination.
        bool canAdd = false;

        static Phase finished(bool canAdd) { return {Kind::finished, canAdd}; }
        static Phase editing() { return {Kind::editing, false}; }
        static Phase checking() { return {Kind::checking, false}; }
        static Phase adding() { return {Kind::adding, false}; }
        bool operator==(const Phase& other) const {
            return kind == other.kind && (kind != Kind::finished || canAdd == other.canAdd);
        }
    };
    enum class Action { test, add };
    using Lines = std::map<MachineCheck::Item, MachineCheck>;

    AddMachineModel(MachineService& service, QSet<QString> usedIcons, std::function<void(const MachineID&)> onAdded,
                    std::function<std::optional<QString>(const MachineID&)> addedName, QObject* parent = nullptr);
    // Over the application's machines model, held weakly: once it is gone, adds tell nobody and no added
    // name is known.
    explicit AddMachineModel(MachinesModel& machines, QObject* parent = nullptr);
    ~AddMachineModel() override;

    QString destination() const { return m_destination; }
    // A different text runs the change steps; the same text does nothing.
    void setDestination(const QString& destination);
    QString name() const { return m_name; }
    QString icon() const { return m_icon; }
    QStringList hosts() const { return m_hosts; }
    Lines lines() const { return m_lines; }
    std::optional<QString> signInLine() const { return m_signInLine; }
    std::optional<QString> home() const { return m_home; }
    Phase phase() const { return m_phase; }
    std::optional<QString> addError() const { return m_addError; }

    QBindable<QString> bindableDestination() { return &m_destination; }
    QBindable<QString> bindableName() { return &m_name; }
    QBindable<QString> bindableIcon() { return &m_icon; }
    QBindable<QStringList> bindableHosts() { return &m_hosts; }
    QBindable<Lines> bindableLines() { return &m_lines; }
    QBindable<std::optional<QString>> bindableSignInLine() { return &m_signInLine; }
    QBindable<std::optional<QString>> bindableHome() { return &m_home; }
    QBindable<Phase> bindablePhase() { return &m_phase; }
    QBindable<std::optional<QString>> bindableAddError() { return &m_addError; }

    QCoro::Task<> loadHosts();
    // From then on the model never writes the name (or the icon) itself.
    void editName(const QString& text);
    void chooseIcon(const QString& symbol);
    std::optional<QString> machineName(const MachineID& machine) const;

    QString displayName() const;
    Action action() const;
    bool canTest() const;
    bool canAdd() const;
    // One line per item of the checklist, in its order; `pending` for an item not reported.
    QList<MachineCheck> orderedLines() const;

    // Starts a check of the trimmed destination, abandoning a running one.
    void test();
    // One event of the running check.
    void receive(const MachineCheckEvent& event);
    SignInCommand signInCommand() const;
    // True when the computer was added.
    QCoro::Task<bool> add();
    // Abandons the running check; nothing else changes.
    void cancel();

    // The default name of a destination: its host, without a user, brackets or a port.
    static QString alias(const QString& destination);
    // Without leading and trailing spaces and tabs; line breaks are kept.
    static QString trimmed(const QString& text);

Q_SIGNALS:
    void destinationChanged();
    void nameChanged();
    void iconChanged();
    void hostsChanged();
    void linesChanged();
    void signInLineChanged();
    void homeChanged();
    void phaseChanged();
    void addErrorChanged();

private:
    void afterDestinationChange();
    void stopChecking();
    QCoro::Task<> read(std::weak_ptr<Channel<MachineCheckEvent>> channel, CancellationToken cancelled);

    MachineService& m_service;
    QSet<QString> m_usedIcons;
    std::function<void(const MachineID&)> m_onAdded;
    std::function<std::optional<QString>(const MachineID&)> m_addedName;
    bool m_nameEdited = false;
    bool m_iconChosen = false;
    bool m_isMac = false;
    std::unique_ptr<CancellationSource> m_checking;
    // The running check's events; dropping it ends the service's check.
    std::shared_ptr<Channel<MachineCheckEvent>> m_channel;
    LifetimeGuard m_lifetime;

    Q_OBJECT_BINDABLE_PROPERTY(AddMachineModel, QString, m_destination, &AddMachineModel::destinationChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AddMachineModel, QString, m_name, &AddMachineModel::nameChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AddMachineModel, QString, m_icon, &AddMachineModel::iconChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AddMachineModel, QStringList, m_hosts, &AddMachineModel::hostsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AddMachineModel, Lines, m_lines, &AddMachineModel::linesChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AddMachineModel, std::optional<QString>, m_signInLine,
                               &AddMachineModel::signInLineChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AddMachineModel, std::optional<QString>, m_home, &AddMachineModel::homeChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AddMachineModel, Phase, m_phase, &AddMachineModel::phaseChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AddMachineModel, std::optional<QString>, m_addError,
                               &AddMachineModel::addErrorChanged)
};

} // namespace corvane
