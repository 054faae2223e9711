#pragma once

#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneModel/Identity/ProviderID.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QProperty>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvane {

// The person's application-wide preferences, read from the user defaults at construction and written back
// the moment one changes. Main thread. A preference assigned its current value does nothing at all.
class AppSettings : public QObject {
    Q_OBJECT

public:
    // Which Alt key the terminals treat as Meta; stored as "left", "right", "both" or "neither".
    enum class OptionAsMeta { left, right, both, neither };
    static QString toRaw(OptionAsMeta value);
    static std::optional<OptionAsMeta> optionAsMetaFromRaw(const QString& raw);

    using ProviderPaths = QHash<ProviderID, QString>;
    using ProviderTexts = QHash<ProviderID, QString>;
    using ProviderArguments = QHash<ProviderID, QStringList>;

    // `defaults` must outlive the settings; `home` is the person's home folder.
    AppSettings(UserDefaults& defaults, const QString& home, QObject* parent = nullptr);

    OptionAsMeta optionAsMeta() const { return m_optionAsMeta; }
    bool programsMayCopy() const { return m_programsMayCopy; }
    bool foldsEarlierSessions() const { return m_foldsEarlierSessions; }
    bool ordersOpenSessionsByActivity() const { return m_ordersOpenSessionsByActivity; }
    bool fadesIdleOpenSessions() const { return m_fadesIdleOpenSessions; }
    bool phoneConsole() const { return m_phoneConsole; }
    // The folder the phone console makes new folders in.
    QString newFoldersParent() const { return m_newFoldersParent; }

    void setOptionAsMeta(OptionAsMeta value);
    void setProgramsMayCopy(bool value);
    void setFoldsEarlierSessions(bool value);
    void setOrdersOpenSessionsByActivity(bool value);
    void setFadesIdleOpenSessions(bool value);
    void setPhoneConsole(bool value);
    void setNewFoldersParent(const QString& folder);

    QBindable<OptionAsMeta> bindableOptionAsMeta() { return &m_optionAsMeta; }
    QBindable<bool> bindableProgramsMayCopy() { return &m_programsMayCopy; }
    QBindable<bool> bindableFoldsEarlierSessions() { return &m_foldsEarlierSessions; }
    QBindable<bool> bindableOrdersOpenSessionsByActivity() { return &m_ordersOpenSessionsByActivity; }
    QBindable<bool> bindableFadesIdleOpenSessions() { return &m_fadesIdleOpenSessions; }
    QBindable<bool> bindablePhoneConsole() { return &m_phoneConsole; }
    QBindable<QString> bindableNewFoldersParent() { return &m_newFoldersParent; }

    // -- agent programs --
    // Per agent, the program to start instead of the one found; a change applies at the next start.
    ProviderPaths executableOverrides() const { return m_executableOverrides; }
    // A direct assignment replaces the map in memory only.
    void setExecutableOverrides(const ProviderPaths& overrides) { m_executableOverrides = overrides; }
    const ProviderPaths& executableOverridesInEffect() const { return m_executableOverridesInEffect; }
    // Sets or (with none) removes the provider's override and its stored path, unconditionally.
    void setExecutable(const std::optional<QString>& path, ProviderID provider);
    bool executableChangeIsPending() const { return m_executableOverrides.value() != m_executableOverridesInEffect; }
    static ProviderPaths executableOverrides(const UserDefaults& defaults);
    static QString defaultNewFoldersParent(const QString& home);

    // Per agent, the extra arguments as typed.
    ProviderTexts extraArgumentsText() const { return m_extraArgumentsText; }
    void setExtraArgumentsText(const ProviderTexts& texts) { m_extraArgumentsText = texts; }
    QBindable<ProviderPaths> bindableExecutableOverrides() { return &m_executableOverrides; }
    QBindable<ProviderTexts> bindableExtraArgumentsText() { return &m_extraArgumentsText; }
    // Stores the text exactly as typed (even one that does not parse); a text equal to the current one
    // does nothing.
    void setExtraArguments(const QString& text, ProviderID provider);
    // Only agents whose text parses to at least one argument.
    ProviderArguments extraArguments() const;
    // Counts the stored extra-argument changes of this run.
    qint64 extraArgumentsRevision() const { return m_extraArgumentsRevision; }
    // Hands the current arguments to `consumer` and awaits it; every later change starts a new delivery.
    QCoro::Task<> deliverExtraArguments(std::function<QCoro::Task<>(ProviderArguments, qint64)> consumer);

    // Splits a line as a shell splits words, expanding nothing: quotes and backslashes as a shell reads
    // them. None for an unclosed quote or a trailing backslash; separators alone give an empty list.
    static std::optional<QStringList> arguments(const QString& text);

    std::function<void(OptionAsMeta)> onOptionAsMetaChange;
    std::function<void(bool)> onPhoneConsoleChange;
    std::function<void(bool)> onProgramsMayCopyChange;
    std::function<void(bool)> onOrdersOpenSessionsByActivityChange;
    std::function<void(const ProviderArguments&, qint64)> onExtraArgumentsChange;

Q_SIGNALS:
    void optionAsMetaChanged();
    void programsMayCopyChanged();
    void foldsEarlierSessionsChanged();
    void ordersOpenSessionsByActivityChanged();
    void fadesIdleOpenSessionsChanged();
    void phoneConsoleChanged();
    void newFoldersParentChanged();
    void executableOverridesChanged();
    void extraArgumentsTextChanged();

private:

    UserDefaults& m_defaults;
    ProviderPaths m_executableOverridesInEffect;
    qint64 m_extraArgumentsRevision = 0;

    Q_OBJECT_BINDABLE_PROPERTY(AppSettings, OptionAsMeta, m_optionAsMeta, &AppSettings::optionAsMetaChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppSettings, bool, m_programsMayCopy, &AppSettings::programsMayCopyChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppSettings, bool, m_foldsEarlierSessions, &AppSettings::foldsEarlierSessionsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppSettings, bool, m_ordersOpenSessionsByActivity,
                               &AppSettings::ordersOpenSessionsByActivityChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppSettings, bool, m_fadesIdleOpenSessions,
                               &AppSettings::fadesIdleOpenSessionsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppSettings, bool, m_phoneConsole, &AppSettings::phoneConsoleChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppSettings, QString, m_newFoldersParent, &AppSettings::newFoldersParentChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppSettings, ProviderPaths, m_executableOverrides,
                               &AppSettings::executableOverridesChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AppSettings, ProviderTexts, m_extraArgumentsText,
                               &AppSettings::extraArgumentsTextChanged)
};

} // namespace corvane
