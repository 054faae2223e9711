#pragma once

#include <QPointer>
#include <QWidget>

class QFrame;

namespace corvane {

class ChangesModel;
class SplitHandle;
class SplitLayout;

// The file panel's content: the file tree above the git section, a one-pixel divider between them that
// drags the model's fraction while the section is open and is a plain line while it is folded. Without a
// worktree the tree takes the whole height. Not a QSplitter: the section's height is the model's rule.
class ChangesSplit final : public QWidget {
    Q_OBJECT

public:
    // Takes `tree` and `section` as its children.
    ChangesSplit(ChangesModel& model, QWidget* tree, QWidget* section, QWidget* parent = nullptr);
    ~ChangesSplit() override;

    // The section's height in a split `height` high.
    static double sectionHeight(bool isFolded, double fraction, double height);
    // The fraction a divider dragged to `position` (down from the top) asks for; unclamped.
    static double fractionAt(double position, double height);

    void refresh();

    SplitHandle& handle() const { return *m_handle; }
    QFrame& separator() const { return *m_separator; }
    // The divider shown now: the handle, the separator, or none.
    QWidget* divider() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<ChangesModel> m_model;
    QWidget* m_tree;
    QWidget* m_section;
    SplitHandle* m_handle;
    QFrame* m_separator;
    SplitLayout* m_layout;
};

} // namespace corvane
