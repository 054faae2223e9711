#pragma once

#include "CorvaneCore/Git/GitWriteOutcomes.h"
#include "CorvaneModel/Files/FileLocation.h"
#include "CorvaneModel/Files/LineDiff.h"
#include "CorvaneModel/Projects/GitDiffTarget.h"
#include "CorvaneUI/FileViews/EditorPalette.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace corvane {

class DiffHunkList;
class DiffTab;
class ElidedText;
class Spinner;

// What a diff tab shows: a two-row header with the file's place, the Stage or Unstage button and Open
// File; banner lines for a failed write and for a reading gone stale; the diff's hunks or a message in
// their place. It follows the tab's observed fields and decides nothing itself. A click anywhere asks for
// the keyboard. Main thread only.
class DiffTabContent final : public QWidget {
    Q_OBJECT

public:
    struct Parts {
        // The other computer that holds the worktree; none for this computer.
        std::optional<QString> machineName;
        qreal fontSize = 12;
        // Opens the file itself in an editor tab.
        std::function<void()> openFile;
        // Asks the editor area to take the keyboard.
        std::function<void()> takeKeyboard;
    };

    // What the content place shows, for the tests.
    enum class Shown { progress, message, hunks };

    DiffTabContent(std::shared_ptr<DiffTab> diff, EditorPalette palette, Parts parts,
                   QWidget* parent = nullptr);
    ~DiffTabContent() override;

    void setEditorPalette(const EditorPalette& palette);
    void setFontSize(qreal size);

    // -- wording --
    // The tab's hover text: the path (after the computer's name) and the side's text.
    static QString help(GitDiffSide side, const FileLocation& location,
                        const std::optional<QString>& machineName);
    // The header's title: the path in the worktree, "on" the computer.
    static QString place(const GitDiffTarget& target, const std::optional<QString>& machineName);
    // "1 line removed · 3 added"; none for anything but a diff with changed lines.
    static std::optional<QString> summary(const std::optional<GitDiffOutcome>& outcome);
    static QString title(const LineDiff::Hunk& hunk);
    static QString spoken(const LineDiff::Line& line);
    static QString sideText(GitDiffSide side);
    // The detail when a side has nothing to show.
    static QString nothingText(GitDiffSide side);
    // Whether Stage or Unstage may act now.
    static bool canWrite(const std::optional<GitDiffOutcome>& outcome, bool conflicted, bool writing);

    // -- what is shown --
    Shown shown() const { return m_shown; }
    QString titleText() const;
    QString sideShown() const;
    // Empty when there is none.
    QString summaryShown() const;
    QPushButton* writeButton() const { return m_write; }
    QPushButton* openButton() const { return m_open; }
    bool showsSpinner() const;
    // The banner lines' texts; empty when hidden.
    QString failureShown() const;
    QString staleShown() const;
    QString messageTitle() const;
    QString messageDetail() const;
    QPushButton* messageButton() const { return m_messageOpen; }
    DiffHunkList* hunkList() const { return m_list; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    QWidget* banner(QLabel** icon, QLabel** text);
    void watchClicks(QObject* object);
    void applyPalette();
    void refreshHeader();
    void refreshBanners();
    void refreshContent();
    void showMessage(const QString& title, const QString& detail, bool withOpen);

    std::shared_ptr<DiffTab> m_diff;
    EditorPalette m_palette;
    Parts m_parts;
    Shown m_shown = Shown::progress;

    ElidedText* m_title;
    ElidedText* m_side;
    QLabel* m_summary;
    Spinner* m_spinner;
    QPushButton* m_write;
    QPushButton* m_open;
    QWidget* m_failure;
    QLabel* m_failureIcon;
    QLabel* m_failureText;
    QWidget* m_failureLine;
    QWidget* m_stale;
    QLabel* m_staleIcon;
    QLabel* m_staleText;
    QWidget* m_staleLine;
    QStackedLayout* m_content;
    QWidget* m_progressPage;
    QWidget* m_messagePage;
    QLabel* m_messageTitle;
    QLabel* m_messageDetail;
    QPushButton* m_messageOpen;
    DiffHunkList* m_list;
};

} // namespace corvane
