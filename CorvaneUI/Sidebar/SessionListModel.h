#pragma once

#include "CorvaneUI/Sidebar/SessionListItems.h"

#include <QAbstractListModel>

#include <functional>

namespace corvane {

// The lines of the session list as an item model. A new set of lines is told to the views as what changed:
// lines that stay (the same group, session or Earlier row) keep their rows, lines that draw differently are
// changed in place, a run of lines that came or went is inserted or removed, and the model resets only when
// most lines changed.
class SessionListModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    // How the views heard of the new lines.
    enum class Change { none, changedInPlace, insertedOrRemoved, reset };
    Change setItems(QList<SessionListItem> items);
    const QList<SessionListItem>& items() const { return m_items; }
    const SessionListItem* item(int row) const;
    // The row of the session's line; -1 when it is not drawn.
    int row(const SessionKey& key) const;

    // Whether two lines stand for the same group, session or Earlier row.
    static bool isSameLine(const SessionListItem& a, const SessionListItem& b);
    // Whether two lines of the same thing draw alike.
    static bool drawsAlike(const SessionListItem& a, const SessionListItem& b);
    // What a line's height follows from: lines of one shape are of one height. A session row in the list
    // shows no state caption, so every session line is as high as the next.
    static int shape(const SessionListItem& line);

    // The help of a session's line or a folder's header (`Qt::ToolTipRole`), from the window model.
    void setHelp(std::function<QString(const SessionListItem&)> help) { m_help = std::move(help); }

private:
    QList<SessionListItem> m_items;
    std::function<QString(const SessionListItem&)> m_help;
};

} // namespace corvane
