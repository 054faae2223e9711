/*
 * Carries a tab's session key through a drag as compact JSON in the mime data. `mimeData` and
 * `from` are the two ends and share `type()`, while `encoded` and `decoded` must agree on the
 * "key" member.
 */
#include "CorvaneUI/SessionRows/DraggedTab.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

namespace corvane {

const QString& DraggedTab::type() {
    static const QString name = QStringLiteral("application/x-app.corvane.Corvane.session-tab");
    return name;
}

QByteArray DraggedTab::encoded() const {
    return QJsonDocument(QJsonObject{{QStringLiteral("key"), key}}).toJson(QJsonDocument::Compact);
}

std::optional<DraggedTab> DraggedTab::decoded(const QByteArray& data) {
    const QJsonDocument document = QJsonDocument::fromJson(data);
    // Malformed JSON parses to a null document, which isn't an object either, so this test covers
    // both. A missing "key" fails the string test below.
    if (!document.isObject()) return std::nullopt;
    const QJsonValue key = document.object().value(QStringLiteral("key"));
    if (!key.isString()) return std::nullopt;
    return DraggedTab{.key = key.toString()};
}

std::unique_ptr<QMimeData> DraggedTab::mimeData() const {
    auto data = std::make_unique<QMimeData>();
    data->setData(type(), encoded());
    return data;
}

std::optional<DraggedTab> DraggedTab::from(const QMimeData& data) {
    if (!data.hasFormat(type())) return std::nullopt;
    return decoded(data.data(type()));
}

} // namespace corvane
