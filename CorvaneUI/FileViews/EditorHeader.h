#pragma once

#include "CorvaneCore/ProjectFiles/TextFormat.h"
#include "CorvaneModel/Files/FileLocation.h"
#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/Editors/FileOwners.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QHBoxLayout;
class QScrollArea;
class QToolButton;
class QVariantAnimation;

namespace corvane {

class DiffTab;
class EditorBuffer;
class EditorTab;
class WorkspaceFiles;

// The row at the top of the editor: the strip of tabs (scrolled to keep the selected one in view), an empty
// stretch with the keyboard hint, the Markdown preview button and the button that moves the editor beside
// or below the terminal. It works out, once per rebuild for all tabs, which is in front, which titles are
// shared and where each file lies. It keeps no state of the models; every change rebuilds it once.
class EditorHeader final : public QWidget {
    Q_OBJECT

public:
    // What a tab shows after its name, and what it says about the file lying elsewhere.
    struct Place {
        // A folder path ending in "/", or a project's name, with " on " and a computer, and " · " and a
        // folder.
        QString text;
        // The sentence that the file lies outside the project in front; none when inside.
        std::optional<QString> elsewhere;
        // The other project that holds the file.
        std::optional<QString> project;
        // The file's folder inside that project, ending in "/"; none at its top.
        std::optional<QString> folder;
        bool operator==(const Place&) const = default;
    };

    // What the places and help texts read of a tab.
    struct TabFile {
        FileLocation location;
        QUrl url;
        // The tab's buffer when it shows text; none for a card, a failure, a diff or while loading.
        const EditorBuffer* buffer = nullptr;
    };

    // None: the file lies at the top of the project in front.
    static std::optional<Place> place(const TabFile& tab, const FileOwners& owners);
    // A file of this computer against an optional root and project folder and the home folder.
    static std::optional<Place> place(const QString& file, const std::optional<QString>& root,
                                      const std::optional<QString>& project, const QString& home);
    // Where a text tab opened through a symbolic link leads: inside the root on the same computer, else
    // with the home written "~".
    static std::optional<QString> linkTarget(const TabFile& tab, const EditorBuffer& buffer,
                                             const std::optional<FileLocation>& root,
                                             const std::optional<QString>& home);
    // "BOM", "UTF-16 (big-endian)", "CRLF", "Mixed" and so on joined by " · "; none for plain UTF-8 with
    // line feeds.
    static std::optional<QString> formatLabel(const TextFormat& format);
    // The lines of a file tab's help tooltip. Without `place` it is worked out against the root alone;
    // with it (even holding none) that place is used.
    static QString help(const TabFile& tab, const std::optional<FileLocation>& root,
                        const std::optional<TextFormat>& format, bool isDirty,
                        const std::optional<QString>& machineName, const std::optional<QString>& machineHome,
                        const std::optional<std::optional<Place>>& place = std::nullopt,
                        const QString& localHome = QString());

    static const QString& notInFront();
    static const QString& unsavedLine();

    // What the tabs need of the window besides its files.
    struct TabWindow {
        // A computer's badge name; none when the window has no badge for it.
        std::function<std::optional<QString>(const MachineID&)> machineName;
        // A computer's home folder as the machines model knows it; none when unknown.
        std::function<std::optional<QString>(const MachineID&)> machineHome;
        // A diff tab's tooltip, worded by the changes views, with its computer's name.
        std::function<QString(const DiffTab&, const std::optional<QString>& machineName)> diffHelp;
        // Shows the selected tab's file in the file panel; may be empty.
        std::function<void()> revealInPanel;
        // Types mentions of the files into the session in front; may be empty.
        std::function<bool(const QList<QUrl>&)> mention;
    };

    // What the header needs of the window besides its files.
    struct Window {
        std::function<TerminalTheme()> theme;
        // The window's file owners (the front root, the open folders, the computers' homes and names).
        std::function<FileOwners()> owners;
        TabWindow tabs;
    };

    // What a button shows and does.
    struct ButtonLook {
        QString symbol;
        QString help;
        QString accessibleName;
        bool operator==(const ButtonLook&) const = default;
    };

    static constexpr int headerHeight = 26;
    static constexpr std::chrono::milliseconds revealDuration{100};

    // The lowercased titles that more than one tab has.
    static QSet<QString> sharedNames(const QStringList& titles);
    // The scroll offset that brings a span into a view with the least movement.
    static int revealedOffset(int left, int right, int offset, int viewport);
    static ButtonLook previewLook(bool showing);
    // The placement button leads to the other layout.
    static ButtonLook placementLook(bool below);
    static QString keyboardHint();
    // The preview button's colour while it shows the preview: the accent made legible on the bar.
    static QColor previewColor(ThemeColor accent, bool dark);

    EditorHeader(WorkspaceFiles& files, Window window, QWidget* parent = nullptr);
    ~EditorHeader() override;

    // The theme, the owners or the computers' names changed.
    void refresh();
    void rebuildNow();
    QList<EditorTab*> tabs() const { return m_tabs; }
    EditorTab* tab(const QUuid& id) const { return m_byId.value(id); }
    QScrollArea* strip() const { return m_scroll; }
    QWidget* stretch() const { return m_stretch; }
    QToolButton* previewButton() const { return m_preview; }
    QToolButton* placementButton() const { return m_placement; }
    // Scrolls the strip, in a short ease-out, just enough to show the tab; nothing for none.
    void reveal(const std::optional<QUuid>& id);
    int rebuilds() const { return m_rebuilds; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void follow(const QList<EditorTab*>& tabs);

    WorkspaceFiles& m_files;
    Window m_window;
    QScrollArea* m_scroll;
    QWidget* m_row;
    QHBoxLayout* m_rowLayout;
    QWidget* m_stretch;
    QToolButton* m_preview;
    QToolButton* m_placement;
    QVariantAnimation* m_scrolling;
    QList<EditorTab*> m_tabs;
    QHash<QUuid, EditorTab*> m_byId;
    // Tabs gone from the strip while dragged, deleted once the drag ends.
    QList<QPointer<EditorTab>> m_leaving;
    QList<QMetaObject::Connection> m_followed;
    std::optional<QUuid> m_selected;
    bool m_rebuildPending = false;
    bool m_revealPending = false;
    bool m_shownOnce = false;
    int m_rebuilds = 0;
};

} // namespace corvane
