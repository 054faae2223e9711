#pragma once

// One row of a numbered console listing and the heading it stands under.

#include "CorvaneCore/Console/ConsolePlace.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

enum class ConsoleSection { running, recent, earlier, projects, recentFolders };

QString title(ConsoleSection section);

struct ConsoleRow {
    std::optional<ConsoleSection> section;
    // What the row names, already safe for Markdown.
    QString label;
    // Shown after the label and a dash.
    std::optional<QString> detail;

    // A session's row: its name, the names of its projects after " · ", and a note when its folder is
    // gone. The caller makes the name and the project names safe first.
    static ConsoleRow session(const QString& name, const QStringList& projects, std::optional<QString> detail,
                              bool folderGone, std::optional<ConsoleSection> section);
    // A place's row: its label made safe.
    static ConsoleRow place(const ConsolePlace& place, std::optional<ConsoleSection> section);

    bool operator==(const ConsoleRow&) const = default;
};

// Joining words in a sentence.
namespace ListWords {
// "a", "a and b", "a, b and c".
QString joined(const QStringList& words);
} // namespace ListWords

} // namespace corvane
