#pragma once

#include "CorvaneUI/Look/Announcer.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace corvane {

class ProgramCopies;

// The status bar's note that a program in a terminal put text on the clipboard: which terminal, how many
// characters, and where to switch it off. It shows the longest of its forms that fits and speaks each note
// once.
class ProgramCopyItem : public QWidget {
    Q_OBJECT

public:
    ProgramCopyItem(const WorkspaceModel& app, Announcer announcer, QWidget* parent = nullptr);

    // "1 character", "0 characters", "12,345 characters".
    static QString countText(int characters, const QLocale& locale = QLocale());
    // The texts beside the symbol from the longest form to the shortest; the last is the symbol alone.
    static QStringList forms(const QString& source, const QString& count);
    static QString help(const QString& source);
    static QString accessibleLabel(const QString& source, const QString& count);
    static QString announcement(const QString& source, const QString& count);

    // The form drawn now: an index into `forms`; none with nothing to show.
    std::optional<int> shownForm() const;
    const QStringList& currentForms() const { return m_forms; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    int formWidth(int form) const;

    WorkspaceModel m_app;
    QPointer<ProgramCopies> m_copies;
    Announcer m_announcer;
    QStringList m_forms;
    int m_serial = 0;
};

} // namespace corvane
