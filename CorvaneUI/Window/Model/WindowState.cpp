/*
 * Converts a window's state to compact JSON and back, and turns the text of a folder group into a
 * project key. Writing builds one object field by field. Reading parses the bytes, wraps the
 * object in a Reader and fills a local WindowState, so a failure at a late field leaves no
 * half-filled result behind. Key names are spelled out on both sides, so a renamed or added field
 * has to change in encode and decodeWindowState alike.
 */
#include "CorvaneUI/Window/Model/WindowState.h"

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <cmath>
#include <stdexcept>

namespace corvane {

namespace {

QJsonArray strings(const QStringList& texts) {
    return QJsonArray::fromStringList(texts);
}

// Qt writes NaN and infinities as null, and Reader takes null as absent. Without the check a
// broken width would be saved without complaint and be gone at the next start.
QJsonValue number(double value) {
    if (!std::isfinite(value)) throw std::domain_error("a number that JSON cannot carry");
    return value;
}

// Reading: a present field must have its type; null reads as absent.
class Reader {
public:
    explicit Reader(const QJsonObject& object)
        : m_object(object) {}

    // QJsonObject::value gives Undefined for a missing key. Folding null into the same answer lets
    // callers test isUndefined() alone.
    QJsonValue present(const char* key) const {
        const QJsonValue value = m_object.value(QLatin1String(key));
        return value.isNull() || value.isUndefined() ? QJsonValue(QJsonValue::Undefined) : value;
    }
    QJsonValue required(const char* key) const {
        const QJsonValue value = present(key);
        if (value.isUndefined()) throw DecodingError::keyNotFound(QString::fromLatin1(key));
        return value;
    }

    static QString text(const QJsonValue& value, const char* key) {
        if (!value.isString()) throw DecodingError::typeMismatch(QString::fromLatin1(key));
        return value.toString();
    }
    static bool flag(const QJsonValue& value, const char* key) {
        if (!value.isBool()) throw DecodingError::typeMismatch(QString::fromLatin1(key));
        return value.toBool();
    }
    static double real(const QJsonValue& value, const char* key) {
        if (!value.isDouble()) throw DecodingError::typeMismatch(QString::fromLatin1(key));
        return value.toDouble();
    }
    static qint64 integer(const QJsonValue& value, const char* key) {
        const double number = real(value, key);
        // JSON has one number type, so wholeness is checked by value: 3.0 passes as 3, while 3.5
        // is a type mismatch.
        if (std::trunc(number) != number) throw DecodingError::typeMismatch(QString::fromLatin1(key));
        // Taken from the JSON value, not from the double, which holds whole numbers exactly only
        // up to 2^53: 9007199254740993 would otherwise come back ending in 2.
        return value.toInteger();
    }
    static QStringList texts(const QJsonValue& value, const char* key) {
        if (!value.isArray()) throw DecodingError::typeMismatch(QString::fromLatin1(key));
        // An empty array gives an empty list. A single element that is not a string, null
        // included, fails the whole field under the array's key.
        QStringList list;
        for (const QJsonValue element : value.toArray())
            list.append(text(element, key));
        return list;
    }
    static QJsonObject object(const QJsonValue& value, const char* key) {
        if (!value.isObject()) throw DecodingError::typeMismatch(QString::fromLatin1(key));
        return value.toObject();
    }

    // T has to be named by the caller, as it cannot be deduced from the arguments. An absent field
    // never reaches read; a present one of the wrong type throws there instead of becoming
    // nullopt.
    template <class T, class Read>
    std::optional<T> optional(const char* key, Read read) const {
        const QJsonValue value = present(key);
        if (value.isUndefined()) return std::nullopt;
        return read(value, key);
    }

private:
    // Held by value, so a Reader may be built from a temporary such as document.object().
    QJsonObject m_object;
};

WindowState::Unended decodeUnended(const QJsonValue& value) {
    const Reader reader(Reader::object(value, "unended"));
    WindowState::Unended unended{.tab = Reader::text(reader.required("tab"), "tab")};
    if (const QJsonValue execution = reader.present("execution"); !execution.isUndefined())
        unended.execution = fromJson<ExecutionID>(Reader::object(execution, "execution"));
    if (const auto cause = reader.optional<QString>("cause", Reader::text)) {
        unended.cause = OpenSessions::LostProcess::fromRaw(*cause);
        // fromRaw leaves the cause empty for a text it does not know. Without the throw, that
        // would look the same as a record with no cause.
        if (!unended.cause) throw DecodingError::corrupted(QStringLiteral("cause"));
    }
    return unended;
}

} // namespace

QByteArray encode(const WindowState& state) {
    QJsonObject object;
    if (state.openSession) object.insert(QLatin1String("openSession"), *state.openSession);
    // Written without a condition, as is sidebarVisible: decodeWindowState requires both, so an
    // empty list is stored as [].
    object.insert(QLatin1String("recent"), strings(state.recent));
    object.insert(QLatin1String("sidebarVisible"), state.sidebarVisible);
    if (state.sidebarWidth) object.insert(QLatin1String("sidebarWidth"), number(*state.sidebarWidth));
    if (state.overviewCardSize) object.insert(QLatin1String("overviewCardSize"), *state.overviewCardSize);
    if (state.terminalFontSize)
        object.insert(QLatin1String("terminalFontSize"), number(*state.terminalFontSize));
    // Unset and empty are different states: nullopt leaves the key out, while an empty list writes
    // [] and reads back as a set but empty list.
    if (state.collapsedGroups)
        object.insert(QLatin1String("collapsedGroups"), strings(*state.collapsedGroups));
    if (state.expandedGroups) object.insert(QLatin1String("expandedGroups"), strings(*state.expandedGroups));
    if (state.filters)
        object.insert(QLatin1String("filters"),
                      QJsonObject{{QLatin1String("showArchived"), state.filters->showArchived}});
    if (state.foreignViews) object.insert(QLatin1String("foreignViews"), strings(*state.foreignViews));
    if (state.frame) object.insert(QLatin1String("frame"), *state.frame);
    if (state.files) object.insert(QLatin1String("files"), *state.files);
    if (state.shells) {
        // The object goes in even when neither field is set. The resulting {} reads back as a
        // layout with both fields unset, so the decoded state still equals the encoded one.
        QJsonObject shells;
        if (state.shells->placement)
            shells.insert(QLatin1String("placement"), WindowLayout::toRaw(*state.shells->placement));
        if (state.shells->fraction) shells.insert(QLatin1String("fraction"), number(*state.shells->fraction));
        object.insert(QLatin1String("shells"), shells);
    }
    if (state.openEarlier) object.insert(QLatin1String("openEarlier"), strings(*state.openEarlier));
    if (state.earlierProjectsOpen)
        object.insert(QLatin1String("earlierProjectsOpen"), *state.earlierProjectsOpen);
    if (state.unended) {
        QJsonArray entries;
        for (const WindowState::Unended& unended : *state.unended) {
            QJsonObject entry{{QLatin1String("tab"), unended.tab}};
            if (unended.execution) entry.insert(QLatin1String("execution"), toJson(*unended.execution));
            if (unended.cause)
                entry.insert(QLatin1String("cause"), OpenSessions::LostProcess::toRaw(*unended.cause));
            entries.append(entry);
        }
        object.insert(QLatin1String("unended"), entries);
    }
    if (state.closed) object.insert(QLatin1String("closed"), strings(*state.closed));
    // QJsonObject keeps its keys sorted, so the order of the inserts above has no effect on the
    // bytes.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

WindowState decodeWindowState(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) throw DecodingError::corrupted(error.errorString());
    if (!document.isObject()) throw DecodingError::typeMismatch(QStringLiteral("window state"));
    // Only the keys asked for below are looked at. An unknown key raises no error and is missing
    // when the state is next encoded.
    const Reader reader(document.object());

    WindowState state;
    state.openSession = reader.optional<QString>("openSession", Reader::text);
    state.recent = Reader::texts(reader.required("recent"), "recent");
    state.sidebarVisible = Reader::flag(reader.required("sidebarVisible"), "sidebarVisible");
    state.sidebarWidth = reader.optional<double>("sidebarWidth", Reader::real);
    state.overviewCardSize = reader.optional<qint64>("overviewCardSize", Reader::integer);
    state.terminalFontSize = reader.optional<double>("terminalFontSize", Reader::real);
    state.collapsedGroups = reader.optional<QStringList>("collapsedGroups", Reader::texts);
    state.expandedGroups = reader.optional<QStringList>("expandedGroups", Reader::texts);
    if (const auto filters = reader.optional<QJsonObject>("filters", Reader::object)) {
        const Reader inner(*filters);
        WindowState::Filters read;
        // A filters object without the key, {} for example, still gives a set Filters, with
        // showArchived false.
        read.showArchived = inner.optional<bool>("showArchived", Reader::flag).value_or(false);
        state.filters = read;
    }
    state.foreignViews = reader.optional<QStringList>("foreignViews", Reader::texts);
    state.frame = reader.optional<QString>("frame", Reader::text);
    state.files = reader.optional<QJsonObject>("files", Reader::object);
    if (const auto shells = reader.optional<QJsonObject>("shells", Reader::object)) {
        const Reader inner(*shells);
        WindowLayout::ShellLayout layout;
        if (const auto placement = inner.optional<QString>("placement", Reader::text)) {
            layout.placement = WindowLayout::placementFromRaw(*placement);
            // A missing placement is accepted and stays unset; only a text that names none is an
            // error.
            if (!layout.placement) throw DecodingError::corrupted(QStringLiteral("placement"));
        }
        layout.fraction = inner.optional<double>("fraction", Reader::real);
        state.shells = layout;
    }
    state.openEarlier = reader.optional<QStringList>("openEarlier", Reader::texts);
    state.earlierProjectsOpen = reader.optional<bool>("earlierProjectsOpen", Reader::flag);
    if (const QJsonValue unended = reader.present("unended"); !unended.isUndefined()) {
        if (!unended.isArray()) throw DecodingError::typeMismatch(QStringLiteral("unended"));
        QList<WindowState::Unended> entries;
        for (const QJsonValue entry : unended.toArray())
            entries.append(decodeUnended(entry));
        state.unended = entries;
    }
    state.closed = reader.optional<QStringList>("closed", Reader::texts);
    return state;
}

std::optional<ProjectKey> WindowState::groupKey(const QString& text) {
    static const QString noProject = QStringLiteral("corvane:no-project");
    if (text == noProject) return ProjectKey::withCanonicalPath(std::nullopt, noProject);
    if (text.startsWith(QLatin1String("file:"))) {
        const QUrl url(text);
        // A text that begins with file: but holds no usable local path, such as a bare file:, is
        // not turned down here; it falls through to fromRaw, which decides.
        if (url.isValid() && url.isLocalFile() && !url.toLocalFile().isEmpty())
            return ProjectKey::local(url.toLocalFile());
    }
    return ProjectKey::fromRaw(text);
}

} // namespace corvane
