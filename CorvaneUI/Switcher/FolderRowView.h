#pragma once

#include "CorvaneCore/ProjectFiles/FolderChoice.h"
#include "CorvaneModel/Foundation/Calendar.h"
#include "CorvaneUI/Machines/MachineBadge.h"
#include "CorvaneUI/Switcher/SwitcherRow.h"

#include <QLocale>

#include <optional>

namespace corvane {

// A folder the switcher offers: one with sessions, one without, or one to make.
class FolderRowView : public SwitcherRow {
    Q_OBJECT

public:
    struct Inputs {
        FolderChoice folder;
        // The folder as the person sees it.
        QString path;
        bool isSelected = false;
        std::optional<MachineBadge> machine;
        // The tooltip; the path when absent.
        std::optional<QString> help;
        bool operator==(const Inputs&) const = default;
    };

    // The project's name for a folder with sessions, else the folder's last component.
    static QString title(const Inputs& inputs);
    static QString symbol(const FolderChoice& folder);
    // The last use, "No sessions" or "New folder".
    static QString trailing(const FolderChoice& folder, Date now,
                            const Calendar& calendar = Calendar::current(),
                            const QLocale& locale = QLocale());
    static QString accessibilityLabel(const Inputs& inputs, Date now,
                                      const Calendar& calendar = Calendar::current(),
                                      const QLocale& locale = QLocale());

    FolderRowView(Inputs inputs, Date now, QWidget* parent = nullptr);

    const Inputs& inputs() const { return m_inputs; }
    // Shows another folder in the same widgets.
    void setInputs(Inputs inputs, Date now);

private:
    Inputs m_inputs;
    QString m_symbol;
};

} // namespace corvane
