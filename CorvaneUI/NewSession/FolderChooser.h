#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace corvane {

// The program's one way to ask for a folder: a modal dialog for one existing folder, whose accept button
// reads `prompt`. It offers to make a new folder only when `makesFolders` is set; otherwise it is read-only.
// A message, when given, reads above the dialog's contents. None when the person cancels.
std::optional<QString> chooseFolder(const QString& prompt, bool makesFolders, QWidget* parent = nullptr,
                                    const QString& startingIn = QString(), const QString& message = QString());

} // namespace corvane
