/*
 * Holds the preferences in bindable properties over the user defaults. Construction fills the
 * properties from the store; a setter then compares, updates the property, writes the store and,
 * where a callback exists, calls it last. Program overrides are also kept as they were at
 * construction, so a later difference shows as a pending change. Extra arguments are kept as typed
 * text, split into words when asked for, and handed to a consumer with a revision number that
 * grows with every stored change.
 */
#include "CorvaneUI/AppServices/AppSettings.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"

#include <QJsonValue>

namespace corvane {

namespace {

// These names are what the store is searched by: with a changed one, an earlier choice is no
// longer found and the default applies.
const QString optionAsMetaKey = QStringLiteral("OptionAsMeta");
const QString programsMayCopyKey = QStringLiteral("ProgramsMayCopy");
const QString foldsEarlierSessionsKey = QStringLiteral("FoldsEarlierSessions");
const QString ordersOpenSessionsKey = QStringLiteral("OrdersOpenSessionsByActivity");
const QString fadesIdleOpenSessionsKey = QStringLiteral("FadesIdleOpenSessions");
const QString phoneConsoleKey = QStringLiteral("PhoneConsole");
const QString newFoldersParentKey = QStringLiteral("PhoneConsole.NewFoldersParent");

QString executableKey(ProviderID provider) {
    return QStringLiteral("Executable.") + toRaw(provider);
}

QString extraArgumentsKey(ProviderID provider) {
    return QStringLiteral("ExtraArguments.") + toRaw(provider);
}

// A folder compares as its path without trailing "/".
QString folderForm(const QString& folder) {
    return FilePathText::trimmed(folder);
}

} // namespace

QString AppSettings::toRaw(OptionAsMeta value) {
    switch (value) {
    case OptionAsMeta::left: return QStringLiteral("left");
    case OptionAsMeta::right: return QStringLiteral("right");
    case OptionAsMeta::both: return QStringLiteral("both");
    case OptionAsMeta::neither: return QStringLiteral("neither");
    }
    return QStringLiteral("left");
}

std::optional<AppSettings::OptionAsMeta> AppSettings::optionAsMetaFromRaw(const QString& raw) {
    // Searching through `toRaw` keeps both directions in step. A new enumerator must join this
    // list as well, or its stored text reads as none and the next start falls back to `left`.
    for (OptionAsMeta value : {OptionAsMeta::left, OptionAsMeta::right, OptionAsMeta::both, OptionAsMeta::neither})
        if (toRaw(value) == raw) return value;
    return std::nullopt;
}

AppSettings::AppSettings(UserDefaults& defaults, const QString& home, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults) {
    // Defaults filled in here are not written back, so a preference the person never changed has
    // no stored value.
    m_phoneConsole.setValue(defaults.boolValue(phoneConsoleKey, true));
    const QString parentFolder = defaults.stringValue(newFoldersParentKey);
    m_newFoldersParent.setValue(parentFolder.isEmpty() ? defaultNewFoldersParent(home) : parentFolder);
    m_optionAsMeta.setValue(optionAsMetaFromRaw(defaults.stringValue(optionAsMetaKey)).value_or(OptionAsMeta::left));
    m_programsMayCopy.setValue(defaults.boolValue(programsMayCopyKey, true));
    m_foldsEarlierSessions.setValue(defaults.boolValue(foldsEarlierSessionsKey, true));
    m_ordersOpenSessionsByActivity.setValue(defaults.boolValue(ordersOpenSessionsKey, false));
    m_fadesIdleOpenSessions.setValue(defaults.boolValue(fadesIdleOpenSessionsKey, false));
    // This copy is not touched again. Setting a path and then restoring the one from the start
    // makes the change no longer pending.
    m_executableOverridesInEffect = executableOverrides(defaults);
    m_executableOverrides.setValue(m_executableOverridesInEffect);
    ProviderTexts texts;
    for (ProviderID provider : allProviderIDs)
        if (const QString text = defaults.stringValue(extraArgumentsKey(provider)); !text.isEmpty())
            texts.insert(provider, text);
    m_extraArgumentsText.setValue(texts);
}

AppSettings::ProviderPaths AppSettings::executableOverrides(const UserDefaults& defaults) {
    ProviderPaths overrides;
    for (ProviderID provider : allProviderIDs)
        if (const QString path = defaults.stringValue(executableKey(provider)); !path.isEmpty())
            overrides.insert(provider, path);
    return overrides;
}

QString AppSettings::defaultNewFoldersParent(const QString& home) {
    return FilePathText::joined(FilePathText::joined(home, QStringLiteral("Corvane")), QStringLiteral("Projects"));
}

// -- the seven preferences: take, write, then call back --

void AppSettings::setOptionAsMeta(OptionAsMeta value) {
    if (value == m_optionAsMeta.value()) return;
    // The assignment notifies bindings and signal listeners before the store is written, so they
    // should read the property, not the store. The callback comes after both and sees the new
    // value in either.
    m_optionAsMeta = value;
    m_defaults.setValue(optionAsMetaKey, toRaw(value));
    if (onOptionAsMetaChange) onOptionAsMetaChange(value);
}

void AppSettings::setProgramsMayCopy(bool value) {
    if (value == m_programsMayCopy.value()) return;
    m_programsMayCopy = value;
    m_defaults.setValue(programsMayCopyKey, value);
    if (onProgramsMayCopyChange) onProgramsMayCopyChange(value);
}

void AppSettings::setFoldsEarlierSessions(bool value) {
    if (value == m_foldsEarlierSessions.value()) return;
    m_foldsEarlierSessions = value;
    m_defaults.setValue(foldsEarlierSessionsKey, value);
}

void AppSettings::setOrdersOpenSessionsByActivity(bool value) {
    if (value == m_ordersOpenSessionsByActivity.value()) return;
    m_ordersOpenSessionsByActivity = value;
    m_defaults.setValue(ordersOpenSessionsKey, value);
    if (onOrdersOpenSessionsByActivityChange) onOrdersOpenSessionsByActivityChange(value);
}

void AppSettings::setFadesIdleOpenSessions(bool value) {
    if (value == m_fadesIdleOpenSessions.value()) return;
    m_fadesIdleOpenSessions = value;
    m_defaults.setValue(fadesIdleOpenSessionsKey, value);
}

void AppSettings::setPhoneConsole(bool value) {
    if (value == m_phoneConsole.value()) return;
    m_phoneConsole = value;
    m_defaults.setValue(phoneConsoleKey, value);
    if (onPhoneConsoleChange) onPhoneConsoleChange(value);
}

void AppSettings::setNewFoldersParent(const QString& folder) {
    // "/x/Projects" and "/x/Projects/" count as the same folder, so adding a slash changes
    // nothing. For a new folder the property keeps the given spelling while the store gets the
    // trimmed one, which is what the next start reads.
    if (folderForm(folder) == folderForm(m_newFoldersParent.value())) return;
    m_newFoldersParent = folder;
    m_defaults.setValue(newFoldersParentKey, folderForm(folder));
}

// -- agent programs --

void AppSettings::setExecutable(const std::optional<QString>& path, ProviderID provider) {
    // The map is changed as a copy and assigned back whole, so listeners are notified through the
    // property and do not see a half-made change.
    ProviderPaths overrides = m_executableOverrides.value();
    if (path)
        overrides.insert(provider, *path);
    else
        overrides.remove(provider);
    m_executableOverrides = overrides;
    if (path)
        m_defaults.setValue(executableKey(provider), *path);
    else
        m_defaults.remove(executableKey(provider));
}

void AppSettings::setExtraArguments(const QString& text, ProviderID provider) {
    ProviderTexts texts = m_extraArgumentsText.value();
    // A missing entry reads as empty text, so clearing an agent that has none stops here and
    // leaves the revision alone.
    if (text == texts.value(provider)) return;
    if (text.isEmpty())
        texts.remove(provider);
    else
        texts.insert(provider, text);
    m_extraArgumentsText = texts;
    if (text.isEmpty())
        m_defaults.remove(extraArgumentsKey(provider));
    else
        m_defaults.setValue(extraArgumentsKey(provider), text);
    // Raised before the callback, so the new arguments travel with their new number. Replacing the
    // whole text map directly does not pass here: it neither raises the revision nor starts a
    // delivery.
    ++m_extraArgumentsRevision;
    if (onExtraArgumentsChange) onExtraArgumentsChange(extraArguments(), m_extraArgumentsRevision);
}

AppSettings::ProviderArguments AppSettings::extraArguments() const {
    ProviderArguments result;
    const ProviderTexts texts = m_extraArgumentsText.value();
    // Text that does not parse leaves its agent out of the result, though the text itself stays
    // stored.
    for (auto it = texts.constBegin(); it != texts.constEnd(); ++it)
        if (const std::optional<QStringList> parsed = arguments(it.value()); parsed && !parsed->isEmpty())
            result.insert(it.key(), *parsed);
    return result;
}

QCoro::Task<> AppSettings::deliverExtraArguments(std::function<QCoro::Task<>(ProviderArguments, qint64)> consumer) {
    // Installed before the first delivery, so a change made while that one is awaited is delivered
    // too. There is one callback slot: a second call replaces the earlier consumer.
    onExtraArgumentsChange = [consumer](const ProviderArguments& arguments, qint64 revision) {
        // Not queued behind earlier deliveries: the revision tells the consumer which is newer.
        consumer(arguments, revision);
    };
    auto delivery = consumer(extraArguments(), m_extraArgumentsRevision);
    co_await std::move(delivery);
}

// Walks the text once, gathering a word in `current` until a separator outside quotes ends it.
// Quoted and bare pieces that touch form one word: --name "a b"c gives two words, "--name" and "a
// bc".
std::optional<QStringList> AppSettings::arguments(const QString& text) {
    QStringList result;
    QString current;
    // Tells an empty word from no word at all: a pair of quotes with nothing between them sets it,
    // and so yields an empty argument.
    bool open = false;
    const auto isSeparator = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    const qsizetype length = text.size();
    qsizetype i = 0;
    // One character as the person sees it for what a backslash takes: a carriage return with its line
    // feed, or a surrogate pair.
    const auto characterLength = [&](qsizetype at) -> qsizetype {
        if (at + 1 < length && ((text[at] == u'\r' && text[at + 1] == u'\n') ||
                                (text[at].isHighSurrogate() && text[at + 1].isLowSurrogate())))
            return 2;
        return 1;
    };
    while (i < length) {
        const QChar c = text[i];
        if (isSeparator(c)) {
            // In a run of separators the first one ends the word; the others find none open and
            // add no empty arguments.
            if (open) {
                result.append(current);
                current.clear();
                open = false;
            }
            ++i;
        } else if (c == u'\'') {
            // Between single quotes everything is literal, backslashes included, so the next
            // single quote is the closing one.
            const qsizetype close = text.indexOf(u'\'', i + 1);
            if (close < 0) return std::nullopt;
            current += text.mid(i + 1, close - i - 1);
            open = true;
            i = close + 1;
        } else if (c == u'"') {
            ++i;
            bool closed = false;
            while (i < length) {
                const QChar d = text[i];
                if (d == u'"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (d == u'\\') {
                    if (i + 1 >= length) return std::nullopt;
                    const QChar next = text[i + 1];
                    // Inside double quotes a backslash escapes just these four characters. Before
                    // another it stays as text, and that character is taken by the next pass:
                    // "a\n" gives a, backslash and n.
                    if (next == u'"' || next == u'\\' || next == u'$' || next == u'`') {
                        current += next;
                        i += 2;
                    } else {
                        current += d;
                        ++i;
                    }
                    continue;
                }
                current += d;
                ++i;
            }
            if (!closed) return std::nullopt;
            open = true;
        } else if (c == u'\\') {
            if (i + 1 >= length) return std::nullopt;
            // Taking one unit of a carriage return and line feed would leave the line feed to end
            // the word; taking one of a surrogate pair would split the character.
            const qsizetype taken = characterLength(i + 1);
            current += text.mid(i + 1, taken);
            open = true;
            i += 1 + taken;
        } else {
            current += c;
            open = true;
            ++i;
        }
    }
    // The last word has no separator after it to end it.
    if (open) result.append(current);
    return result;
}

} // namespace corvane
