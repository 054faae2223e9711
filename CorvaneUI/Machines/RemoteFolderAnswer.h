#pragma once

#include <QString>

namespace corvane {

// Whether a folder exists on another computer.
struct RemoteFolderAnswer {
    enum class Kind {
        // It exists; `text` is its absolute path as the computer resolved it.
        exists,
        // It could not be told; `text` is the reason in words and may be empty.
        unknown,
        missing,
    };
    Kind kind = Kind::unknown;
    QString text;

    static RemoteFolderAnswer exists(QString path) { return {Kind::exists, std::move(path)}; }
    static RemoteFolderAnswer unknown(QString reason) { return {Kind::unknown, std::move(reason)}; }
    static RemoteFolderAnswer missing() { return {Kind::missing, {}}; }

    bool operator==(const RemoteFolderAnswer&) const = default;
};

} // namespace corvane
