#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QFrame;
class QStackedWidget;

namespace corvane {

class OpenFileModel;
class FileResultItems;
class WorkspaceFiles;
class MachineID;

// The Open File finder: a card floating over the window in which the person types part of a file's name,
// sees the best matches of the project's files, moves through them with the arrows and opens one with Return
// or a click. It owns no data: query, results, selection and listing are the finder model's.
class OpenFileView : public QWidget {
    Q_OBJECT

public:
    // What the card asks of the window's files controller.
    struct Host {
        std::function<bool()> isVisible;
        // Hides the finder.
        std::function<void()> hide;
        // Opens a result by its path below the root; hides and stops the finder.
        std::function<void(const QString& path)> openResult;
    };

    static constexpr int maximumWidth = 580;
    static constexpr int maximumListHeight = 340;

    OpenFileView(OpenFileModel& finder, Host host, QWidget* parent = nullptr);
    ~OpenFileView() override;

    // A computer's name by its badge; none when it has none.
    using MachineName = std::function<std::optional<QString>(const MachineID&)>;
    // The card of a window's files controller: its finder, named for the root's computer, taking the
    // keyboard again at every request of the controller.
    static OpenFileView* forWorkspace(WorkspaceFiles& files, MachineName machineName,
                                      QWidget* parent = nullptr);
    static Host hostOf(WorkspaceFiles& files);

    // The name of the root's computer; none for this one.
    void setMachineName(const std::optional<QString>& name);
    // Moves the keyboard into the query field, trying again a little later when something else took it.
    void takeKeyboard();

    static QString prompt(const std::optional<QString>& machineName);
    static QString listing(const std::optional<QString>& machineName);
    // What the card says without results.
    static QString emptyText(bool isLoading, const QString& query, const std::optional<QString>& machineName);

    QLineEdit& field() const { return *m_field; }
    QListView& list() const { return *m_list; }
    // The words shown in place of results, when they are shown.
    std::optional<QString> shownText() const;
    std::optional<QString> shownNotice() const;
    bool isSpinning() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void followSelection();
    void tryKeyboard(int attempt);

    QPointer<OpenFileModel> m_finder;
    Host m_host;
    std::optional<QString> m_machineName;
    QLineEdit* m_field;
    QWidget* m_spinner;
    QStackedWidget* m_body;
    QLabel* m_empty;
    QListView* m_list;
    FileResultItems* m_items;
    QFrame* m_noticeDivider;
    QLabel* m_notice;
};

} // namespace corvane
