/*
 * Stacks the tree over the section with one of two dividers between them, and derives the
 * section's pixel height from the model's fraction and the split's own height. Dragging the handle
 * only writes a fraction to the model; the change comes back through the model's signals into
 * refresh(), which is the one place that arranges the layout. The model is held weakly, so once it
 * is gone the tree stands alone.
 */
#include "CorvaneUI/Changes/ChangesSplit.h"

#include "CorvaneUI/Changes/ChangesModel.h"
#include "CorvaneUI/FileViews/SplitHandle.h"
#include "CorvaneUI/FileViews/SplitLayout.h"
#include "CorvaneUI/Look/Divider.h"

#include <QFrame>

#include <cmath>

namespace corvane {

double ChangesSplit::sectionHeight(bool isFolded, double fraction, double height) {
    if (isFolded) return ChangesModel::headerHeight;
    return ChangesModel::sectionHeight(fraction, height);
}

double ChangesSplit::fractionAt(double position, double height) {
    // Keeps the division defined while the split has no height yet. In a split 400 high, position
    // 300 gives (400 - 300) / 400 = 0.25.
    const double measure = height < 1 ? 1 : height;
    return (height - position) / measure;
}

ChangesSplit::ChangesSplit(ChangesModel& model, QWidget* tree, QWidget* section, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_tree(tree)
    , m_section(section) {
    setObjectName(QStringLiteral("changesSplit"));
    m_layout = new SplitLayout(false, 0, this);
    tree->setParent(this);
    section->setParent(this);
    m_handle = new SplitHandle(
        SplitHandle::Axis::vertical,
        [this] {
            const double h = height();
            return m_model ? h - sectionHeight(m_model->isFolded(), m_model->fraction(), h) : h;
        },
        [this](double position) {
            if (m_model) m_model->setFraction(fractionAt(position, height()));
        },
        [this] {
            if (m_model) m_model->setFraction(ChangesModel::defaultFraction);
        },
        this);
    // Folded, the divider is a line that nothing drags.
    m_separator = new Divider(this);
    m_separator->setObjectName(QStringLiteral("changesSeparator"));
    for (auto signal :
         {&ChangesModel::isPresentChanged, &ChangesModel::isFoldedChanged, &ChangesModel::fractionChanged})
        connect(&model, signal, this, &ChangesSplit::refresh);
    // The layout is still empty here, so this first pass always places the widgets and sets which
    // of them are visible.
    refresh();
}

ChangesSplit::~ChangesSplit() = default;

QWidget* ChangesSplit::divider() const {
    // isHidden() reads the explicit flag that refresh() sets, so the answer also holds before the
    // window is on screen.
    if (!m_handle->isHidden()) return m_handle;
    if (!m_separator->isHidden()) return m_separator;
    return nullptr;
}

void ChangesSplit::refresh() {
    const bool present = m_model && m_model->isPresent();
    const bool folded = m_model && m_model->isFolded();
    QWidget* line = folded ? static_cast<QWidget*>(m_separator) : m_handle;
    const QList<QWidget*> wanted =
        present ? QList<QWidget*>{m_tree, line, m_section} : QList<QWidget*>{m_tree};
    QList<QWidget*> placed;
    for (int i = 0; i < m_layout->count(); ++i)
        placed.append(m_layout->itemAt(i)->widget());
    // Rebuilt only when the set or order of widgets changes; a drag or resize alters just the
    // trailing height below. Deleting a layout item leaves its widget alive.
    if (placed != wanted) {
        while (QLayoutItem* item = m_layout->takeAt(0))
            delete item;
        for (QWidget* widget : wanted)
            m_layout->addWidget(widget);
        for (QWidget* widget :
             {static_cast<QWidget*>(m_handle), static_cast<QWidget*>(m_separator), m_section})
            widget->setVisible(wanted.contains(widget));
        m_tree->show();
    }
    const double s = m_model ? sectionHeight(folded, m_model->fraction(), height()) : 0;
    m_layout->setTrailing(static_cast<int>(std::lround(s)));
    m_layout->activate();
}

void ChangesSplit::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The fraction stays the same while its pixel height depends on the new height.
    refresh();
}

} // namespace corvane
