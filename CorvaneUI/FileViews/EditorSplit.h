#pragma once

#include "CorvaneUI/FileViews/SplitHandle.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace corvane {

class SplitLayout;

// A primary view and an editor beside or below it, the editor's share held as a fraction of the length along
// the split and bounded by both views' minimums, the primary's winning. The divider asks for new fractions
// through `onFraction`; the split never keeps one itself.
class EditorSplit : public QWidget {
    Q_OBJECT

public:
    using Placement = WorkspaceFiles::Placement;
    using Builder = std::function<QWidget*(QWidget* parent)>;

    struct Settings {
        Placement placement = Placement::below;
        double fraction = WorkspaceFiles::defaultFraction;
        bool showsEditor = false;
        // The editor's minimum width beside; below it is `editorMinimumHeight`.
        double secondaryMinimumWidth = WorkspaceFiles::editorMinimumWidth;
        // What a double click restores below; beside it is always half.
        double resetFraction = WorkspaceFiles::defaultFraction;
        bool operator==(const Settings&) const = default;
    };

    static constexpr double primaryMinimumWidth = 320;
    static constexpr double primaryMinimumHeight = 120;
    static constexpr double editorMinimumHeight = 110;

    // The editor is built when it first shows and kept while hidden.
    EditorSplit(const Settings& settings, Builder primary, Builder editor,
                std::function<void(double)> onFraction, QWidget* parent = nullptr);
    ~EditorSplit() override;

    void apply(const Settings& settings);
    const Settings& settings() const { return m_settings; }

    // The editor's length in `length` along the split; never below 0, where the primary's minimum leaves
    // nothing.
    static int editorLength(const Settings& settings, double length);
    // The fraction a divider dragged to `position` asks for.
    static double fraction(double position, double length);
    // What a double click asks for.
    static double resetFraction(const Settings& settings);

    QWidget* primary() const { return m_primary; }
    // None until the editor first shows.
    QWidget* editor() const { return m_editor; }
    // None while the editor is hidden.
    SplitHandle* handle() const { return m_handle; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    double length() const;
    void rebuild();

    Settings m_settings;
    Builder m_makeEditor;
    std::function<void(double)> m_onFraction;
    QPointer<QWidget> m_primary;
    QPointer<QWidget> m_editor;
    QPointer<SplitHandle> m_handle;
    SplitLayout* m_layout = nullptr;
};

} // namespace corvane
