#pragma once

#include <QHash>
#include <QStringList>
#include <QWidget>

class QGridLayout;
class QAbstractButton;

namespace corvane {

// The grid a computer's icon is chosen from: the fixed icons, the chosen one marked, each one other
// computers use captioned with the first of their names. Choosing only hands the symbol to the caller.
class MachineIconPicker : public QWidget {
    Q_OBJECT

public:
    static constexpr int columns = 5;
    static constexpr int cellWidth = 60;
    static constexpr int cellHeight = 50;
    static constexpr int columnWidth = 64;
    static constexpr int spacing = 6;
    static constexpr auto help = "An icon another computer has is marked with its name. Two computers can share one.";

    MachineIconPicker(QString selection, QHash<QString, QStringList> owners, QWidget* parent = nullptr);

    QAbstractButton* cell(const QString& icon) const;
    // The cell's help: the icon's readable name, and who uses it.
    static QString cellHelp(const QString& icon, const QStringList& names);

Q_SIGNALS:
    void chosen(const QString& icon);

private:
    QHash<QString, QAbstractButton*> m_cells;
};

} // namespace corvane
