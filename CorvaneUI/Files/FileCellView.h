#pragma once

#include "CorvaneUI/Files/FileTreeModel.h"

#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace corvane {

// Draws the file panel's rows: an entry's icon (a turning arc in its place while its folder reads slowly),
// its name elided in the middle and the unsaved dot; a notice's words on at most two lines. The rows come
// from `lookup`, which the panel's item model answers.
class FileCellView : public QStyledItemDelegate {
    Q_OBJECT

public:
    struct Cell {
        std::shared_ptr<FileNode> node;
        bool isUnsaved = false;
        std::optional<QString> linkTarget;
        bool isReading = false;
        std::optional<QString> help;
    };
    // A notice row's words.
    struct NoticeCell {
        QString text;
    };
    using Row = std::variant<std::monostate, Cell, NoticeCell>;
    using Lookup = std::function<Row(const QModelIndex&)>;

    explicit FileCellView(Lookup lookup, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    void paintCell(QPainter& painter, const QStyleOptionViewItem& option, const Cell& cell) const;
    void paintNotice(QPainter& painter, const QStyleOptionViewItem& option, const NoticeCell& notice) const;

    // A name as its row draws it: on one line, in the order of its characters.
    static QString shownName(const QString& name);
    // The name, ", a link to " and the target, ", unsaved changes".
    static QString accessibleName(const Cell& cell);
    // The link's sentence and the refresh cadence, one a line; none without either.
    static std::optional<QString> helpText(const Cell& cell);
    // Where the arc stands, in sixteenths of a degree; the panel turns it while a folder reads slowly.
    void setArcAngle(int angle) { m_arcAngle = angle; }

private:
    Lookup m_lookup;
    int m_arcAngle = 0;
};

} // namespace corvane
