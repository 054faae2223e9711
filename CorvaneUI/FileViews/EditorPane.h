#pragma once

#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/FileViews/EditorHeader.h"
#include "CorvaneUI/FileViews/UnsavedFilesItem.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Look/Announcer.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QVBoxLayout;

namespace corvane {

class DiffTab;
class EditorBanners;
class EditorBuffer;
class EditorView;
class FileCardView;
class GoToLineField;
class MarkdownPreviewView;
class WallClock;

// The editor side of a window's files: the header with its tabs (the Go to Line field floating over it), a
// divider, and the selected tab's content: its text in the editor or, for Markdown with the preview on, the
// preview, under the other-project line and the banners; the card of a file not shown as text; a failure;
// a diff; or a loading indicator. It passes the files' requests (keyboard, find, line, preview start) to
// the view it shows and routes that view's callbacks back; it decides nothing about files and keeps no
// state of its own. The compare sheet shows while the files compare a buffer.
class EditorPane final : public QWidget {
    Q_OBJECT

public:
    // What a diff view is made with (the changes views make it).
    struct DiffInputs {
        std::shared_ptr<DiffTab> diff;
        TerminalTheme theme = TerminalTheme::corvaneLight();
        // The badge name of the diff's computer, "its computer" without one; none on this computer.
        std::optional<QString> machineName;
        bool focuses = false;
        std::function<void()> onFocused;
        std::function<void()> onEscape;
    };
    struct DiffView {
        // A new view per diff tab; none leaves the place empty.
        std::function<QWidget*(const DiffInputs& inputs, QWidget* parent)> make;
        // Every later change of the inputs, for the view `make` made; may be empty.
        std::function<void(QWidget* view, const DiffInputs& inputs)> update;
    };
    // The content of the compare sheet, for a buffer; `dismiss` closes the sheet.
    using CompareView = std::function<QWidget*(const std::shared_ptr<EditorBuffer>& buffer,
                                               const std::optional<QString>& machineName,
                                               std::function<void()> dismiss, QWidget* parent)>;

    // What the pane needs of the window besides its files.
    struct Window {
        // The header's: theme, owners, and the tabs' badge names, homes, diff help, reveal and mention.
        EditorHeader::Window header;
        // The other project holding a buffer's file, with its sessions; none in the project in front.
        std::function<std::optional<AnotherProjectLine::Project>(const EditorBuffer&)> otherProject;
        // Shows a session in this window.
        std::function<void(const SessionKey&)> openSession;
        DiffView diffView;
        CompareView compareView;
        Announcer announcer;
    };

    enum class Shown { nothing, text, preview, card, failed, diff, loading };

    // What the selected tab's content shows; the preview only for Markdown with the preview on.
    static Shown shown(const std::optional<WorkspaceFiles::Editor>& editor);
    // The request for the editor of the tab; none when it is meant for another.
    static std::optional<WorkspaceFiles::LineRequest>
    lineRequestFor(const std::optional<WorkspaceFiles::LineRequest>& request, const QUuid& tab);

    EditorPane(WorkspaceFiles& files, Window window, WallClock& clock, QWidget* parent = nullptr);
    ~EditorPane() override;

    // The theme, the owners, the computers' names or the other projects changed.
    void refresh();
    void updateNow();

    Shown shownNow() const { return m_shown; }
    EditorHeader* header() const { return m_header; }
    GoToLineField* goToLine() const { return m_goToLine; }
    EditorView* editorView() const { return m_editor; }
    MarkdownPreviewView* preview() const { return m_preview; }
    EditorBanners* banners() const { return m_banners; }
    AnotherProjectLine* projectLine() const { return m_projectLine; }
    FileCardView* card() const { return m_card; }
    // The failure's texts, the diff view, the loading indicator: whichever is shown.
    QWidget* other() const { return m_other; }
    QDialog* compareSheet() const { return m_sheet; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleUpdate();
    void update();
    void showText(const WorkspaceFiles::Editor& editor, bool preview);
    void showOther(const WorkspaceFiles::Editor& editor, Shown shown);
    void clearOther();
    void followGoToLine(bool textShown);
    void followComparing();
    void placeGoToLine();
    void focused();
    void escaped();
    std::optional<QString> machineName(const std::optional<MachineID>& machine) const;
    DiffInputs diffInputs(const WorkspaceFiles::Editor& editor) const;

    WorkspaceFiles& m_files;
    Window m_window;
    WallClock& m_clock;
    QVBoxLayout* m_stack;
    EditorHeader* m_header;
    QWidget* m_divider;
    QWidget* m_content;
    QVBoxLayout* m_contentLayout;
    AnotherProjectLine* m_projectLine;
    EditorBanners* m_banners = nullptr;
    EditorView* m_editor;
    MarkdownPreviewView* m_preview = nullptr;
    FileCardView* m_card = nullptr;
    QWidget* m_other = nullptr;
    GoToLineField* m_goToLine = nullptr;
    QDialog* m_sheet = nullptr;
    std::shared_ptr<EditorBuffer> m_sheetBuffer;

    Shown m_shown = Shown::nothing;
    // What the shown content belongs to: the tab and, for text, the buffer.
    std::optional<QUuid> m_shownTab;
    const EditorBuffer* m_shownBuffer = nullptr;
    const void* m_shownValue = nullptr;
    int m_goToLineFocusServed = 0;
    int m_previewFindSerial = 0;
    bool m_updatePending = false;
    QList<QMetaObject::Connection> m_bufferFollowed;
};

} // namespace corvane
