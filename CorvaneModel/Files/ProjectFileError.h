#pragma once

#include "CorvaneModel/Files/FileRemoval.h"
#include "CorvaneModel/Identity/MachineID.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace corvane {

// The error of every project file operation, on this computer or another.
class ProjectFileError : public std::exception {
public:
    enum class Kind {
        machineNotConnected,
        machineUnreachable,
        denied,
        readOnlyFileSystem,
        failed,
        notRegular,
        protected_,
        exists,
        corrupt,
        tooManyChannels,
    };

    // The file lives on another computer that is not connected now.
    static ProjectFileError machineNotConnected(MachineID machine) {
        return {Kind::machineNotConnected, machine, {}};
    }
    // That computer did not answer.
    static ProjectFileError machineUnreachable(MachineID machine) {
        return {Kind::machineUnreachable, machine, {}};
    }
    // The file system refused; the system's own words, such as "Permission denied".
    static ProjectFileError denied(QString text) { return {Kind::denied, std::nullopt, std::move(text)}; }
    // The place cannot be written; the text says why.
    static ProjectFileError readOnlyFileSystem(QString text) {
        return {Kind::readOnlyFileSystem, std::nullopt, std::move(text)};
    }
    static ProjectFileError failed(QString text) { return {Kind::failed, std::nullopt, std::move(text)}; }
    // The item is not a regular file where one is needed.
    static ProjectFileError notRegular() { return {Kind::notRegular, std::nullopt, {}}; }
    // The path lies inside an agent's own data, which is never changed.
    static ProjectFileError protectedPath() { return {Kind::protected_, std::nullopt, {}}; }
    // An item of that name is already there.
    static ProjectFileError exists() { return {Kind::exists, std::nullopt, {}}; }
    // What arrived was not what was sent.
    static ProjectFileError corrupt() { return {Kind::corrupt, std::nullopt, {}}; }
    // The computer has too many open terminals for its files to be read.
    static ProjectFileError tooManyChannels() { return {Kind::tooManyChannels, std::nullopt, {}}; }

    Kind kind() const { return m_kind; }
    const std::optional<MachineID>& machine() const { return m_machine; }
    // The payload text of denied, readOnlyFileSystem and failed; empty for the others.
    const QString& text() const { return m_text; }

    // One line of detail for the person: the payload text where there is one, else a fixed wording.
    QString description() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    bool operator==(const ProjectFileError& other) const {
        return m_kind == other.m_kind && m_machine == other.m_machine && m_text == other.m_text;
    }

private:
    ProjectFileError(Kind kind, std::optional<MachineID> machine, QString text);

    Kind m_kind;
    std::optional<MachineID> m_machine;
    QString m_text;
    std::string m_what;
};

size_t qHash(const ProjectFileError& error, size_t seed = 0) noexcept;

// A copy that failed after the item it was to replace had already been removed, so the person can
// be told where that item went.
class FileCopyFailure : public std::exception {
public:
    FileCopyFailure(FileRemoval replaced, ProjectFileError error);

    const FileRemoval& replaced() const { return m_replaced; }
    const ProjectFileError& error() const { return m_error; }
    const char* what() const noexcept override { return m_error.what(); }

    bool operator==(const FileCopyFailure& other) const {
        return m_replaced == other.m_replaced && m_error == other.m_error;
    }

private:
    FileRemoval m_replaced;
    ProjectFileError m_error;
};

size_t qHash(const FileCopyFailure& failure, size_t seed = 0) noexcept;

} // namespace corvane
