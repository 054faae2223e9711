#pragma once

#include "CorvaneCore/ProjectFiles/FolderChoice.h"
#include "CorvaneModel/Lists/ArtifactHit.h"
#include "CorvaneModel/Lists/SearchHit.h"
#include "CorvaneModel/Projects/ProjectRef.h"
#include "CorvaneUI/Machines/MachineBadge.h"
#include "CorvaneUI/SessionRows/SessionRowView.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

class ArtifactRowView;
class FolderRowView;
class SessionHitRow;
class SessionSwitcherModel;
class SwitcherField;

// The floating quick-switcher panel of a window: a query field, folders, pages and sessions in one list with
// one selection, a notice and a footer of key hints. Everything it shows is the switcher model's; every
// choice goes to the window through the functions it is handed. It owns only its field's keyboard and its key
// filter.
class SessionSwitcherView : public QWidget {
    Q_OBJECT

public:
    static constexpr int maximumWidth = 580;
    static constexpr int maximumListHeight = 340;
    static constexpr std::chrono::milliseconds keyboardCheckSpacing{20};
    static constexpr int keyboardChecks = 3;

    // What the panel asks of its window.
    struct Host {
        std::function<bool()> isVisible;
        // Clears the window's flag that shows the panel.
        std::function<void()> hide;
        std::function<void(bool resuming)> openSelection;
        // A session's hit, clicked.
        std::function<void(const SearchHit&, bool resuming)> choose;
        std::function<void(const ArtifactHit&, bool opening)> chooseArtifact;
        std::function<void(const FolderChoice&, bool making)> chooseFolder;
        std::function<QString(const ProjectRef&)> shownPath;
        std::function<QString(const FolderChoice&)> shownChoicePath;
        // The folder's full path, with its computer's name when on another one.
        std::function<QString(const ProjectRef&)> fullPath;
        std::function<std::optional<MachineBadge>(const std::optional<MachineID>&)> machineBadge;
        // A session row's inputs but for the selection and the project.
        std::function<SessionRowView::Inputs(const SearchHit&)> sessionRow;
        std::function<bool(const SessionSummary&)> isRunning;
        // A new session may start in that folder from here.
        std::function<bool(const ProjectRef&)> canStartIn;
        std::function<Date()> now;
    };

    // The words of an empty list, " " while a list or a typed path is still coming.
    static QString emptyText(bool isLoading, const std::optional<QString>& failure, bool inFolder,
                             const QString& query);
    // Which section titles show, given each section's rows.
    struct Titles {
        bool folders = false;
        bool artifacts = false;
        bool sessions = false;
        bool operator==(const Titles&) const = default;
    };
    static Titles titles(qsizetype folders, qsizetype artifacts, qsizetype sessions);
    enum class Section { folders, artifacts, sessions };
    // The selection index of a section's row.
    static int flatIndex(Section section, int row, qsizetype folders, qsizetype artifacts);

    struct Hint {
        QString keys;
        QString words;
        bool operator==(const Hint&) const = default;
    };
    struct FooterInputs {
        std::optional<FolderChoice::Kind> selectedChoice;
        bool artifactSelected = false;
        std::optional<bool> sessionRunning;
        bool hasCompletion = false;
        bool canStartHere = false;
        bool inFolder = false;
        bool queryEmpty = true;
    };
    // The hints left of the flexible space; "Close" always follows it.
    static QList<Hint> hints(const FooterInputs& inputs);
    static Hint closeHint();
    // How the keyboard's holder is named in the log.
    static QString describe(const QObject* responder);

    SessionSwitcherView(SessionSwitcherModel& switcher, Host host, QWidget* parent = nullptr);
    ~SessionSwitcherView() override;

    QLineEdit& field() const;
    // Focuses the field and checks, up to three times 20 ms apart, that it keeps the keyboard.
    void takeKeyboard();
    // For checks: the words of the empty list, the footer's hints and the rows' spoken labels.
    QString shownEmptyText() const;
    QList<Hint> shownHints() const;
    QStringList rowLabels() const;
    bool isFooterShown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool handleFieldKey(QKeyEvent& event);
    bool handleWindowKey(QKeyEvent& event);
    void rebuildQuery();
    void rebuildList();
    // A model change only marks the list: one rebuild per turn of the event loop, however many sections
    // changed (an answer changes up to four at once), before the frame that shows it.
    void scheduleList();
    void flushList();
    void refreshSelection();
    void rebuildNoticeAndFooter();
    void checkKeyboard(int attempt);
    FooterInputs footerInputs() const;

    QPointer<SessionSwitcherModel> m_switcher;
    Host m_host;
    SwitcherField* m_field = nullptr;
    QWidget* m_chip = nullptr;
    QWidget* m_spinner = nullptr;
    QLabel* m_empty = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_rows = nullptr;
    QList<QWidget*> m_rowWidgets;
    // Made once, hidden while unused.
    QWidget* m_folderTitle = nullptr;
    QWidget* m_artifactTitle = nullptr;
    QWidget* m_sessionTitle = nullptr;
    QList<FolderRowView*> m_folderRows;
    QList<ArtifactRowView*> m_artifactRows;
    QList<SessionHitRow*> m_sessionRows;
    bool m_listPending = false;
    QWidget* m_notice = nullptr;
    QLabel* m_noticeText = nullptr;
    QWidget* m_footer = nullptr;
    QList<Hint> m_hints;
    QVBoxLayout* m_card = nullptr;
    QPointer<QWidget> m_filteredWindow;
    bool m_filterInstalled = false;
};

} // namespace corvane
