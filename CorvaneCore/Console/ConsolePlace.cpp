#include "CorvaneCore/Console/ConsolePlace.h"

#include "CorvaneCore/Console/ConsoleText.h"
#include "CorvaneModel/Foundation/SearchText.h"

#include <QStringBuilder>

namespace corvane {

namespace {

QString foldedPlaceText(QStringView text) {
    return SearchText::fold(ConsoleText::collapsed(text)).normalized(QString::NormalizationForm_C);
}

} // namespace

QString ConsolePlace::label() const {
    if (!machine) return name;
    return name % u" on " % *machine;
}

size_t qHash(const ConsolePlace& place, size_t seed) noexcept {
    return qHashMulti(seed, place.scope, place.name, place.machine.value_or(QString()),
                      place.machine.has_value());
}

ConsolePlaceMatch ConsolePlaceMatch::match(QStringView words, const QList<ConsolePlace>& places) {
    const QString key = foldedPlaceText(words);
    if (key.isEmpty()) return None{};

    QList<ConsolePlace> exact;
    QList<ConsolePlace> exactProjects;
    for (const ConsolePlace& place : places) {
        if (foldedPlaceText(place.name) != key && foldedPlaceText(place.label()) != key) continue;
        exact.append(place);
        if (place.isProject()) exactProjects.append(place);
    }
    if (!exact.isEmpty()) {
        const QList<ConsolePlace>& candidates = exactProjects.isEmpty() ? exact : exactProjects;
        if (candidates.size() == 1) return One{candidates.front()};
        return Several{candidates};
    }

    QList<ConsolePlace> near;
    for (const ConsolePlace& place : places) {
        if (foldedPlaceText(place.label()).contains(key)) near.append(place);
    }
    if (!near.isEmpty()) return Near{std::move(near)};
    return None{};
}

} // namespace corvane
