#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// The question asked before quitting while files have unsaved changes: its words and its buttons in
// the order they are shown.
struct UnsavedFilesPrompt {
    enum class Choice { saveAll, discard, cancel };

    struct Button {
        QString title;
        Choice choice = Choice::cancel;
        bool operator==(const Button&) const = default;
    };

    // One unsaved file as the question lists it.
    struct File {
        File(QString displayName, std::optional<QString> machine = std::nullopt,
             std::optional<QString> cantBeSaved = std::nullopt,
             std::optional<QString> cantBeSavedSentence = std::nullopt);

        // The list's line: the name with where it is or why it cannot be saved.
        QString name;
        QString displayName;
        // The computer's name; none for this computer.
        std::optional<QString> machine;
        // "(… so it can't be saved)"; none when it can be.
        std::optional<QString> cantBeSaved;
        std::optional<QString> cantBeSavedSentence;

        bool canBeSaved() const { return !cantBeSaved.has_value(); }
        bool operator==(const File&) const = default;
    };

    QString title;
    QString body;
    QList<Button> buttons;

    // None for no files.
    static std::optional<UnsavedFilesPrompt> make(const QList<File>& files);
    static std::optional<UnsavedFilesPrompt> make(const QStringList& names);

    bool operator==(const UnsavedFilesPrompt&) const = default;
};

} // namespace corvane
