#pragma once
// Awaiting blocking work from a window coroutine: the work runs on a thread pool, the coroutine
// resumes on its own thread (the UI thread) with the result, or with the work's failure raised.
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "window/SessionSignals.h"

namespace brenmark {

namespace detail {

// Carries the failure by value: QFuture keeps only its own exception type.
template <class R>
struct Outcome {
    std::optional<R> Value;
    std::exception_ptr Failure;
};
template <>
struct Outcome<void> {
    std::exception_ptr Failure;
};

}  // namespace detail

template <class F, class R = std::invoke_result_t<F&>>
QCoro::Task<R> RunBlocking(QThreadPool& pool, F work) {
    // Started in a statement of its own: g++ 12 destroys temporaries of an awaited full-expression
    // twice (PR 100611), so nothing with a destructor may be created in one. A thread the pool
    // starts for it takes no session signal, nor do the threads the work starts.
    QFuture<detail::Outcome<R>> future;
    {
        const SessionSignals::Held held;
        future = QtConcurrent::run(&pool, [work = std::move(work)]() mutable {
            detail::Outcome<R> result;
            try {
                if constexpr (std::is_void_v<R>)
                    work();
                else
                    result.Value.emplace(work());
            } catch (...) {
                result.Failure = std::current_exception();
            }
            return result;
        });
    }
    detail::Outcome<R> outcome = co_await future;
    if (outcome.Failure) std::rethrow_exception(outcome.Failure);
    if constexpr (!std::is_void_v<R>) co_return std::move(*outcome.Value);
}

}  // namespace brenmark
