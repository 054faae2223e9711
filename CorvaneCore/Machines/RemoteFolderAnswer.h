#pragma once

#include <QString>

namespace corvane {

// Whether a folder exists on another computer.
struct RemoteFolderAnswer {
    // In declaration order; the hash mixes the position.
    enum class Kind {
        // It exists; `text` is its absolute path as the shell there gives it after entering it.
        exists,
        missing,
        // It could not be told; `text` is the reason as a sentence and may be empty.
        unknown,
    };
    Kind kind = Kind::unknown;
    QString text;

    static RemoteFolderAnswer exists(QString path) { return {Kind::exists, std::move(path)}; }
    static RemoteFolderAnswer missing() { return {Kind::missing, {}}; }
    static RemoteFolderAnswer unknown(QString reason) { return {Kind::unknown, std::move(reason)}; }

    bool operator==(const RemoteFolderAnswer&) const = default;
};

size_t qHash(const RemoteFolderAnswer& answer, size_t seed = 0) noexcept;

} // namespace corvane
