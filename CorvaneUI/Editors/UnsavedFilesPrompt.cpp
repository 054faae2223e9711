/*
 * Builds the question asked before quitting from the list of unsaved files. Each File works out
 * its own list line when constructed, and make() then picks title, body and buttons by how many
 * files there are and how many of them cannot be saved. The tests in make() run from special to
 * general, and later ones rely on earlier ones having returned.
 */
#include "CorvaneUI/Editors/UnsavedFilesPrompt.h"

#include "CorvaneUI/Machines/MachineWording.h"

#include <algorithm>

namespace corvane {

namespace {

// Files named one by one before the rest are only counted, which bounds the height of the list.
constexpr qsizetype listedFiles = 8;

const QString& loseUnsaved() {
    static const QString text = QStringLiteral("Your changes will be lost if you don’t save them.");
    return text;
}

QString listOf(const QList<UnsavedFilesPrompt::File>& files) {
    QStringList lines;
    for (qsizetype i = 0; i < std::min(files.size(), listedFiles); ++i)
        lines.append(QStringLiteral("• ") + files[i].name);
    // With ten files, eight are named and the last line says "and 2 more"; with exactly eight
    // there is no such line.
    if (files.size() > listedFiles)
        lines.append(QStringLiteral("• and %1 more").arg(files.size() - listedFiles));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

UnsavedFilesPrompt::File::File(QString displayName, std::optional<QString> machine,
                               std::optional<QString> cantBeSaved, std::optional<QString> cantBeSavedSentence)
    : displayName(std::move(displayName))
    , machine(std::move(machine))
    , cantBeSaved(std::move(cantBeSaved))
    , cantBeSavedSentence(std::move(cantBeSavedSentence)) {
    // The parameters have the members' names and were moved from above, so the members must be
    // read through `this`. The reason a file cannot be saved wins over the computer's name.
    if (this->cantBeSaved)
        name = this->displayName + QLatin1Char(' ') + *this->cantBeSaved;
    else if (this->machine)
        name = MachineWording::unsavedFile(this->displayName, *this->machine);
    else
        name = this->displayName;
}

std::optional<UnsavedFilesPrompt> UnsavedFilesPrompt::make(const QList<File>& files) {
    const qsizetype count = files.size();
    if (count == 0) return std::nullopt;
    const qsizetype unsaveable =
        std::count_if(files.begin(), files.end(), [](const File& file) { return !file.canBeSaved(); });
    const File& first = files.first();
    const Button save{QStringLiteral("Save"), Choice::saveAll};
    const Button dontSave{QStringLiteral("Don’t Save"), Choice::discard};
    const Button cancel{QStringLiteral("Cancel"), Choice::cancel};
    const QString several = QStringLiteral("%1 files have unsaved changes.").arg(count);

    // No Save button here, as it could do nothing; the file's own sentence replaces the general
    // warning when it has one.
    if (count == 1 && first.machine && !first.canBeSaved())
        return UnsavedFilesPrompt{MachineWording::quitTitle(first.displayName, *first.machine),
                                  first.cantBeSavedSentence.value_or(loseUnsaved()),
                                  {cancel, dontSave}};
    // Nothing in the list can be saved, so this question too offers only Cancel and Don’t Save.
    if (unsaveable == count)
        return UnsavedFilesPrompt{
            several,
            listOf(files) + QStringLiteral("\n\n") + MachineWording::quitNoneCanBeSaved(),
            {cancel, dontSave}};
    // A single file that cannot be saved has returned by now, so Save applies.
    if (count == 1) {
        QString quoted = QStringLiteral("“") + first.displayName + QStringLiteral("”");
        if (first.machine) quoted += QStringLiteral(" on ") + *first.machine;
        return UnsavedFilesPrompt{QStringLiteral("Save the changes to ") + quoted +
                                      QStringLiteral(" before quitting?"),
                                  loseUnsaved(),
                                  {save, dontSave, cancel}};
    }
    // Some but not all can be saved, such as one of three. The choice is still saveAll; just the
    // button's title differs.
    if (unsaveable > 0)
        return UnsavedFilesPrompt{several,
                                  listOf(files) + QStringLiteral("\n\n") + MachineWording::quitSomeCantBeSaved(),
                                  {{MachineWording::saveOthers(), Choice::saveAll}, dontSave, cancel}};
    return UnsavedFilesPrompt{several,
                              listOf(files) + QStringLiteral("\n\n") + loseUnsaved(),
                              {{QStringLiteral("Save All"), Choice::saveAll}, dontSave, cancel}};
}

// Files made from names alone count as saveable and on this computer, so only the plain questions
// can result.
std::optional<UnsavedFilesPrompt> UnsavedFilesPrompt::make(const QStringList& names) {
    QList<File> files;
    for (const QString& name : names)
        files.append(File(name));
    return make(files);
}

} // namespace corvane
