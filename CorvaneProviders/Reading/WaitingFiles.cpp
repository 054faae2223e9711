/*
 * Keeps the files a later pass must look at again, and stores that list as JSON. A note adds names
 * that were unsure, then compares the folders remembered from the previous note with the ones
 * unlisted now; files under a folder that has become listable join the names. Failed reads are
 * remembered separately with the size and identity seen then, so a file that has changed since no
 * longer matches its failure.
 */
#include "CorvaneProviders/Reading/WaitingFiles.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace corvane {

namespace {

QString withoutTrailingSlash(QString path) {
    // The root "/" stays whole, as chopping it would leave an empty path.
    if (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}

QJsonArray sortedArray(const QSet<QString>& values) {
    // A set has no stable order; sorting makes equal sets give the same JSON.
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
                    // The added slash keeps "/a/bc" from passing as inside "/a/b". The root needs
                    // its own case, because "/" plus a slash gives "//", which ordinary paths do
                    // not begin with.
                    return path == again || path.startsWith(again + u'/') ||
                           (again == u"/" && path.startsWith(u'/'));
                });
            if (inside) names.insert(name);
        }
    }
    // Replaced last, because the loop above needs the folders of the previous note.
    folders = current;
}

bool WaitingFiles::failedAsListed(const QString& name, std::optional<quint64> size,
                                  std::optional<FileIdentity> identity) const {
    const auto found = failed.constFind(name);
    // Both values must match, and an absent one matches only an absent one: a failure noted
    // without a size does not cover the file once a size is listed.
    return found != failed.cend() && *found == Failure{size, identity};
}

QJsonValue toJson(const WaitingFiles& waiting) {
    QJsonObject object{{QStringLiteral("names"), sortedArray(waiting.names)},
                       {QStringLiteral("folders"), sortedArray(waiting.folders)}};
    if (!waiting.failed.isEmpty()) {
        QJsonObject failed;
        for (auto it = waiting.failed.cbegin(); it != waiting.failed.cend(); ++it) {
            QJsonObject file;
            coding::putOptional(file, QLatin1StringView("size"), it->size, coding::fromUInt64);
            if (it->identity) {
                file.insert(QLatin1StringView("device"), coding::fromUInt64(it->identity->device));
                file.insert(QLatin1StringView("inode"), coding::fromUInt64(it->identity->inode));
            }
            failed.insert(it.key(), file);
        }
        object.insert(QStringLiteral("failed"), failed);
    }
    return object;
}

template <>
WaitingFiles fromJson<WaitingFiles>(const QJsonValue& value) {
    const QJsonObject object = coding::object(value, "waiting files");
    WaitingFiles waiting;
    waiting.names = stringSet(object, QLatin1StringView("names"));
    waiting.folders = stringSet(object, QLatin1StringView("folders"));
    // Only a memory of failures: a malformed one is forgotten, and those files are tried again.
    const QJsonValue failed = object.value(QLatin1StringView("failed"));
    if (failed.isObject()) {
        try {
            const QJsonObject table = failed.toObject();
            for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
                const QJsonObject file = coding::object(it.value(), "a failed file");
                WaitingFiles::Failure failure;
                const QJsonValue size = file.value(QLatin1StringView("size"));
                if (!size.isUndefined() && !size.isNull()) failure.size = coding::toUInt64(size);
                // Device and inode are written as a pair, so the inode's presence stands for both;
                // a lone inode does not make an identity.
                if (file.contains(QLatin1StringView("inode")))
                    failure.identity =
                        FileIdentity{coding::unsignedInteger(file, QLatin1StringView("device")),
                                     coding::unsignedInteger(file, QLatin1StringView("inode"))};
                waiting.failed.insert(it.key(), failure);
            }
        } catch (const std::exception&) {
            // One bad entry drops the entries already read too, so no half-read table remains.
            waiting.failed.clear();
        }
    }
    return waiting;
}

} // namespace corvane
