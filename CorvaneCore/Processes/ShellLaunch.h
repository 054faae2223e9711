#pragma once

#include <QMap>
#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>

namespace corvane {

// The small decisions a login shell opened beside a session needs: which program, which environment,
// which LANG, and what runs in its foreground. No state.
class ShellLaunch {
public:
    ShellLaunch() = delete;

    using Environment = QMap<QString, QString>;
    // Whether a locale of that name is installed.
    using LocalePredicate = std::function<bool(const QString&)>;

    // Used when no candidate shell can be run.
    static const QString fallbackShell;
    // LANG when the locale's own name is not installed.
    static const QString fallbackLang;

    // The user database's shell, then $SHELL of `environment`, then the fallback: the first that is an
    // executable file.
    static QString loginShell(const Environment& environment);
    // The same, with the user database's answer given (tests).
    static QString loginShell(const std::optional<QString>& userDatabaseShell,
                              const Environment& environment);

    // The application's own environment without what belongs to the platform or to a shell, passed
    // through the launch environment every process gets, with a LANG when no locale variable is set.
    // `locale` is a locale identifier such as "de_CH" or "de_CH@calendar=buddhist".
    static Environment environment(const Environment& app, const QString& locale,
                                   const LocalePredicate& hasLocale = isInstalledLocale);
    static QString lang(const QString& locale, const LocalePredicate& hasLocale = isInstalledLocale);
    static bool isInstalledLocale(const QString& name);

    // The name of the program in the shell's foreground ("a program" when it has none); none when the
    // shell itself is in front or cannot be read.
    static std::optional<QString> foregroundProgram(pid_t shell);
};

} // namespace corvane
