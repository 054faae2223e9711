#pragma once

#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneUI/FileViews/FileAlerts.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QObject>
#include <QPointer>

#include <QLineEdit>
class QWidget;

namespace corvane {

class WallClock;

// Shows the window's file alert as one window-modal question, plain text, and carries out the person's
// answer through the files controller. The alert is up exactly while the controller holds one; a dismissal
// clears the controller's alert only when it is still the one shown, so that a newer alert stays and shows.
class FileAlertsView : public QObject {
    Q_OBJECT

public:
    // Carries out a button of `buttons(alert)`, with the name field's text for New File and New Folder.
    using Answer = std::function<QCoro::Task<void>(FileAlerts::Alert alert, int button, QString name)>;
    struct Shown {
        // The alert's identity, as the controller gives it.
        QString id;
        FileAlerts::Alert alert;
        // The answer of this alert, holding what its operations need beyond the words; none: `Host::answer`.
        Answer answer;
    };
    struct Host {
        // The alert held now.
        std::function<std::optional<Shown>()> alert;
        std::function<void()> clearAlert;
        Answer answer;
        std::function<std::optional<QString>(const MachineID&)> machineName;
        std::function<std::optional<QString>()> root;
        std::function<std::optional<FileLocation>()> rootLocation;
    };

    // The wait between an answer and its operation.
    static constexpr std::chrono::milliseconds deferral{150};

    FileAlertsView(QWidget* window, Host host, WallClock& clock, QObject* parent = nullptr);
    ~FileAlertsView() override;

    // The alerts of a window's files controller, followed as it raises them and answered through its
    // operations.
    static FileAlertsView* forWorkspace(QWidget* window, WorkspaceFiles& files, WallClock& clock,
                                        FileAlerts::MachineName machineName, QObject* parent = nullptr);
    static Host hostOf(WorkspaceFiles& files, FileAlerts::MachineName machineName);

    // The controller's alert was written.
    void alertChanged();
    // What pressing a button does; the dialog's buttons call it.
    void press(int button);

    QDialog* dialog() const { return m_dialog; }
    std::optional<QString> shownID() const { return m_shownID; }
    QLineEdit* nameField() const { return m_field; }

private:
    void present(const Shown& shown);
    void close();
    QCoro::Task<void> later(Answer answer, FileAlerts::Alert alert, int button, QString name);

    QPointer<QWidget> m_window;
    Host m_host;
    WallClock* m_clock;
    std::optional<QString> m_shownID;
    std::optional<FileAlerts::Alert> m_shown;
    Answer m_shownAnswer;
    QPointer<QDialog> m_dialog;
    QPointer<QLineEdit> m_field;
    // The name typed into New File and New Folder, kept across redraws until Create or Cancel.
    QString m_newFileName;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
