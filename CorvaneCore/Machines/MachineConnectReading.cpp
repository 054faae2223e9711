/*
 * Turns what a computer reported on connecting into checklist lines, and judges whether its
 * system, tmux and awk can be used. The functions keep no state and run nothing; they depend only
 * on their arguments. `checklist` takes the tmux verdict, the tools and the clock from the facts,
 * and reads files, awk and the runtime folder from the report. Version answers that can't be used
 * go through `shownAnswer` before they are quoted in a reason.
 */
#include "CorvaneCore/Machines/MachineConnectReading.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"

namespace corvane::MachineConnectReading {

namespace {

// What a program there answered, as the checklist can show it: its first line, control characters and invalid
// bytes as "\uFFFD", cut after a few words, in quotes.
QString shownAnswer(const QString& answer) {
    constexpr qsizetype longest = 48;
    QString line = answer.section(u'\n', 0, 0).section(u'\r', 0, 0);
    // Worked out before the truncation, which would hide the length. The trimmed answer is
    // compared so that a closing line break alone earns no ellipsis: "abc\n" is shown whole, while
    // "a\nb" is shown as "a" with one.
    const bool cut = line.size() > longest || line.size() < answer.trimmed().size();
    line.truncate(longest);
    // Works on UTF-16 units, so a character outside the basic plane is two surrogates and becomes
    // two replacement characters. Format characters go too, as they could reorder or hide the text
    // around them.
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c.category() == QChar::Other_Surrogate || c.category() == QChar::Other_PrivateUse ||
            c.category() == QChar::Other_NotAssigned)
            c = QChar(QChar::ReplacementCharacter);
    return QStringLiteral("\u201C") + line.trimmed() + (cut ? QStringLiteral("\u2026") : QString()) +
           QStringLiteral("\u201D");
}

// Whatever is neither unsupported nor Linux is called "darwin", so a further system in the variant
// needs a case of its own here.
QString systemWord(const RemoteConnectReport::System& system) {
    if (const auto* other = std::get_if<RemoteConnectReport::Unsupported>(&system)) return other->name;
    return std::holds_alternative<RemoteConnectReport::Linux>(system) ? QStringLiteral("linux")
                                                                      : QStringLiteral("darwin");
}

} // namespace

// The unsupported system is tested first, so its own name is given as the cause even where the
// tools are BusyBox's. None means that the system is no reason to refuse.
std::optional<MachineCheck> systemRefusal(const RemoteConnectReport& report) {
    if (std::holds_alternative<RemoteConnectReport::Unsupported>(report.system))
        return MachineCheck{MachineCheck::UnsupportedSystem{systemWord(report.system), false}};
    if (report.userland == RemoteConnectReport::Userland::busybox)
        return MachineCheck{MachineCheck::UnsupportedSystem{systemWord(report.system), true}};
    return std::nullopt;
}

MachineCheck systemLine(const RemoteConnectReport& report) {
    if (auto refusal = systemRefusal(report)) return *std::move(refusal);
    return {MachineCheck::System{systemWord(report.system), report.systemName.value_or(QString())}};
}

// Holds the items from tmux on, in the order of `MachineCheck::allCases`; the lines before them
// are not made here. A report without a runtime folder still gets its line, with an empty path.
QList<MachineCheck> checklist(const MachineFacts& facts, const RemoteConnectReport& report) {
    QList<MachineCheck> lines{{MachineCheck::Tmux{facts.tmux}},
                              {MachineCheck::Files{RemoteFileSupport::fromReport(report)}},
                              {MachineCheck::Awk{awkSupport(report)}}};
    for (const auto provider : allProviderIDs)
        lines.append({MachineCheck::Tool{provider, facts.tools.value(provider)}});
    lines.append({MachineCheck::Clock{facts.clockSkew}});
    lines.append({MachineCheck::RuntimeFolder{report.runtimeFolder.value_or(QString()),
                                              report.isRuntimeFolderTerminalSafe()}});
    return lines;
}

// The tests run from the most basic obstacle to the finest, and the first that applies is the
// answer: a tmux that is too old is reported as such, whatever state the folder is in. Later tests
// rely on earlier ones, as the path and the version are read without asking again.
RemoteTmuxSupport tmuxSupport(const RemoteConnectReport& report) {
    using Support = RemoteTmuxSupport;
    const auto tmuxPath = report.toolPaths.constFind(QStringLiteral("tmux"));
    if (tmuxPath == report.toolPaths.cend()) return {Support::Missing{}};
    // Which tmux answered what, so that the person knows what to mend there.
    const QString unknownTmux = QStringLiteral("Corvane can't tell which tmux this is: ") + *tmuxPath;
    if (!report.tmuxVersion) {
        QString reason = unknownTmux + QStringLiteral(" said nothing when asked its version");
        // Why tmux failed there, when it was asked: not the reason a report holds before tmux is asked, nor the
        // word of a script that did not ask it.
        using HostedFailed = RemoteConnectReport::HostedFailed;
        if (const auto* failed = std::get_if<HostedFailed>(&report.hostedState);
            failed && !failed->reason.isEmpty() && report.hostedState != RemoteConnectReport{}.hostedState &&
            *failed != HostedFailed::notAsked())
            reason += QStringLiteral(" (") + failed->reason.section(u'\n', 0, 0).left(80) + u')';
        return {Support::Unusable{QString(), reason}};
    }
    QString version = *report.tmuxVersion;
    // "tmux 3.4" becomes "3.4" for display. The release is parsed from the full answer instead, so
    // this cut has no effect on the comparisons.
    if (version.startsWith(QStringLiteral("tmux "))) version = version.mid(5);
    const auto release = RemoteTmuxVersion::fromPrinted(*report.tmuxVersion);
    if (!release)
        return {Support::Unusable{QString(), unknownTmux + QStringLiteral(" answered ") +
                                                 shownAnswer(*report.tmuxVersion) +
                                                 QStringLiteral(" when asked its version")}};
    if (*release < RemoteTmuxVersion::floor()) return {Support::TooOld{version}};
    // Where logind ends the processes, both remedies are needed: a working systemd-run without
    // linger is still refused, and so is linger without a working systemd-run.
    if (report.killUserProcesses == true &&
        (report.systemdRun != RemoteConnectReport::SystemdRun::works || report.linger != true)) {
        return {Support::Unusable{
            version, QStringLiteral("logind ends a login's processes with it (KillUserProcesses), and systemd-run "
                                    "--user can't keep them")}};
    }
    if (std::holds_alternative<RemoteConnectReport::RuntimeFailed>(report.runtimeState)) {
        return {Support::Unusable{version, QStringLiteral("Corvane's folder there could not be made")}};
    }
    if (!report.isRuntimeFolderTerminalSafe()) {
        return {Support::Unusable{version, QStringLiteral("Corvane's folder there has a ' or \\ in its path")}};
    }
    // Tested because this same path is handed on in `Holds` below.
    if (RemoteQuoting::terminalRefusal(*tmuxPath)) {
        return {Support::Unusable{version, QStringLiteral("tmux's path there has a ' or \\ in it")}};
    }
    // The losses add up: a release before 3.3 gets all three, 3.3 itself gets links and theme
    // queries, and 3.4 gets none.
    QList<Support::TmuxLoss> losses;
    if (*release < RemoteTmuxVersion{3, 4, QString()}) losses << Support::TmuxLoss::links << Support::TmuxLoss::themeQueries;
    if (*release < RemoteTmuxVersion{3, 3, QString()}) losses << Support::TmuxLoss::deadPaneLine;
    return {Support::Holds{version, *tmuxPath, losses}};
}

RemoteAwkSupport awkSupport(const RemoteConnectReport& report) {
    using Answer = RemoteConnectReport::ToolAnswer;
    if (const auto working = report.workingAwk()) {
        // Decides whose version is shown beside the working path. The path alone would not settle
        // it if both names led to the same file, so mawk must also have answered well.
        const bool isMawk = report.mawkPath == working && report.mawkAnswer == Answer::ok;
        return {RemoteAwkSupport::Works{*working, (isMawk ? report.mawkVersion : report.awkVersion).value_or(QString())}};
    }
    // What one awk answered, as the tmux line says it.
    const auto said = [](const QString& path, std::optional<Answer> answer, const std::optional<QString>& version) {
        // Asked first, so that a program that hung is not described as one that said nothing.
        if (answer == Answer::unanswered) return path + QStringLiteral(" did not answer within 5 s");
        if (version && !version->trimmed().isEmpty())
            return path + QStringLiteral(" answered ") + shownAnswer(*version) + QStringLiteral(" when asked its version");
        return path + QStringLiteral(" said nothing when asked its version");
    };
    QStringList parts;
    if (report.mawkPath) parts << said(*report.mawkPath, report.mawkAnswer, report.mawkVersion);
    // The path test also guards the dereference in the other branch. A mawk is mentioned only if
    // one was found, but awk always gets its part, so the reason is never empty after the colon.
    if (report.awkAnswer == Answer::missing || !report.awkPath)
        parts << QStringLiteral("there is no awk on the login shell's PATH");
    else
        parts << said(*report.awkPath, report.awkAnswer, report.awkVersion);
    return {RemoteAwkSupport::Unusable{QStringLiteral("Corvane can't use the awk there: ") + parts.join(QStringLiteral("; "))}};
}

// The name under which the report's tool paths list the provider. Everything but Claude Code maps
// to "codex", so another provider needs its own case, or it would be given the path of Codex.
QString probeKey(ProviderID provider) {
    return provider == ProviderID::claudeCode ? QStringLiteral("claude") : QStringLiteral("codex");
}

// A path set by the person wins over the one found there and is marked true; it is not compared
// with the report. An empty override counts as none, and a provider with neither has no entry, so
// callers must expect gaps in the map.
QMap<ProviderID, ExecutablePath> executablePaths(const RemoteConnectReport& report,
                                                 const QMap<ProviderID, QString>& overrides) {
    QMap<ProviderID, ExecutablePath> paths;
    for (const auto provider : allProviderIDs) {
        const auto own = overrides.value(provider);
        if (!own.isEmpty()) {
            paths.insert(provider, {own, true});
        } else if (const auto found = report.toolPaths.constFind(probeKey(provider)); found != report.toolPaths.cend()) {
            paths.insert(provider, {*found, false});
        }
    }
    return paths;
}

} // namespace corvane::MachineConnectReading
