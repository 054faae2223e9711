/*
 * Turns the Alt setting into text and back; the reader compares against toRaw's own output, so
 * each name is spelled once.
 */
#include "CorvaneUI/Terminal/OptionAsMeta.h"

namespace corvane {

QString toRaw(OptionAsMeta value) {
    switch (value) {
    case OptionAsMeta::left: return QStringLiteral("left");
    case OptionAsMeta::right: return QStringLiteral("right");
    case OptionAsMeta::both: return QStringLiteral("both");
    case OptionAsMeta::neither: return QStringLiteral("neither");
    }
    return {};
}

std::optional<OptionAsMeta> optionAsMetaFromRaw(const QString& raw) {
    // A new enumerator must join this list too, or its text reads back as none.
    for (OptionAsMeta value : {OptionAsMeta::left, OptionAsMeta::right, OptionAsMeta::both, OptionAsMeta::neither}) {
        if (toRaw(value) == raw) return value;
    }
    return std::nullopt;
}

} // namespace corvane
