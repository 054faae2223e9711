#pragma once

#include "CorvaneModel/Foundation/Calendar.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Sessions/PublishedArtifact.h"

#include <QList>
#include <QLocale>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMenu;

namespace corvane {

struct WorkspaceModel;

// The status bar's entry for the pages the front session published or opened: the newest by title with a
// count of the others; a click opens it, or offers each of them when there are several, and menus copy their
// links.
class ArtifactItem : public QWidget {
    Q_OBJECT

public:
    static constexpr int maximumLabelWidth = 220;

    // What a click or menu entry does with an artifact.
    struct Actions {
        std::function<void(const SessionArtifact&)> open;
        std::function<void(const SessionArtifact&)> copyLink;
        // Only pages of the vendor's web application open (through the window's link opener) or are copied
        // (the clipboard cleared first); any other link leaves everything as it was.
        static Actions standard(const WorkspaceModel& app);
    };

    // The count after the title: "+2"; none without others.
    static std::optional<QString> countText(int others);
    static QString menuTitle(const SessionArtifact& artifact, Date now,
                             const Calendar& calendar = Calendar::current(),
                             const QLocale& locale = QLocale());
    static QString help(const QList<SessionArtifact>& artifacts, Date now,
                        const Calendar& calendar = Calendar::current(), const QLocale& locale = QLocale());
    static QString accessibleLabel(const QList<SessionArtifact>& artifacts);

    ArtifactItem(Actions actions, std::function<Date()> now, QWidget* parent = nullptr);

    // Newest first; an equal list changes nothing.
    void setArtifacts(const QList<SessionArtifact>& artifacts);
    const QList<SessionArtifact>& artifacts() const { return m_artifacts; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* countLabel() const { return m_count; }
    // The chooser of several artifacts, and the context menu; built when asked.
    QMenu* makeMenu();
    QMenu* makeContextMenu();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void elideTitle();

    Actions m_actions;
    std::function<Date()> m_now;
    QList<SessionArtifact> m_artifacts;
    QLabel* m_globe = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_count = nullptr;
};

} // namespace corvane
