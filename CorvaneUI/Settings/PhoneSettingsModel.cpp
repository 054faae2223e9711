/*
 * Turns the settings, the console's status and its log into plain values that the Claude App tab
 * can show, without making a widget. Most functions are static and work from their arguments;
 * those that deal with the folder also read the setting or the disk, and dayHeading keeps
 * formatters that the whole process shares. Grouping, headings and entry times each take a
 * calendar, and they agree on where a day begins only when it has the same time zone.
 */
#include "CorvaneUI/Settings/PhoneSettingsModel.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Console/ConsoleReplies.h"
#include "CorvaneUI/AppServices/AppSettings.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace corvane {

namespace {

// QLocale's C locale has no language or country that ICU could format for, so it is read as US
// English. Other locales pass on their name, such as "de_DE", a form ICU understands.
icu::Locale phoneLocale(const QLocale& locale) {
    if (locale.language() == QLocale::C) return icu::Locale("en_US");
    return icu::Locale(locale.name().toUtf8().constData());
}

} // namespace

// What status.text must hold depends on the kind: a bare name for running, which is set into a
// sentence and given a full stop, but whole sentences where it is shown as it stands. Only gaveUp
// offers "Try Again". The switch has no default, so a compiler can warn when a kind is added.
PhoneSettingsModel::StatusLine PhoneSettingsModel::statusLine(const PhoneConsole::Status& status) {
    using Kind = PhoneConsole::Status::Kind;
    const QString warning = QStringLiteral("exclamationmark.triangle.fill");
    switch (status.kind) {
    case Kind::restarting:
        return {QStringLiteral("clock"), NamedColor::secondary(),
                status.text + QStringLiteral(" Starting it again\u2026"), false};
    case Kind::running:
        return {QStringLiteral("checkmark.circle.fill"), NamedColor::green(),
                QStringLiteral("In your Code list as ") + status.text + u'.', false};
    case Kind::unavailable:
        return {warning, NamedColor::orange(), status.text, false};
    case Kind::gaveUp:
        return {warning, NamedColor::orange(), status.text, true};
    case Kind::off:
        return {QStringLiteral("circle"), NamedColor::secondary(),
                QStringLiteral("Off. Its entry in the Claude app stays offline until this is on again."), false};
    case Kind::starting:
        return {QStringLiteral("clock"), NamedColor::secondary(), QStringLiteral("Starting\u2026"), false};
    case Kind::notUp:
        return {warning, NamedColor::orange(),
                QStringLiteral("Claude Code started, but Remote Control hasn\u2019t come up."), false};
    }
    return {};
}

QList<PhoneSettingsModel::Day> PhoneSettingsModel::days(const QList<PhoneConsoleLog::Entry>& entries,
                                                        const Calendar& calendar) {
    QList<Day> made;
    for (const PhoneConsoleLog::Entry& entry : entries) {
        const Date start = calendar.startOfDay(entry.at);
        // Only the last group is compared, so the entries must come in time order. Tuesday 09:00,
        // Tuesday 08:00 and Monday 23:00 make two days; with Monday between the two Tuesdays there
        // would be three.
        if (!made.isEmpty() && made.last().start == start)
            made.last().entries.append(entry);
        else
            made.append(Day{start, {entry}});
    }
    return made;
}

QString PhoneSettingsModel::dayHeading(Date start, const Calendar& calendar, const QLocale& locale) {
    // One formatter per locale and zone: making one reads the locale's data. The shared one is guarded,
    // as a format is not safe to use from two threads at once.
    static QMutex guard;
    static QHash<QString, std::shared_ptr<icu::DateFormat>> kept;
    const QByteArray zone = calendar.timeZone().id();
    const QString key = locale.name() + u'|' + QString::fromLatin1(zone);
    // Held until the function returns, so it covers the format call at the end as well as the
    // lookup.
    const QMutexLocker locked(&guard);
    auto found = kept.constFind(key);
    if (found == kept.constEnd()) {
        std::shared_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(
            icu::DateFormat::EStyle(icu::DateFormat::kMedium | icu::DateFormat::kRelative), phoneLocale(locale)));
        if (format) {
            // The format takes ownership of the zone. Without it the process's own zone would
            // apply, and a day's start could be written as the date before.
            format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.constData())));
            // A heading begins its line: "Today", not "today".
            UErrorCode status = U_ZERO_ERROR;
            format->setContext(UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE, status);
        }
        // A format that could not be made is kept as null too: it is not tried again, and its
        // headings fall back to the ISO date below.
        found = kept.insert(key, std::move(format));
    }
    if (!*found) return start.toQDateTime().toTimeZone(calendar.timeZone()).date().toString(Qt::ISODate);
    // ICU counts in milliseconds since 1970, hence the factor of 1000.
    icu::UnicodeString out;
    (*found)->format(UDate(start.secondsSince1970() * 1000.0), out);
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

QString PhoneSettingsModel::entryTime(Date at, const Calendar& calendar, const QLocale& locale) {
    return locale.toString(at.toQDateTime().toTimeZone(calendar.timeZone()).time(), QLocale::ShortFormat);
}

QString PhoneSettingsModel::shown(const QString& folder, const QString& home) {
    QString text = ConsoleReplies::displayPath(folder, home);
    // The length check keeps a lone "/" whole, while "~/Code/" becomes "~/Code".
    if (text.size() >= 2 && text.endsWith(u'/')) text.chop(1);
    return text;
}

QString PhoneSettingsModel::shown() const {
    return shown(settings.newFoldersParent(), m_home);
}

QString PhoneSettingsModel::nearestExisting(const QString& folder) {
    QString path = folder.isEmpty() ? QStringLiteral("/") : folder;
    while (!QFileInfo::exists(path)) {
        // Cuts one name per pass: when only "/a" exists, "/a/b/c" becomes "/a/b" and then "/a". A
        // trailing "/" is skipped in the search, so "/a/b/" goes straight to "/a". With no "/"
        // left but the first, or none at all, the answer is the root.
        const qsizetype cut = path.lastIndexOf(u'/', path.endsWith(u'/') ? path.size() - 2 : -1);
        if (cut <= 0) return QStringLiteral("/");
        path.truncate(cut);
    }
    return path;
}

QCoro::Task<QString> PhoneSettingsModel::chooserFolder() const {
    // The folder is copied out of the settings here, on the caller's thread, so the worker touches
    // only its own string.
    auto reading = runOnWorker([folder = settings.newFoldersParent()] { return nearestExisting(folder); });
    co_return co_await std::move(reading);
}

} // namespace corvane
