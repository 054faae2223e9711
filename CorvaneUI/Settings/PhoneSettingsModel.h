#pragma once

#include "CorvaneModel/Foundation/Calendar.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/PhoneConsole/PhoneConsoleLog.h"

#include <QCoroTask>
#include <QList>
#include <QLocale>
#include <QString>

namespace corvane {

class AppSettings;

// What the Claude App tab derives from the settings: the folder for new folders as shown, and where its
// chooser opens.
class PhoneSettingsModel {
public:
    PhoneSettingsModel(AppSettings& settings, QString home)
        : settings(settings)
        , m_home(std::move(home)) {}

    // The folder with the home folder as "~" and no trailing "/".
    QString shown() const;
    static QString shown(const QString& folder, const QString& home);
    // The setting's folder or, when it is gone, its nearest existing parent ("/" at worst); read on a worker.
    QCoro::Task<QString> chooserFolder() const;
    // The same, read here. Reads the disk.
    static QString nearestExisting(const QString& folder);

    // How the console's status line reads: its symbol, colour and words, and whether it offers "Try Again".
    struct StatusLine {
        QString symbol;
        NamedColor color = NamedColor::secondary();
        QString words;
        bool offersTryAgain = false;
    };
    static StatusLine statusLine(const PhoneConsole::Status& status);

    // One day of the console log: its start and its entries in log order.
    struct Day {
        Date start;
        QList<PhoneConsoleLog::Entry> entries;
        bool operator==(const Day&) const = default;
    };
    // Neighbouring entries of one calendar day grouped, in log order (newest first).
    static QList<Day> days(const QList<PhoneConsoleLog::Entry>& entries, const Calendar& calendar);
    // A day's heading: the medium date, or the locale's word for today or yesterday.
    static QString dayHeading(Date start, const Calendar& calendar, const QLocale& locale = QLocale());
    // An entry's time in the locale's short format.
    static QString entryTime(Date at, const Calendar& calendar, const QLocale& locale = QLocale());

    AppSettings& settings;

private:
    QString m_home;
};

} // namespace corvane
