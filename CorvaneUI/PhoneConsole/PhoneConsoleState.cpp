/*
 * Stores a small record of the console as one JSON object in a folder and loads it back on a later
 * start. Writing leaves out the fields that are not set, and reading turns a missing key back into
 * an unset field, so a state survives the round trip. Reading is all or nothing: a file that fails
 * a check yields no state, never a half-filled one.
 */
#include "CorvaneUI/PhoneConsole/PhoneConsoleState.h"

#include "CorvaneCore/Support/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

// A state file is three short texts; anything far larger is not one, and is not read whole.
constexpr qint64 stateSizeLimit = 1 << 20;

// Absent and null both mean "not set" and leave ok alone. Another type clears ok, and nothing here
// sets it back, so one flag can gather the verdict of several calls.
std::optional<QString> optionalText(const QJsonObject& object, const QString& key, bool& ok) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString()) {
        ok = false;
        return std::nullopt;
    }
    return value.toString();
}

} // namespace

std::optional<QString> PhoneConsoleState::write(const QString& folder) const {
    QJsonObject object;
    if (sessionID) object.insert(QStringLiteral("sessionID"), sessionID->rawValue);
    if (build) object.insert(QStringLiteral("build"), *build);
    if (helper) object.insert(QStringLiteral("helper"), *helper);
    const auto failure = writeWholeFile(QDir(folder).filePath(QString::fromLatin1(fileName)),
                                        QJsonDocument(object).toJson(QJsonDocument::Compact), {.mode = 0600});
    if (failure) return failure->description();
    return std::nullopt;
}

std::optional<PhoneConsoleState> PhoneConsoleState::read(const QString& folder) {
    const QString path = QDir(folder).filePath(QString::fromLatin1(fileName));
    const QFileInfo info(path);
    // The size is looked at before opening, so an oversized file is never loaded into memory.
    if (!info.isFile() || info.size() > stateSizeLimit) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Broken JSON gives a null document, so the object check below turns away both damaged files
    // and other JSON such as an array.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    bool ok = true;
    PhoneConsoleState state;
    if (auto id = optionalText(object, QStringLiteral("sessionID"), ok)) state.sessionID = ProviderSessionID(*id);
    state.build = optionalText(object, QStringLiteral("build"), ok);
    state.helper = optionalText(object, QStringLiteral("helper"), ok);
    // Judged once all three keys are read: {"sessionID": "a", "build": 5} is refused whole,
    // although its sessionID alone would do.
    if (!ok) return std::nullopt;
    return state;
}

} // namespace corvane
