#include "CorvaneProviders/Reading/WaitingFiles.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace corvane {

namespace {

QString withoutTrailingSlash(QString path) {
    if (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}

QJsonArray sortedArray(const QSet<QString>& values) {
    QStringList sorted(values.cbegin(), values.cend());
    std::sort(sorted.begin(), sorted.end());
    return QJsonArray::fromStringList(sorted);
}

QSet<QString> stringSet(const QJsonObject& object, QLatin1StringView key) {
    QSet<QString> out;
    for (const QJsonValue& item : coding::array(coding::require(object, key), "array of strings"))
        out.insert(coding::toString(item));
    return out;
}

} // namespace

void WaitingFiles::note(const QStringList& unsure, const QStringList& unlisted,
                        const std::function<Listed()>& listed) {
    for (const QString& name : unsure)
        names.insert(name);

    const QSet<QString> current(unlisted.cbegin(), unlisted.cend());
    QStringList listableAgain;
    for (const QString& folder : std::as_const(folders)) {
        if (!current.contains(folder)) listableAgain.append(withoutTrailingSlash(folder));
    }
    if (!listableAgain.isEmpty()) {
        for (const auto& [name, folder] : listed()) {
            const QString path = withoutTrailingSlash(folder);
            const bool inside =
                std::any_of(listableAgain.cbegin(), listableAgain.cend(), [&](const QString& again) {
                    return path == again || path.startsWith(again + u'/') ||
                           (again == u"/" && path.startsWith(u'/'));
                });
            if (inside) names.insert(name);
        }
    }
    folders = current;
}

QJsonValue toJson(const WaitingFiles& waiting) {
    return QJsonObject{{QStringLiteral("names"), sortedArray(waiting.names)},
                       {QStringLiteral("folders"), sortedArray(waiting.folders)}};
}

template <>
WaitingFiles fromJson<WaitingFiles>(const QJsonValue& value) {
    const QJsonObject object = coding::object(value, "waiting files");
    WaitingFiles waiting;
    waiting.names = stringSet(object, QLatin1StringView("names"));
    waiting.folders = stringSet(object, QLatin1StringView("folders"));
    return waiting;
}

} // namespace corvane
