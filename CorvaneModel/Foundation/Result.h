#pragma once

#include <QString>

#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

// A value, or the words that say why it could not be had: the shape of std::expected<T, QString>
// (which C++20 lacks), for failures a caller is expected to meet. Errors a caller must not overlook
// stay exceptions.
namespace corvane {

// The error side of a Result, as std::unexpected is of std::expected.
class Unexpected {
public:
    explicit Unexpected(QString text)
        : m_text(std::move(text)) {}
    const QString& error() const& { return m_text; }
    QString&& error() && { return std::move(m_text); }
    bool operator==(const Unexpected&) const = default;

private:
    QString m_text;
};

// Thrown by value() of a Result that holds an error.
class BadResultAccess : public std::logic_error {
public:
    explicit BadResultAccess(const QString& text)
        : std::logic_error("a result without a value was read: " + text.toStdString()) {}
};

template <class T>
class [[nodiscard]] Result {
    static_assert(!std::is_reference_v<T> && !std::is_same_v<std::remove_cv_t<T>, Unexpected>);

public:
    using value_type = T;

    Result() requires std::is_default_constructible_v<T> : m_state(std::in_place_index<0>) {}
    template <class U = T>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Result> &&
             !std::is_same_v<std::remove_cvref_t<U>, Unexpected>) Result(U&& value)
        : m_state(std::in_place_index<0>, std::forward<U>(value)) {}
    Result(Unexpected error)
        : m_state(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const noexcept { return m_state.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    T& value() & { return check(), std::get<0>(m_state); }
    const T& value() const& { return check(), std::get<0>(m_state); }
    T&& value() && { return check(), std::get<0>(std::move(m_state)); }
    template <class U>
    T value_or(U&& fallback) const& {
        return has_value() ? std::get<0>(m_state) : static_cast<T>(std::forward<U>(fallback));
    }
    template <class U>
    T value_or(U&& fallback) && {
        return has_value() ? std::get<0>(std::move(m_state)) : static_cast<T>(std::forward<U>(fallback));
    }

    // Like std::expected, these presume the side they read; reading the other one is a fault.
    T& operator*() & { return std::get<0>(m_state); }
    const T& operator*() const& { return std::get<0>(m_state); }
    T&& operator*() && { return std::get<0>(std::move(m_state)); }
    T* operator->() { return &std::get<0>(m_state); }
    const T* operator->() const { return &std::get<0>(m_state); }
    const QString& error() const& { return std::get<1>(m_state).error(); }
    QString&& error() && { return std::get<1>(std::move(m_state)).error(); }

    bool operator==(const Result&) const = default;
    template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Result> &&
             !std::is_same_v<std::remove_cvref_t<U>, Unexpected>) bool
    operator==(const U& value) const {
        return has_value() && std::get<0>(m_state) == value;
    }
    bool operator==(const Unexpected& error) const { return !has_value() && std::get<1>(m_state) == error; }

private:
    void check() const {
        if (!has_value()) throw BadResultAccess(std::get<1>(m_state).error());
    }

    std::variant<T, Unexpected> m_state;
};

template <>
class [[nodiscard]] Result<void> {
public:
    using value_type = void;

    Result() = default;
    Result(Unexpected error)
        : m_error(std::move(error)) {}

    bool has_value() const noexcept { return !m_error; }
    explicit operator bool() const noexcept { return has_value(); }
    void value() const {
        if (m_error) throw BadResultAccess(m_error->error());
    }
    void operator*() const noexcept {}
    const QString& error() const& { return m_error->error(); }
    QString&& error() && { return std::move(*m_error).error(); }

    bool operator==(const Result&) const = default;
    bool operator==(const Unexpected& error) const { return m_error == error; }

private:
    std::optional<Unexpected> m_error;
};

} // namespace corvane
