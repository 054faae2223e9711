#pragma once

#include "CorvaneCore/Machines/RemoteFolderAnswer.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Identity/MachineID.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QProperty>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class MachineService;
class WallClock;

// The chooser of a folder on another computer: the typed path is checked there after a pause in typing (or
// at once on Return), the answer is kept only while the field still holds the text it was asked for, and
// a missing folder can be made when the chooser was made with folder making. Main thread; observable
// fields notify only when their value really changes.
class RemoteFolderModel : public QObject {
    Q_OBJECT

public:
    // Asks the computer about a path; never fails.
    using LookUp = std::function<QCoro::Task<RemoteFolderAnswer>(QString path, MachineID machine)>;
    // Makes a folder (and every folder missing above it); throws on failure.
    using Make = std::function<QCoro::Task<>(QString path, MachineID machine)>;

    struct Answer {
        enum class Kind { none, checking, answered };
        Kind kind = Kind::none;
        // Only for `answered`.
        RemoteFolderAnswer answered;

        static Answer of(RemoteFolderAnswer answer) { return {Kind::answered, std::move(answer)}; }
        bool operator==(const Answer& other) const {
            return kind == other.kind && (kind != Kind::answered || answered == other.answered);
        }
    };

    static constexpr std::chrono::milliseconds pause{500};

    // Checks nothing: `path` is stored as it is. Without `make` there is no Make Folder.
    RemoteFolderModel(MachineID machine, QString machineName, QString path, std::optional<QString> home,
                      Make make, LookUp lookUp, WallClock* clock = nullptr, QObject* parent = nullptr);
    // Asks the machine service; with `makesFolders`, Make Folder fails as not connected while the computer has
    // no file system.
    static std::unique_ptr<RemoteFolderModel> withService(MachineID machine, QString machineName, QString path,
                                                          MachineService& service, bool makesFolders,
                                                          std::optional<QString> home, WallClock* clock = nullptr,
                                                          QObject* parent = nullptr);
    ~RemoteFolderModel() override;

    const MachineID& machine() const { return m_machine; }
    const QString& machineName() const { return m_machineName; }
    const std::optional<QString>& home() const { return m_home; }
    QString path() const { return m_path; }
    // A different text schedules a check; the same text does nothing.
    void setPath(const QString& path);
    Answer answer() const { return m_answer; }
    std::optional<QString> makingPath() const { return m_makingPath; }
    std::optional<QString> makeFailure() const { return m_makeFailure; }

    QBindable<Answer> bindableAnswer() { return &m_answer; }
    QBindable<std::optional<QString>> bindableMakingPath() { return &m_makingPath; }
    QBindable<std::optional<QString>> bindableMakeFailure() { return &m_makeFailure; }

    // The folder as the computer resolved it, once it answered that it exists.
    std::optional<QString> chosen() const;
    bool makesFolders() const { return static_cast<bool>(m_make); }
    bool isMaking() const;
    // The absolute path Make Folder would make.
    std::optional<QString> folderToMake() const;
    // The sentence under the field.
    std::optional<QString> message() const;

    // Checks the current text at once.
    void submit();
    // Makes `folderToMake()` there, then checks again.
    void makeFolder();

    // The absolute path of a typed path; "~" forms and relative paths need the home. The root, "." and ".."
    // pieces, NUL and replacement characters give none: such paths are refused, never resolved.
    static std::optional<QString> absolute(const QString& typed, const std::optional<QString>& home);
    // Why Make Folder cannot make a typed path that `absolute` refused.
    static QString unmakeable(const QString& typed, const QString& machineName);
    // The sentence of a failed Make Folder of `target`.
    static QString whyNotMade(const std::exception_ptr& error, const QString& target, const QString& machineName);

Q_SIGNALS:
    void pathChanged();
    void answerChanged();
    void makingPathChanged();
    void makeFailureChanged();

private:
    QString trimmedPath() const { return m_path.trimmed(); }
    void scheduleCheck();
    QCoro::Task<> checkAfterPause(CancellationToken cancelled);
    QCoro::Task<> checkNow(CancellationToken cancelled);
    QCoro::Task<> ask(CancellationToken cancelled);
    QCoro::Task<> make(QString target, QString typed);

    MachineID m_machine;
    QString m_machineName;
    QString m_path;
    std::optional<QString> m_home;
    Make m_make;
    LookUp m_lookUp;
    WallClock* m_clock;
    std::unique_ptr<CancellationSource> m_check;
    // The trimmed text of the check in flight.
    std::optional<QString> m_asked;
    LifetimeGuard m_lifetime;

    Q_OBJECT_BINDABLE_PROPERTY(RemoteFolderModel, Answer, m_answer, &RemoteFolderModel::answerChanged)
    Q_OBJECT_BINDABLE_PROPERTY(RemoteFolderModel, std::optional<QString>, m_makingPath,
                               &RemoteFolderModel::makingPathChanged)
    Q_OBJECT_BINDABLE_PROPERTY(RemoteFolderModel, std::optional<QString>, m_makeFailure,
                               &RemoteFolderModel::makeFailureChanged)
};

} // namespace corvane
