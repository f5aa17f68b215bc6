#include "OrdinaryUser.h"

#include <sys/fsuid.h>
#include <unistd.h>

#include <exception>
#include <thread>

namespace brenmark::test {

bool RunAsOrdinaryUser(const std::function<void()>& action) {
    if (::geteuid() != 0) {
        action();
        return true;
    }
    // The file-system user id is a per-thread attribute on Linux; dropping it from 0 also drops the
    // capabilities that bypass permission checks, for this thread only.
    constexpr uid_t kNobody = 65534;
    bool ran = false;
    std::exception_ptr failure;
    std::thread([&] {
        ::setfsgid(kNobody);
        ::setfsuid(kNobody);
        if (::setfsuid(static_cast<uid_t>(-1)) != kNobody) return;
        ran = true;
        try {
            action();
        } catch (...) {
            failure = std::current_exception();
        }
    }).join();
    if (failure) std::rethrow_exception(failure);
    return ran;
}

}  // namespace brenmark::test
