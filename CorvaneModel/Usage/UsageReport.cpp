/*
 * Turns a recorded week of usage into the parameters of an update check. make() builds each
 * parameter with its sent and its displayed form, passes the list through isWellFormed(), and adds
 * the details when they are due or a preview is wanted. Counts are reduced to ranges and versions
 * to major and minor number before that check. The texts produced here, the shapes accepted and
 * the key list have to agree, because a parameter that does not fit is dropped without an error.
 */
#include "CorvaneModel/Usage/UsageReport.h"

#include <QRegularExpression>

namespace corvane {

namespace {

bool isDecimalDigit(QChar c) {
    // Only ASCII digits count; QChar::isDigit() would also take the digits of other scripts.
    return c >= u'0' && c <= u'9';
}

// Both length bounds are inclusive. A `least` of 1 or more also rules out empty text, for which
// all_of alone would be true.
bool allDigits(QStringView text, qsizetype least, qsizetype most) {
    if (text.size() < least || text.size() > most) return false;
    return std::all_of(text.begin(), text.end(), isDecimalDigit);
}

bool isOneOf(const QString& value, std::initializer_list<const char16_t*> accepted) {
    for (const char16_t* candidate : accepted)
        if (value == QStringView(candidate)) return true;
    return false;
}

// [0-9]{1,4}\.[0-9]{1,4}
bool isMinorVersion(const QString& value) {
    const qsizetype dot = value.indexOf(u'.');
    if (dot < 0) return false;
    // The split is at the first dot, so in "2.0.14" the right part is "0.14", whose dot is no
    // digit, and the value fails.
    return allDigits(QStringView(value).left(dot), 1, 4) && allDigits(QStringView(value).mid(dot + 1), 1, 4);
}

// 2000-01 … 2099-12
bool isInstalledMonth(const QString& value) {
    // The length is tested first, which keeps the index and the slices below within the text.
    if (value.size() != 7 || !value.startsWith(u"20") || value[4] != u'-') return false;
    if (!allDigits(QStringView(value).mid(2, 2), 2, 2) || !allDigits(QStringView(value).mid(5, 2), 2, 2))
        return false;
    // Both characters are known to be digits, so the conversion cannot fail. "2024-13" gets this
    // far and is refused for its month.
    const int month = QStringView(value).mid(5, 2).toInt();
    return month >= 1 && month <= 12;
}

QString usedValue(bool used) {
    return used ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

QList<UsageReport::Parameter> UsageReport::parameters() const {
    // Absent and empty details give the same list here; only the `details` field itself tells them
    // apart.
    return details ? everyCheck + *details : everyCheck;
}

const QStringList& UsageReport::detailKeys() {
    // Built on the first call and then shared by reference. The order is that of the details in
    // make(); a new key needs a place in both lists and a shape in isWellFormed().
    static const QStringList keys{
        QStringLiteral("report"),  QStringLiteral("installed"), QStringLiteral("days"),
        QStringLiteral("started"), QStringLiteral("resumed"),   QStringLiteral("claude"),
        QStringLiteral("codex"),   QStringLiteral("remote"),    QStringLiteral("phone"),
        QStringLiteral("editor"),  QStringLiteral("shells"),    QStringLiteral("overview"),
        QStringLiteral("files"),   QStringLiteral("notice"),    QStringLiteral("tmux"),
        QStringLiteral("unclean"),
    };
    return keys;
}

UsageReport UsageReport::make(const Inputs& inputs, Purpose purpose) {
    const auto p = [](const char* key, QString value, const char* displayKey, QString displayValue) {
        return Parameter{QString::fromLatin1(key), std::move(value), QString::fromUtf8(displayKey),
                         std::move(displayValue)};
    };
    // Leaves out the single parameter that does not fit and keeps the rest in order. Previews pass
    // through it too, so they show no value that a check would drop.
    const auto wellFormed = [](const QList<Parameter>& all) {
        QList<Parameter> kept;
        for (const Parameter& parameter : all)
            if (isWellFormed(parameter)) kept.append(parameter);
        return kept;
    };

    // An osMajor left at 0 becomes "0", which isWellFormed() refuses, so the report then has no
    // "os" at all.
    const QString os = QString::number(inputs.osMajor);
    const bool arm = inputs.architecture == Architecture::arm64;
    QList<Parameter> everyCheck{
        p("os", os, "macOS", os),
        p("arch", toRaw(inputs.architecture), "Architecture",
          arm ? QStringLiteral("Apple silicon") : QStringLiteral("Intel")),
    };
    // On later checks the key is missing; it is not sent as "0".
    if (inputs.firstCheck)
        everyCheck.append(p("first", QStringLiteral("1"), "First check", QStringLiteral("Yes")));

    UsageReport report;
    report.everyCheck = wellFormed(everyCheck);

    // A preview gets the details whether or not sharing is on and however young the week is. A
    // real check gets them only when isDue() agrees.
    const bool makeDetails = purpose == Purpose::preview ||
                             isDue(inputs.sharing, inputs.checksAutomatically, inputs.week, inputs.now);
    if (!makeDetails) return report;

    const UsageWeek& w = inputs.week;
    // What is sent is "0" or "1" in each case; the two wordings affect only the display.
    const auto feature = [&](const char* key, const char* displayKey, UsageWeek::Feature f, const char* yes,
                             const char* no) {
        const bool used = w.used.contains(f);
        return p(key, usedValue(used), displayKey, QString::fromLatin1(used ? yes : no));
    };
    // daysOpen() gives at most 7, which fits the single digit that isWellFormed() expects.
    const int days = w.daysOpen(inputs.now, inputs.calendar);
    // A week in which no hosting was recorded is reported as bundled.
    const UsageWeek::Hosting tmux = w.tmux.value_or(UsageWeek::Hosting::bundled);
    // The sent and the displayed value come from the same input but can differ: without a Claude
    // Code version "0" is sent and "Not used" is shown. Seven started sessions appear as "6-20" in
    // both.
    const QList<Parameter> details{
        p("report", QStringLiteral("1"), "Report format", QStringLiteral("1")),
        p("installed", inputs.installed, "Installed", inputs.installed),
        p("days", QString::number(days), "Days open", QString::number(days) + QStringLiteral(" of 7")),
        p("started", sessions(w.started), "Sessions started", sessions(w.started)),
        p("resumed", sessions(w.resumed), "Sessions resumed", sessions(w.resumed)),
        p("claude", w.claudeCode.value_or(QStringLiteral("0")), "Claude Code",
          w.claudeCode.value_or(QStringLiteral("Not used"))),
        p("codex", w.codex.value_or(QStringLiteral("0")), "Codex",
          w.codex.value_or(QStringLiteral("Not used"))),
        feature("remote", "Remote computers", UsageWeek::Feature::remote, "Used", "Not used"),
        p("phone", usedValue(inputs.phone), "Claude App",
          inputs.phone ? QStringLiteral("On") : QStringLiteral("Off")),
        feature("editor", "Editor", UsageWeek::Feature::editor, "Used", "Not used"),
        feature("shells", "Terminals beside a session", UsageWeek::Feature::shells, "Used", "Not used"),
        feature("overview", "Show All Sessions", UsageWeek::Feature::overview, "Used", "Not used"),
        feature("files", "File panel", UsageWeek::Feature::files, "Used", "Not used"),
        feature("notice", "Format notice", UsageWeek::Feature::notice, "Shown", "Not shown"),
        p("tmux", toRaw(tmux), "tmux", displayName(tmux)),
        p("unclean", unclean(w.unclean), "Ended without quitting", unclean(w.unclean)),
    };
    report.details = wellFormed(details);
    return report;
}

bool UsageReport::isDue(bool sharing, bool checksAutomatically, const UsageWeek& w, Date now) {
    // A week of exactly 604800 seconds is due, and one that starts after `now` is not. The
    // parameter is called `w` here so that `week` still means the constant.
    return sharing && checksAutomatically && now.secondsSince(w.start) >= static_cast<double>(week);
}

bool UsageReport::isWellFormed(const Parameter& parameter) {
    const QString& key = parameter.key;
    const QString& value = parameter.value;
    // allDigits() guarantees a first character before it is read. "22" passes, "022" does not.
    if (key == u"os") return allDigits(value, 1, 3) && value[0] != u'0';
    if (key == u"arch") return isOneOf(value, {u"arm64", u"x86_64"});
    if (key == u"first" || key == u"report") return value == u"1";
    if (key == u"installed") return isInstalledMonth(value);
    if (key == u"days") return value.size() == 1 && value[0] >= u'0' && value[0] <= u'7';
    if (key == u"started" || key == u"resumed") return isOneOf(value, {u"0", u"1-5", u"6-20", u"21+"});
    if (key == u"claude" || key == u"codex") return value == u"0" || isMinorVersion(value);
    if (isOneOf(key, {u"remote", u"phone", u"editor", u"shells", u"overview", u"files", u"notice"}))
        return isOneOf(value, {u"0", u"1"});
    if (key == u"tmux") return isOneOf(value, {u"bundled", u"path", u"none"});
    if (key == u"unclean") return isOneOf(value, {u"0", u"1", u"2-5", u"6+"});
    // A key without a rule above is refused, so a new parameter stays out of the report until its
    // shape is added.
    return false;
}

std::optional<QString> UsageReport::minorVersion(const QString& version) {
    // One compiled expression per thread; matching on a shared one is not documented as thread-safe.
    thread_local const QRegularExpression pattern(QStringLiteral("\\b([0-9]{1,4})\\.([0-9]{1,4})"),
                                                  QRegularExpression::UseUnicodePropertiesOption);
    // The word boundary keeps the match from starting inside a longer number: "12345.6" has five
    // digits before the dot and gives nothing.
    const QRegularExpressionMatch match = pattern.match(version);
    if (!match.hasMatch()) return std::nullopt;
    // Going through int removes leading zeros, so "02.05" becomes "2.5". Four digits at most fit
    // easily, and the result has the shape isMinorVersion() accepts.
    return QString::number(match.capturedView(1).toInt()) + u'.' +
           QString::number(match.capturedView(2).toInt());
}

// The limits belong to the lower range: 5 gives "1-5", 6 gives "6-20" and 21 gives "21+". Negative
// counts are reported as "0". isWellFormed() lists these same texts, so both change together.
QString UsageReport::sessions(qint64 count) {
    if (count < 1) return QStringLiteral("0");
    if (count <= 5) return QStringLiteral("1-5");
    if (count <= 20) return QStringLiteral("6-20");
    return QStringLiteral("21+");
}

// One has a range of its own, so 1 gives "1" while 2 gives "2-5". These texts too are repeated in
// isWellFormed().
QString UsageReport::unclean(qint64 count) {
    if (count < 1) return QStringLiteral("0");
    if (count == 1) return QStringLiteral("1");
    if (count <= 5) return QStringLiteral("2-5");
    return QStringLiteral("6+");
}

QString toRaw(UsageReport::Architecture architecture) {
    return architecture == UsageReport::Architecture::arm64 ? QStringLiteral("arm64")
                                                            : QStringLiteral("x86_64");
}

template <>
std::optional<UsageReport::Architecture> fromRaw<UsageReport::Architecture>(const QString& raw) {
    if (raw == u"arm64") return UsageReport::Architecture::arm64;
    if (raw == u"x86_64") return UsageReport::Architecture::x86_64;
    return std::nullopt;
}

} // namespace corvane
