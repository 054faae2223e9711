#pragma once

#include "CorvaneCore/Machines/MachineCheck.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;

namespace corvane {

// The rows of a computer check: a glyph for each row's verdict, the item's title and the row's sentence.
// The sentences come from the other computer: shown as plain text, wrapped, selectable.
class MachineChecklist : public QWidget {
    Q_OBJECT

public:
    struct Rows {
        QList<MachineCheck> checks;
        QString name;
        std::function<std::optional<QString>(const MachineID&)> addedAs;
        std::optional<QString> home;
        std::optional<QString> signInLine;
        // With no action, the sign-in line shows without a button.
        std::function<void()> signIn;
    };

    static constexpr int glyphWidth = 14;

    explicit MachineChecklist(QWidget* parent = nullptr);

    // Lays the rows out anew.
    void setRows(Rows rows);
    // The verdict a row shows: a reachability row with a sign-in line is a note, whatever its check says.
    static MachineWording::Verdict shownVerdict(const MachineCheck& check, const std::optional<QString>& signInLine,
                                                MachineWording::Verdict verdict);

private:
    QWidget* glyph(MachineWording::Verdict verdict);
    void clear();

    QGridLayout* m_grid = nullptr;
    Rows m_rows;
};

} // namespace corvane
