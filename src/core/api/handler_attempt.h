#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <optional>
#include <utility>
#include <variant>

namespace ombrix {

// What a handler's step threw, as one line for the log: the exception's own
// text, or "unknown error" for anything that is not a std::exception.
QString describeError(const std::exception_ptr &error);

// The end of a step that may throw: its value, or the text of what it threw.
template <typename T> struct Attempt {
    std::optional<T> value;
    QString error; // set when there is no value

    bool failed() const { return !value.has_value(); }
};

// Runs `step` to its end and catches whatever it throws, so that a handler
// turns a failure of the store, a worker or a dialog into its own answer
// instead of the transport's 500. Handlers use it rather than a try block of
// their own, since a coroutine must neither end nor suspend inside a catch
// block (GCC 12).
template <typename T> QCoro::Task<Attempt<T>> attempt(QCoro::Task<T> step)
{
    Attempt<T> outcome;
    std::exception_ptr error;
    try {
        T value = co_await std::move(step);
        outcome.value.emplace(std::move(value));
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        outcome.error = describeError(error);
    co_return outcome;
}

// The same for a step that gives nothing back.
inline QCoro::Task<Attempt<std::monostate>> attempt(QCoro::Task<> step)
{
    Attempt<std::monostate> outcome;
    std::exception_ptr error;
    try {
        co_await std::move(step);
        outcome.value.emplace();
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        outcome.error = describeError(error);
    co_return outcome;
}

} // namespace ombrix
