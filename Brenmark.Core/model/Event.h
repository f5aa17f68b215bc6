#pragma once
// An event: listeners are added once and called, in the order added, on the thread that raises it.
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace brenmark {

template <class... Args>
class Event {
  public:
    using Handler = std::function<void(const Args&...)>;

    void Add(Handler handler) {
        std::lock_guard guard(lock_);
        auto next = std::make_shared<std::vector<Handler>>(*handlers_);
        next->push_back(std::move(handler));
        handlers_ = std::move(next);
    }

    // Calls every listener outside the event's lock; a listener's exception reaches the caller.
    void Raise(const Args&... args) const {
        std::shared_ptr<const std::vector<Handler>> current;
        {
            std::lock_guard guard(lock_);
            current = handlers_;
        }
        for (const auto& handler : *current)
            handler(args...);
    }

  private:
    mutable std::mutex lock_;
    std::shared_ptr<const std::vector<Handler>> handlers_ = std::make_shared<const std::vector<Handler>>();
};

}  // namespace brenmark
