#pragma once

// zlib's streaming inflate for gzip input that arrives in pieces, one member after another.

#include <QByteArray>
#include <QString>

#include <exception>
#include <memory>

namespace corvane {

class GzipStreamDecoder {
public:
    class Failure final : public std::exception {
    public:
        enum class Kind { corrupt, truncated };
        static Failure corrupt(QString message) { return Failure(Kind::corrupt, std::move(message)); }
        static Failure truncated() { return Failure(Kind::truncated, {}); }

        Kind kind() const { return m_kind; }
        const QString& message() const { return m_message; }
        QString description() const;
        const char* what() const noexcept override { return m_what.constData(); }
        bool operator==(const Failure& other) const {
            return m_kind == other.m_kind && m_message == other.m_message;
        }

    private:
        Failure(Kind kind, QString message);
        Kind m_kind;
        QString m_message;
        QByteArray m_what;
    };

    GzipStreamDecoder();
    ~GzipStreamDecoder();
    GzipStreamDecoder(const GzipStreamDecoder&) = delete;
    GzipStreamDecoder& operator=(const GzipStreamDecoder&) = delete;

    // The bytes the piece inflated to; throws `Failure`.
    QByteArray decode(const QByteArray& piece);
    // Throws `truncated` unless the last member ended and nothing came after it.
    void finish() const;
    bool isAtEnd() const { return m_isAtEnd; }

private:
    struct Stream;
    std::unique_ptr<Stream> m_stream;
    bool m_isOpen = false;
    bool m_isAtEnd = false;
};

} // namespace corvane
