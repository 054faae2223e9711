#pragma once

#include "CorvaneModel/Identity/MachineID.h"

#include <QPointer>
#include <QPushButton>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace corvane {

class EditorBuffer;
class FittingRow;

// The strip above a text tab's editor and preview that tells about the one state of its file that an edit
// runs into, with the ways out: changed on disk while edited (Compare…, Reload, Keep Mine), the person's
// version kept (Compare…, Reload), deleted (Close), or read-only. It decides nothing: it shows the buffer's
// state as it is and calls the buffer or the window's files.
class EditorBanners final : public QWidget {
    Q_OBJECT

public:
    enum class Which { none, deleted, kept, changed, readOnly };

    // What the strip needs of the window.
    struct Window {
        // A computer's badge name; none when the window has no badge for it.
        std::function<std::optional<QString>(const MachineID&)> machineName;
        // Opens the comparison when the buffer's conflict is still a change.
        std::function<void(EditorBuffer&)> compare;
        // The selected tab, and closing one.
        std::function<std::optional<QUuid>()> selectedTab;
        std::function<void(const QUuid&)> closeTab;
    };

    EditorBanners(EditorBuffer& buffer, Window window, QWidget* parent = nullptr);

    static Which which(const EditorBuffer& buffer);
    Which shown() const { return m_which; }
    FittingRow* row() const { return m_row; }
    // The button of that title; none when the banner has none.
    QPushButton* button(const QString& title) const;

private:
    void follow();
    QString machineName() const;

    QPointer<EditorBuffer> m_buffer;
    Window m_window;
    Which m_which = Which::none;
    FittingRow* m_row;
    QList<QMetaObject::Connection> m_followed;
};

} // namespace corvane
