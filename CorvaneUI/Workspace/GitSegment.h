#pragma once

#include "CorvaneModel/Projects/GitStatus.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace corvane {

// The git state of the front session's folder on this computer, in the status bar: the branch line with
// "Checking…" while the tree is checked, else a short label for a folder git cannot show.
class GitSegment : public QWidget {
    Q_OBJECT

public:
    struct Content {
        QString text;
        QString help;
        // The branch symbol before the text: a repository.
        bool isRepository = false;
        bool checking = false;
        bool operator==(const Content&) const = default;
    };
    // None when nothing shows (a missing folder that is not a repository: "Folder missing" speaks).
    static std::optional<Content> content(const GitObservation& observation, bool folderIsMissing);

    explicit GitSegment(QWidget* parent = nullptr);
    // Equal content changes nothing.
    void display(const GitObservation& observation, bool folderIsMissing);
    const std::optional<Content>& shown() const { return m_shown; }

private:
    std::optional<Content> m_shown;
    QWidget* m_branch;
    QLabel* m_text;
    QLabel* m_checking;
};

} // namespace corvane
