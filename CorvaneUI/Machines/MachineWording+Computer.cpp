/*
 * Builds the sentences shown about remote computers from their state, checks and removal data. The
 * functions only return text, and what they need beyond plain data, such as a session's name,
 * comes through callbacks that may be empty. Many of them produce fragments that others continue,
 * so the presence or absence of a final full stop is part of what each one promises. stateLine(),
 * line() and removalDialog() are the larger entry points; the helpers in the unnamed namespace and
 * the tmux, files and awk functions supply parts of their text.
 */
#include "CorvaneUI/Look/ListText.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/unistr.h>

#include <QHash>

#include <cmath>
#include <memory>

namespace corvane {

namespace {

const QString kSettings = QStringLiteral("Settings \u203A Remote Computers");
const QString kDot = QStringLiteral(" \u00B7 ");
const QString kEndsWithConnection = QStringLiteral("sessions there end when the connection does");
// Short enough for the list's line to show the danger.
const QString kHostKeyChanged = QStringLiteral("possible attack, host key changed");

// The attention is looked at only for needsYou; in other states its kind must not decide the
// wording.
bool signInNeeded(const MachineState& state) {
    return state.kind == MachineState::Kind::needsYou && state.attention.kind == MachineAttention::Kind::signIn;
}

// Everything but codex reads as Claude Code, so a further provider needs a branch here.
QString providerWords(ProviderID provider) {
    return provider == ProviderID::codex ? QStringLiteral("Codex") : QStringLiteral("Claude Code");
}

QString localeCount(qint64 count) {
    return QLocale().toString(count);
}

// One unit, its full name, as the locale writes a duration; empty when ICU gives nothing.
QString wideDuration(qint64 seconds) {
    struct Unit {
        qint64 seconds;
        icu::MeasureUnit* (*make)(UErrorCode&);
    };
    const Unit units[] = {{86400, &icu::MeasureUnit::createDay},
                          {3600, &icu::MeasureUnit::createHour},
                          {60, &icu::MeasureUnit::createMinute},
                          {1, &icu::MeasureUnit::createSecond}};
    // The units run from longest to shortest and the first that fits wins; seconds stay chosen for
    // 0. The count is cut to a whole number by integer division, so 5400 seconds become 1 hour and
    // 172800 become 2 days.
    const Unit* chosen = &units[3];
    for (const Unit& unit : units)
        if (seconds >= unit.seconds) {
            chosen = &unit;
            break;
        }
    UErrorCode status = U_ZERO_ERROR;
    const QLocale locale;
    // Qt calls its fallback locale "C", which names no language for ICU, so US English is asked
    // for instead.
    const icu::Locale icuLocale(locale.language() == QLocale::C ? "en_US" : locale.name().toUtf8().constData());
    icu::MeasureFormat format(icuLocale, UMEASFMT_WIDTH_WIDE, status);
    if (U_FAILURE(status)) return {};
    icu::MeasureUnit* unit = chosen->make(status);
    if (U_FAILURE(status) || !unit) return {};
    // The measure owns the unit.
    icu::Measure measure(icu::Formattable(double(seconds / chosen->seconds)), unit, status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString out;
    icu::FieldPosition position;
    format.formatMeasures(&measure, 1, out, position, status);
    if (U_FAILURE(status)) return {};
    // Both libraries store UTF-16, so the buffer can be read as QChar. The length is passed
    // because getBuffer() promises no terminating zero, and QString copies the text before out is
    // destroyed.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

QString elapsedSeconds(std::chrono::nanoseconds elapsed) {
    const double seconds = double(elapsed.count()) / 1e9;
    // QString's own formatting ignores the locale: a point whatever it is.
    return seconds < 0.1 ? QString::asprintf("%.2f s", seconds) : QString::asprintf("%.1f s", seconds);
}

// Leads with the system's readable word unless the name already starts with it: "linux" named
// "abc" gives "Linux · abc", while "Linux abc" stays as it is. An unknown system is shown by its
// own word.
QString systemLine(const MachineCheck::System& system) {
    const QString word = system.system == u"linux"    ? QStringLiteral("Linux")
                         : system.system == u"darwin" ? QStringLiteral("macOS")
                                                      : system.system;
    QStringList parts;
    if (system.systemName.startsWith(word))
        parts = {system.systemName};
    else
        parts = {word, system.systemName};
    parts.removeAll(QString());
    return parts.join(kDot);
}

// A positive skew means the other clock is ahead. The sign picks the words and the amount is taken
// without it: -7200 reads "2 hours behind this computer." in English. When wideDuration() is
// empty, plain seconds are written.
QString clockLine(double skew) {
    const qint64 rounded = qint64(std::llround(std::fabs(skew)));
    QString amount = wideDuration(rounded);
    if (amount.isEmpty()) amount = QString::number(qint64(std::fabs(skew))) + QStringLiteral(" seconds");
    return amount + (skew > 0 ? QStringLiteral(" ahead of") : QStringLiteral(" behind")) +
           QStringLiteral(" this computer. Times on its sessions will be off by that much.");
}

// A clause to follow "can't be stopped while", hence the lower-case start and no full stop.
// Connected ends in the same words as unreachable, because the caller asks only when the computer
// could not be reached.
QString whileNotStoppable(const MachineState& state) {
    switch (state.kind) {
    case MachineState::Kind::needsYou:
        return signInNeeded(state) ? QStringLiteral("it needs you to sign in")
                                   : QStringLiteral("it needs you in ") + kSettings;
    case MachineState::Kind::off:
        return QStringLiteral("it is not connected and didn't answer just now");
    case MachineState::Kind::connecting:
        return QStringLiteral("it is still connecting and didn't answer just now");
    case MachineState::Kind::unreachable:
    case MachineState::Kind::connected:
        break;
    }
    return QStringLiteral("it can't be reached");
}

// Prefers the name the callback knows, in quotation marks. With no callback, or no name found, the
// key's prefix tells the kind of session; an unrecognised prefix counts as a new session.
QString runningSessionName(const SessionKey& key,
                           const std::function<std::optional<QString>(const SessionKey&)>& sessionName) {
    if (sessionName)
        if (const std::optional<QString> named = sessionName(key))
            return QStringLiteral("\u201C") + *named + QStringLiteral("\u201D");
    const QString prefix = key.prefix();
    if (prefix == u"claude") return QStringLiteral("a Claude Code session");
    if (prefix == u"codex") return QStringLiteral("a Codex session");
    return QStringLiteral("a new session");
}

} // namespace

// A missing state is treated as off, so *state is read only in the needsYou case, where there is
// one. A connected computer is its bare name, since nothing stands in the way of choosing it.
QString MachineWording::machineChoice(const QString& name, const std::optional<MachineState>& state) {
    switch (state ? state->kind : MachineState::Kind::off) {
    case MachineState::Kind::needsYou:
        return name + (signInNeeded(*state) ? QStringLiteral(" \u00B7 needs you to sign in")
                                            : QStringLiteral(" \u00B7 needs you"));
    case MachineState::Kind::unreachable:
        return name + QStringLiteral(" \u00B7 unreachable");
    case MachineState::Kind::connecting:
        return name + QStringLiteral(" \u00B7 connecting");
    case MachineState::Kind::connected:
        return name;
    case MachineState::Kind::off:
        break;
    }
    return name + QStringLiteral(" \u00B7 not connected");
}

QString MachineWording::cantStartThere(const QString& name, const std::optional<MachineState>& state) {
    QString text = notConnectedClause(name, state) + QStringLiteral(", so a session can't start there now.");
    // Only two cases name a next step: off or no state gets where to connect, sign-in gets where
    // to sign in. The null test comes first, so *state below has a value.
    if (!state || state->kind == MachineState::Kind::off)
        text += QStringLiteral(" Connect it in ") + kSettings + u'.';
    else if (signInNeeded(*state))
        text += u' ' + kSettings + QStringLiteral(" has Sign In\u2026");
    return text;
}

QString MachineWording::notCopiedYet(const QString& name, const std::optional<MachineState>& state) {
    return notConnectedClause(name, state) + QStringLiteral(", so this transcript has not been copied yet.");
}

// The name is the lead of the line and, for differentMachine, also the subject of its clause, so
// it appears twice there. hostKeyChanged has fixed words and leaves the attention's reason out;
// the last two kinds depend on that reason.
QString MachineWording::needsYouTooltip(const QString& name, const MachineAttention& attention) {
    switch (attention.kind) {
    case MachineAttention::Kind::signIn:
        return name + QStringLiteral(" \u00B7 needs you to sign in");
    case MachineAttention::Kind::differentMachine:
        return name + kDot + name + QStringLiteral(" now reaches a different computer or account");
    case MachineAttention::Kind::hostKeyChanged:
        return name + QStringLiteral(" \u00B7 needs you: ") + kHostKeyChanged;
    case MachineAttention::Kind::unsafeControlFolder:
    case MachineAttention::Kind::unsupported:
        break;
    }
    if (attention.reason.isEmpty()) return name + QStringLiteral(" \u00B7 needs you");
    return name + QStringLiteral(" \u00B7 needs you: ") + attention.reason;
}

// States the connection in one line, without the computer's name except where another computer
// answers under it. The kinds with words of their own return inside the inner switch; the others
// break out of it to share the reason line below.
QString MachineWording::stateLine(const MachineStatus& status) {
    const MachineState& state = status.state;
    switch (state.kind) {
    case MachineState::Kind::needsYou: {
        const QString& reason = state.attention.reason;
        switch (state.attention.kind) {
        case MachineAttention::Kind::signIn:
            return reason.isEmpty() ? QStringLiteral("Needs you to sign in")
                                    : QStringLiteral("Needs you to sign in: ") + reason;
        case MachineAttention::Kind::differentMachine:
            return QStringLiteral("Needs you: ") + status.machine.name +
                   QStringLiteral(" now reaches a different computer or account");
        case MachineAttention::Kind::hostKeyChanged:
            return QStringLiteral("Needs you: ") + kHostKeyChanged;
        case MachineAttention::Kind::unsafeControlFolder:
        case MachineAttention::Kind::unsupported:
            break;
        }
        return reason.isEmpty() ? QStringLiteral("Needs you") : QStringLiteral("Needs you: ") + reason;
    }
    case MachineState::Kind::unreachable:
        return state.reason.isEmpty() ? QStringLiteral("Unreachable")
                                      : QStringLiteral("Unreachable: ") + state.reason;
    case MachineState::Kind::off:
        return QStringLiteral("Off");
    case MachineState::Kind::connecting:
        return QStringLiteral("Connecting\u2026");
    case MachineState::Kind::connected:
        break;
    }
    // Reached only when connected: the line goes on with the agents found there. With a path for
    // Codex alone and no version it reads "Connected · Codex".
    QStringList parts{QStringLiteral("Connected")};
    if (status.facts)
        for (const ProviderID provider : allProviderIDs) {
            const auto tool = status.facts->tools.constFind(provider);
            // An entry without a path counts as not found, like a missing entry; the version is
            // optional and is left out when unknown.
            if (tool == status.facts->tools.cend() || !tool->path) continue;
            parts.append(tool->version ? providerWords(provider) + u' ' + *tool->version : providerWords(provider));
        }
    return parts.join(kDot);
}

// Shortens just the line of a changed host key and hands every other state to stateLine(), so the
// two differ in that one case.
QString MachineWording::rowStateLine(const MachineStatus& status) {
    if (status.state.kind == MachineState::Kind::needsYou &&
        status.state.attention.kind == MachineAttention::Kind::hostKeyChanged)
        return QStringLiteral("Needs you: host key changed");
    return stateLine(status);
}

// Composes the warning in steps: what happened, where the old key is kept, and what to do next.
// The middle part is left out when the file is unknown, and the line number when it is not above
// 0, so partly filled changes still read as whole sentences.
QString MachineWording::hostKeyChanged(const QString& name, const HostKeyChange& change,
                                      const std::optional<QString>& home) {
    QString text = QStringLiteral("The key ") + name + QStringLiteral(" showed is not the one ssh keeps for it. "
                                                                     "Someone may be between this computer and ") +
                   name + QStringLiteral(", or ") + name + QStringLiteral(" was set up anew.");
    if (!change.knownHosts.isEmpty()) {
        text += QStringLiteral(" ssh keeps the old key in ") + abbreviated(change.knownHosts, home);
        if (change.line > 0) text += QStringLiteral(", line ") + QString::number(change.line);
        text += u'.';
    }
    text += QStringLiteral(" Ask whoever looks after ") + name +
            QStringLiteral(" for its host key\u2019s fingerprint, and only when it is the one shown here, ");
    text += change.canBeForgotten() ? QStringLiteral("forget the old key and sign in again.")
                                    : QStringLiteral("remove the old key with ssh-keygen -R and connect again.");
    return text;
}

// The key type goes before the fingerprint when it is known; without a fingerprint there is no key
// to show, so a sentence takes its place.
QString MachineWording::shownHostKey(const HostKeyChange& change) {
    if (change.fingerprint.isEmpty()) return QStringLiteral("ssh did not say which key it showed");
    return QStringLiteral("The key it shows: ") +
           (change.keyType.isEmpty() ? change.fingerprint : change.keyType + u' ' + change.fingerprint);
}

// Only words the question; nothing is removed here. change.host names the keys that go, because
// known_hosts entries are filed under the host ssh used, while name is what the computer is called
// in the text. Both change.host and change.knownHosts go into the message as they stand, so the
// caller has to pass a change that has them.
MachineWording::ForgetHostKeyDialog MachineWording::forgetHostKeyDialog(const QString& name,
                                                                       const HostKeyChange& change,
                                                                       const std::optional<QString>& home) {
    const QString file = abbreviated(change.knownHosts, home);
    // The key itself is shown above the message, on a line of its own.
    QString message = QStringLiteral("Forget it only if whoever looks after ") + name +
                      QStringLiteral(" says this is its host key. ");
    message += QStringLiteral("Every key ssh keeps for ") + change.host + QStringLiteral(" leaves ") + file +
               QStringLiteral(", as ssh-keygen -R does; the file as it was stays beside it, ending in .old. "
                              "Signing in then asks you to accept the key ") +
               name + QStringLiteral(" shows.");
    return {.title = QStringLiteral("Forget the old host key of ") + name + u'?',
            .message = message,
            .confirm = QStringLiteral("Forget Old Key")};
}

// The clause after "because" in removalDialog(), which adds the full stop. Attention kinds with no
// words of their own here break out of the inner switch to the settings clause. Connected shares
// the last return with unreachable: the dialog uses the clause only when the computer was not
// reachable.
QString MachineWording::folderStaysBecause(const QString& name, const MachineState& state) {
    switch (state.kind) {
    case MachineState::Kind::needsYou:
        switch (state.attention.kind) {
        case MachineAttention::Kind::signIn:
            return name + QStringLiteral(" needs you to sign in");
        case MachineAttention::Kind::differentMachine:
            return name + QStringLiteral(" now reaches a different computer or account");
        case MachineAttention::Kind::hostKeyChanged:
        case MachineAttention::Kind::unsafeControlFolder:
        case MachineAttention::Kind::unsupported:
            break;
        }
        return name + QStringLiteral(" needs you in ") + kSettings;
    case MachineState::Kind::off:
        return name + QStringLiteral(" is not connected, and didn't answer just now");
    case MachineState::Kind::connecting:
        return name + QStringLiteral(" is still connecting, and didn't answer just now");
    case MachineState::Kind::unreachable:
    case MachineState::Kind::connected:
        break;
    }
    return name + QStringLiteral(" can't be reached");
}

QString MachineWording::agentNotFound(ProviderID provider, const QString& name) {
    return providerWords(provider) + QStringLiteral(" was not found. If it is installed, set where in ") +
           kSettings + QStringLiteral(" \u203A ") + name + u'.';
}

QString MachineWording::listedButNotStarted(const QString& name) {
    return QStringLiteral("Corvane's folder on ") + name +
           QStringLiteral(" has a ' or \\ in its path, so sessions there can be listed but not started.");
}

QString MachineWording::cantResumeYet(const QString& name) {
    return QStringLiteral("Sessions on ") + name + QStringLiteral(" can be read here. Resuming them comes later.");
}

QString MachineWording::welcomeSentence() {
    return QStringLiteral("Sessions on remote computers are copied to this computer so that they can be listed.");
}

// No value means tmux there keeps sessions running, so there is nothing to warn of. All other
// cases share the opening and add their reason; what is left after the tests for TooOld and
// Unusable is treated as tmux not being installed.
std::optional<QString> MachineWording::notKeptRunning(const QString& name, const RemoteTmuxSupport& tmux) {
    const QString opening = QStringLiteral("Not kept running: this session ends when the connection to ") + name +
                            QStringLiteral(" does.");
    if (std::holds_alternative<RemoteTmuxSupport::Holds>(tmux.value)) return std::nullopt;
    if (const auto* old = std::get_if<RemoteTmuxSupport::TooOld>(&tmux.value))
        return opening + QStringLiteral(" Its tmux, ") + old->version +
               QStringLiteral(", is too old to keep sessions running (3.2a or later).");
    if (const auto* unusable = std::get_if<RemoteTmuxSupport::Unusable>(&tmux.value))
        return unusable->reason.isEmpty()
                   ? opening + QStringLiteral(" Its tmux can't keep sessions running.")
                   : opening + QStringLiteral(" Its tmux can't keep sessions running: ") + unusable->reason + u'.';
    return opening + QStringLiteral(" Install tmux there to keep sessions running.");
}

// The titles ending in a question mark are answered by line(): a failed verdict names the problem,
// a passed one is just a dash. The return after the switch is reached only by a value outside the
// enum.
QString MachineWording::title(MachineCheck::Item item) {
    using Item = MachineCheck::Item;
    switch (item) {
    case Item::reachable: return QStringLiteral("Reachable");
    case Item::system: return QStringLiteral("System");
    case Item::thisMac: return QStringLiteral("This computer?");
    case Item::alreadyAdded: return QStringLiteral("Already added?");
    case Item::tmux: return QStringLiteral("tmux");
    case Item::files: return QStringLiteral("Files");
    case Item::awk: return QStringLiteral("awk");
    case Item::claudeCode: return QStringLiteral("Claude Code");
    case Item::codex: return QStringLiteral("Codex");
    case Item::clock: return QStringLiteral("Clock");
    case Item::runtimeFolder: return QStringLiteral("Runtime folder");
    }
    return {};
}

// Gives a check its verdict and text. std::visit calls the lambda with the alternative that
// check.value holds, and if constexpr compiles just the branch for that type, so each branch can
// use its own fields. The final else takes every alternative not named above it: a new one would
// pass with a dash until it gets a branch.
std::pair<MachineWording::Verdict, QString>
MachineWording::line(const MachineCheck& check, const QString& name,
                     const std::function<std::optional<QString>(const MachineID&)>& addedAs,
                     const std::optional<QString>& home) {
    const QString dash = QStringLiteral("\u2014");
    return std::visit(
        [&](const auto& line) -> std::pair<Verdict, QString> {
            using Line = std::decay_t<decltype(line)>;
            if constexpr (std::is_same_v<Line, MachineCheck::Pending>) {
                return {Verdict::pending, QString()};
            } else if constexpr (std::is_same_v<Line, MachineCheck::Reachable>) {
                return {Verdict::passed, QStringLiteral("Signed in as ") + line.user + QStringLiteral(" (") +
                                             elapsedSeconds(line.elapsed) + u')'};
            } else if constexpr (std::is_same_v<Line, MachineCheck::Unreachable>) {
                return {Verdict::failed, line.lastLine};
            } else if constexpr (std::is_same_v<Line, MachineCheck::System>) {
                return {Verdict::passed, systemLine(line)};
            } else if constexpr (std::is_same_v<Line, MachineCheck::UnsupportedSystem>) {
                if (line.busybox)
                    return {Verdict::failed, name + QStringLiteral("'s tools are BusyBox's, which Corvane can't use yet.")};
                return {Verdict::failed,
                        name + QStringLiteral(" runs ") + line.os + QStringLiteral(", which Corvane can't use yet.")};
            } else if constexpr (std::is_same_v<Line, MachineCheck::ThisMacUnknown>) {
                return {Verdict::failed,
                        QStringLiteral("Corvane can't tell whether this is this computer: ") + line.reason + u'.'};
            } else if constexpr (std::is_same_v<Line, MachineCheck::AlreadyAdded>) {
                // The callback may be empty or not know the computer; the name being added then
                // stands in.
                const std::optional<QString> added = addedAs ? addedAs(line.machine) : std::nullopt;
                return {Verdict::failed,
                        QStringLiteral("That's ") + added.value_or(name) + QStringLiteral(", which is already added.")};
            } else if constexpr (std::is_same_v<Line, MachineCheck::Tmux>) {
                return tmux(line.support, name);
            } else if constexpr (std::is_same_v<Line, MachineCheck::Files>) {
                return files(line.support);
            } else if constexpr (std::is_same_v<Line, MachineCheck::Awk>) {
                return awk(line.support, name, home);
            } else if constexpr (std::is_same_v<Line, MachineCheck::Tool>) {
                // A missing agent gives a caution, never a failed verdict, and an unknown version
                // is simply left out.
                if (!line.tool.path) return {Verdict::caution, QStringLiteral("Not found on the login shell's PATH")};
                QStringList parts{abbreviated(*line.tool.path, home)};
                if (line.tool.version) parts.append(*line.tool.version);
                if (line.provider == ProviderID::codex && line.tool.runsInBackgroundService)
                    parts.append(QStringLiteral("runs sessions in its background service"));
                return {Verdict::passed, parts.join(kDot)};
            } else if constexpr (std::is_same_v<Line, MachineCheck::Clock>) {
                // Up to a minute either way, 60 included, counts as in step; 61 already gives a
                // caution, worded as 1 minute.
                if (std::fabs(line.skew) <= 60) return {Verdict::passed, QStringLiteral("In step")};
                return {Verdict::caution, clockLine(line.skew)};
            } else if constexpr (std::is_same_v<Line, MachineCheck::RuntimeFolder>) {
                if (line.terminalSafe) return {Verdict::passed, abbreviated(line.path, home)};
                return {Verdict::caution, QStringLiteral("Its path has a ' or \\ in it, so sessions there can be "
                                                         "listed but not opened live.")};
            } else if constexpr (std::is_same_v<Line, MachineCheck::IsThisMac>) {
                return {Verdict::failed, QStringLiteral("That's this computer.")};
            } else {
                // Not this computer, and not added yet: nothing to report.
                return {Verdict::passed, dash};
            }
        },
        check.value);
}

// Judges by what happens to sessions when the connection drops: only Holds passes, and every other
// case is a caution that says sessions end with the connection and, where there is one, gives a
// remedy.
std::pair<MachineWording::Verdict, QString> MachineWording::tmux(const RemoteTmuxSupport& support,
                                                                 const QString& name) {
    if (const auto* holds = std::get_if<RemoteTmuxSupport::Holds>(&support.value)) {
        QString text = holds->version + QStringLiteral(" \u00B7 sessions keep running when the connection drops");
        // The text so far has no full stop, so one goes before the sentence, which brings its own
        // at the end.
        if (!holds->losses.isEmpty()) text += QStringLiteral(". ") + lossesSentence(holds->losses);
        return {Verdict::passed, text};
    }
    if (const auto* old = std::get_if<RemoteTmuxSupport::TooOld>(&support.value))
        return {Verdict::caution,
                old->version + QStringLiteral(" is too old (3.2a or later) \u00B7 ") + kEndsWithConnection + u'.'};
    if (const auto* unusable = std::get_if<RemoteTmuxSupport::Unusable>(&support.value)) {
        // A tmux that did not say which it is has no version to lead with; the one to mend is named.
        if (unusable->version.isEmpty())
            return {Verdict::caution, unusable->reason + kDot + kEndsWithConnection + QStringLiteral(". Put tmux 3.2a or "
                                      "later first on the login shell's PATH on ") + name +
                                      QStringLiteral(" to keep them running.")};
        return {Verdict::caution, unusable->version + kDot + unusable->reason + kDot + kEndsWithConnection + u'.'};
    }
    return {Verdict::caution, QStringLiteral("Not found \u00B7 ") + kEndsWithConnection +
                                  QStringLiteral(". Install tmux on ") + name + QStringLiteral(" to keep them running.")};
}

// Editing that loses access lists still passes, with a note. Read-only support is a caution that
// names the cause, and whatever is neither Editable nor ReadOnly means the files cannot be read.
std::pair<MachineWording::Verdict, QString> MachineWording::files(const RemoteFileSupport& support) {
    if (const auto* editable = std::get_if<RemoteFileSupport::Editable>(&support.value)) {
        if (editable->keepsAccessLists) return {Verdict::passed, QStringLiteral("Files can be edited here")};
        // No-break spaces and hyphens keep the parenthesis on one line.
        return {Verdict::passed, QStringLiteral("Files can be edited here \u00B7 access lists aren't kept by a save "
                                                "(no\u00A0cp\u00A0\u2011\u2011attributes\u2011only)")};
    }
    if (const auto* readOnly = std::get_if<RemoteFileSupport::ReadOnly>(&support.value)) {
        switch (readOnly->cause) {
        case ReadOnlyCause::noDigestTool:
            return {Verdict::caution,
                    QStringLiteral("sha256sum, shasum or openssl was not found \u00B7 files here open read-only")};
        case ReadOnlyCause::noBase64Decoder:
            return {Verdict::caution, QStringLiteral("base64 can't decode \u00B7 files here open read-only")};
        case ReadOnlyCause::noRuntimeFolder:
            break;
        }
        return {Verdict::caution,
                QStringLiteral("Corvane's folder there couldn't be made \u00B7 files here open read-only")};
    }
    return {Verdict::caution,
            QStringLiteral("Can't be read \u00B7 its find, stat or realpath isn't one Corvane can use")};
}

// The path leads and a known version follows it. std::get throws when its type is not the one
// held, so this relies on Works and Unusable being the only alternatives.
std::pair<MachineWording::Verdict, QString> MachineWording::awk(const RemoteAwkSupport& support, const QString& name,
                                                                const std::optional<QString>& home) {
    if (const auto* works = std::get_if<RemoteAwkSupport::Works>(&support.value)) {
        QStringList parts{abbreviated(works->path, home)};
        if (!works->version.isEmpty()) parts.append(works->version);
        return {Verdict::passed, parts.join(kDot)};
    }
    const auto& unusable = std::get<RemoteAwkSupport::Unusable>(support.value);
    return {Verdict::caution, unusable.reason + kDot +
                                  QStringLiteral("new sessions and files there aren't followed. ") + awkRemedy(name)};
}

// A whole sentence with its own full stop, so it can close a text, as awk() does.
QString MachineWording::awkRemedy(const QString& name) {
    return QStringLiteral("Put mawk or gawk first on the login shell's PATH on ") + name + u'.';
}

// The empty list has to return early: taking the first letter and the last clause below needs at
// least one clause. Each loss adds one clause, in the order given.
QString MachineWording::lossesSentence(const QList<RemoteTmuxSupport::TmuxLoss>& losses) {
    if (losses.isEmpty()) return {};
    QStringList clauses;
    for (const RemoteTmuxSupport::TmuxLoss loss : losses)
        switch (loss) {
        case RemoteTmuxSupport::TmuxLoss::links:
            clauses.append(QStringLiteral("links the agents print can't be clicked"));
            break;
        case RemoteTmuxSupport::TmuxLoss::themeQueries:
            clauses.append(QStringLiteral("the agents can't tell whether the theme is light or dark"));
            break;
        case RemoteTmuxSupport::TmuxLoss::deadPaneLine:
            clauses.append(QStringLiteral("a session that ended shows a line from tmux under its last screen"));
            break;
        }
    QString sentence;
    QString note;
    // Joins by count: one clause alone, two with ", and ", three or more with commas and a final
    // ", and ".
    if (clauses.size() == 1) {
        sentence = clauses.first();
        note = QStringLiteral("tmux 3.4 doesn't have this");
    } else if (clauses.size() == 2) {
        sentence = clauses.join(QStringLiteral(", and "));
        note = QStringLiteral("tmux 3.4 has both");
    } else {
        sentence = clauses.mid(0, clauses.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(", and ") +
                   clauses.last();
        note = QStringLiteral("tmux 3.4 has none of these");
    }
    // The clauses start in lower case because a clause may land in the middle; whichever comes
    // first is capitalised here.
    sentence[0] = sentence[0].toUpper();
    return sentence + QStringLiteral(" (") + note + QStringLiteral(").");
}

// Turns a symbol's name into words for people, with the table built on first use. A symbol missing
// from the table is returned unchanged, so a new icon shows its raw name until it is added here.
QString MachineWording::iconName(const QString& symbol) {
    static const QHash<QString, QString> names{
        {QStringLiteral("server.rack"), QStringLiteral("Server rack")},
        {QStringLiteral("pc"), QStringLiteral("PC")},
        {QStringLiteral("desktopcomputer"), QStringLiteral("Desktop computer")},
        {QStringLiteral("laptopcomputer"), QStringLiteral("Laptop")},
        {QStringLiteral("macmini"), QStringLiteral("Mac mini")},
        {QStringLiteral("display"), QStringLiteral("Display")},
        {QStringLiteral("cpu"), QStringLiteral("Chip")},
        {QStringLiteral("externaldrive"), QStringLiteral("External drive")},
        {QStringLiteral("shippingbox"), QStringLiteral("Box")},
        {QStringLiteral("cube"), QStringLiteral("Cube")},
        {QStringLiteral("hexagon"), QStringLiteral("Hexagon")},
        {QStringLiteral("triangle"), QStringLiteral("Triangle")},
        {QStringLiteral("diamond"), QStringLiteral("Diamond")},
        {QStringLiteral("circle.grid.2x2"), QStringLiteral("Four circles")},
        {QStringLiteral("questionmark.square.dashed"), QStringLiteral("Unknown computer")},
    };
    return names.value(symbol, symbol);
}

QString MachineWording::folder(const QString& path, const std::optional<QString>& name) {
    return name ? *name + QStringLiteral(": ") + path : path;
}

// Writes a byte count in units of 1000, in the locale's digits. Below a million it uses whole
// numbers, rounded to the nearest thousand from 1000 up: 1 is "1 byte", 1499 is "1 KB" and 1500 is
// "2 KB". Negative counts read as 0.
QString MachineWording::size(qint64 bytes) {
    const QLocale locale;
    const qint64 count = std::max<qint64>(bytes, 0);
    if (count < 1000)
        return locale.toString(count) + (count == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    if (count < 1000000) return locale.toString((count + 500) / 1000) + QStringLiteral(" KB");
    static const char* const units[] = {"bytes", "KB", "MB", "GB", "TB"};
    double value = double(count);
    int unit = 0;
    // From a million up, one decimal: 2500000 is divided twice and reads "2.5 MB" in English. The
    // bound on unit keeps the index inside the five names, so amounts beyond TB stay in TB.
    while (value >= 1000 && unit < 4) {
        value /= 1000;
        ++unit;
    }
    return locale.toString(value, 'f', 1) + u' ' + QLatin1StringView(units[unit]);
}

QString MachineWording::mirrorSentence(const QString& name, qint64 bytes) {
    // "a copy … (0 bytes)" would read as a copy that is there: with nothing copied, the sentence says so.
    if (bytes <= 0)
        return QStringLiteral("There is no copy of ") + name +
               QStringLiteral("'s Claude Code and Codex transcripts on this computer.");
    return QStringLiteral("Corvane keeps a copy of ") + name +
           QStringLiteral("'s Claude Code and Codex transcripts on this computer (") + size(bytes) +
           QStringLiteral(") so that it can list and search them. Removing ") + name + QStringLiteral(" deletes it.");
}

// The count of programs picks singular or plural in both halves, so they agree: one program gives
// "in a terminal" and "ends it", two give "in terminals" and "ends them". removalDialog() calls it
// only with a list that is not empty.
QString MachineWording::busyTerminals(const QStringList& programs, const QString& name) {
    const bool one = programs.size() == 1;
    return runningSentence(programs) + (one ? QStringLiteral(" in a terminal") : QStringLiteral(" in terminals")) +
           QStringLiteral(" on ") + name + QStringLiteral(", and removing ") + name +
           (one ? QStringLiteral(" ends it.") : QStringLiteral(" ends them."));
}

QString MachineWording::unsavedFilesClose(qint64 count, const QString& name) {
    if (count == 1)
        return QStringLiteral("1 file on ") + name +
               QStringLiteral(" has unsaved edits; removing it closes that file.");
    return localeCount(count) + QStringLiteral(" files on ") + name +
           QStringLiteral(" have unsaved edits; removing it closes them.");
}

// Composes the question asked before a computer is removed; it removes nothing itself. The body,
// what is deleted and what is kept, is written first, and the sentences about running programs are
// then put in front of it. Whether the computer is reachable decides most of the text: if so, its
// folder goes and sessions are stopped; if not, the folder stays with the reason why, and sessions
// may go on running.
MachineWording::RemovalDialog
MachineWording::removalDialog(const QString& name, const MachineRemoval& removal,
                              const std::function<std::optional<QString>(const SessionKey&)>& sessionName) {
    const QString sessions = removal.sessionCount == 1
                                 ? QStringLiteral("Its one session leaves the list")
                                 : QStringLiteral("Its ") + localeCount(removal.sessionCount) +
                                       QStringLiteral(" sessions leave the list");
    const QString copy = QStringLiteral("the ") + size(removal.mirrorBytes) +
                         QStringLiteral(" copy of its transcripts on this computer is deleted");
    // "the 0 bytes copy" would read as a copy that is there: with nothing copied, the sentence says so.
    const bool copied = removal.mirrorBytes > 0;
    const QString noCopy = QStringLiteral(" There is no copy of its transcripts on this computer.");
    const QString stays = QStringLiteral(" Corvane's folder on ") + name +
                          QStringLiteral(", a few kilobytes, stays until it is deleted by hand, because ") +
                          folderStaysBecause(name, removal.state) + u'.';
    QString message;
    // Four bodies, from reachable or not and copied or not. The parts fit by punctuation: sessions
    // and copy end without a full stop, while noCopy and stays begin with a space and bring their
    // own.
    if (removal.isReachable)
        message = copied ? sessions + QStringLiteral(", and ") + copy + QStringLiteral(", along with Corvane's folder on ") +
                               name + u'.'
                         : sessions + QStringLiteral(", and Corvane's folder on ") + name + QStringLiteral(" is deleted.") +
                               noCopy;
    else
        message = copied ? sessions + QStringLiteral(", and ") + copy + u'.' + stays : sessions + u'.' + noCopy + stays;
    // Added on all four paths, so it ends the message whatever is put before it later.
    message += QStringLiteral(" Nothing of Claude Code's or Codex's on ") + name +
               QStringLiteral(" is touched. Renames, pins, themes and favourites are kept, and come back if ") +
               name + QStringLiteral(" is added again.");

    QStringList named;
    for (const SessionKey& key : removal.running)
        named.append(runningSessionName(key, sessionName));
    const QString list = joinedList(named);
    const bool one = removal.running.size() == 1;

    RemovalDialog dialog{.title = QStringLiteral("Remove ") + name + u'?', .message = {}, .confirm = {}};
    if (removal.isReachable) {
        // Prepending reverses the order: terminals go in first so that running sessions end up
        // before them, at the very start.
        if (!removal.busyShells.isEmpty()) message = busyTerminals(removal.busyShells, name) + u' ' + message;
        if (!removal.running.isEmpty()) {
            message = QStringLiteral("Corvane is running ") + list + QStringLiteral(" on ") + name +
                      (one ? QStringLiteral(", and it is stopped first. ")
                           : QStringLiteral(", and they are stopped first. ")) +
                      message;
            dialog.confirm = QStringLiteral("Stop Them and Remove");
        } else {
            dialog.confirm = QStringLiteral("Remove");
        }
    } else {
        // Nothing can be stopped from here, so the button promises less, and busy shells are not
        // mentioned.
        dialog.confirm = QStringLiteral("Remove Anyway");
        if (!removal.running.isEmpty()) {
            QString lead = list + QStringLiteral(" may still be running on ") + name +
                           QStringLiteral(", and can't be stopped while ") + whileNotStoppable(removal.state) + u'.';
            // Only off gets the hint to cancel and connect; in other states the lead ends with why
            // the sessions can't be stopped.
            if (removal.state.kind == MachineState::Kind::off)
                lead += (one ? QStringLiteral(" To stop it first, Cancel and connect ")
                             : QStringLiteral(" To stop them first, Cancel and connect ")) +
                        name + u'.';
            message = lead + u' ' + message;
        }
    }
    dialog.message = message;
    return dialog;
}

} // namespace corvane
