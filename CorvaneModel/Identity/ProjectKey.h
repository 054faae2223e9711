#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Identity/MachineID.h"

#include <QString>

#include <compare>
#include <optional>

namespace corvane {

// The canonical, comparable key of a folder on a computer (absent machine: this computer).
// Text form: the path alone for this computer, else the machine's raw text, ":" and the path.
// Equality, hashing and ordering are those of the text form, so every key of this computer (which
// begins with "/") sorts before every key of another computer (which begins with a hex digit).
class ProjectKey {
public:
    // The key of `folder` with its path made canonical by the rule that fits the machine.
    ProjectKey(std::optional<MachineID> machine, const QString& folder);
    // Takes a path that is already canonical, unchanged.
    static ProjectKey withCanonicalPath(std::optional<MachineID> machine, QString canonicalPath);
    // The key of a folder on this computer.
    static ProjectKey local(const QString& folder) { return ProjectKey(std::nullopt, folder); }
    // Parses the text form; paths are taken unchanged (not canonicalized again). None when the text
    // neither begins with "/" nor is a valid machine id, ":" and a text beginning with "/".
    static std::optional<ProjectKey> fromRaw(const QString& rawValue);

    // Folder paths in canonical form, lexically, without consulting any file system: empty and "."
    // components go, ".." removes the component before it (nothing above the root), no trailing "/"
    // except for the root itself; letter case is kept. The two computers' rules coincide for plain
    // absolute paths.
    static QString canonical(const QString& path);
    static QString canonicalOnAnotherMachine(const QString& path);

    const std::optional<MachineID>& machine() const { return m_machine; }
    const QString& path() const { return m_path; }
    bool isLocal() const { return !m_machine.has_value(); }
    // The folder's path alone; the machine is not part of it.
    const QString& url() const { return m_path; }

    QString rawValue() const;
    QString description() const { return rawValue(); }

    // The text forms' equality, without making them: the machine's text holds no ":", so two keys of
    // computers are equal exactly when their machines and paths are.
    bool operator==(const ProjectKey& other) const {
        if (m_machine.has_value() != other.m_machine.has_value()) return rawValue() == other.rawValue();
        return m_path == other.m_path && m_machine == other.m_machine;
    }
    std::strong_ordering operator<=>(const ProjectKey& other) const;

private:
    ProjectKey(std::optional<MachineID> machine, QString path, bool /*canonicalAlready*/)
        : m_machine(std::move(machine))
        , m_path(std::move(path)) {}

    std::optional<MachineID> m_machine;
    QString m_path;
};

size_t qHash(const ProjectKey& key, size_t seed = 0) noexcept;

QJsonValue toJson(const ProjectKey& key);
template <>
ProjectKey fromJson<ProjectKey>(const QJsonValue& value);

} // namespace corvane
