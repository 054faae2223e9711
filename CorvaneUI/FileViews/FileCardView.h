#pragma once

#include "CorvaneUI/Editors/BufferStore.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace corvane {

// What an editor tab shows for a file it does not show as text (not text, or larger than the editor
// opens): its icon, name and a short summary, with the ways to open or reveal it on this computer, or to
// copy its path on another.
class FileCardView final : public QWidget {
    Q_OBJECT

public:
    struct Window {
        // Opens with the default application; a file that would run is revealed instead.
        std::function<void(const QUrl&)> openWithDefaultApp;
        std::function<void(const QUrl&)> revealExternally;
        std::function<void(const QString&)> copyToPasteboard;
        // Notes a path copied on another computer; may be empty.
        std::function<void(const std::optional<MachineID>&)> onCopiedPath;
    };

    FileCardView(FileCard card, Window window, QWidget* parent = nullptr);

    // The lines under the name.
    static QString summary(const FileCard& card, const QLocale& locale = QLocale());
    const FileCard& card() const { return m_card; }
    QList<QPushButton*> buttons() const;

private:
    FileCard m_card;
    Window m_window;
};

} // namespace corvane
