#pragma once

#include "CorvaneCore/ProjectFiles/FileMatch.h"

#include <QList>
#include <QString>
#include <QStyledItemDelegate>
#include <QTextLayout>

namespace corvane {

// One result of the Open File finder: the file's icon, its name, the unsaved dot and its folder, with the
// characters the query matched in bold.
struct FileResultRow {
    FileMatch::Result result;
    bool isSelected = false;
    bool isUnsaved = false;

    // The part after the last "/", and the part before it (empty for a path without one).
    QString name() const;
    QString folder() const;
    // The bold ranges of `text`, whose first character stands at `offset` characters into the path;
    // characters are the user-perceived ones `matched` counts.
    QList<QTextLayout::FormatRange> highlighted(const QString& text, int offset, const QFont& bold) const;
    // How many user-perceived characters a text has.
    static int characters(const QString& text);

    static constexpr int height = 26;
    void paint(QPainter& painter, const QRect& box, const QPalette& palette, const QFont& font) const;
};

// Draws the finder's rows from the model's `FileResultRow` (Qt::UserRole).
class FileResultRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace corvane

Q_DECLARE_METATYPE(corvane::FileResultRow)
