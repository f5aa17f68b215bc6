#pragma once
// What the service's source files share and nobody else sees.
#include <memory>
#include <stop_token>

#include "community/AuthClient.h"
#include "net/HttpClient.h"
#include "service/LauncherService.h"

namespace brenmark {

// The HTTP client with the account client built on it. Operations hold it while they run, so
// Dispose never pulls it from under them.
struct LauncherService::Net {
    Net(HttpClient::Options options, const std::string& authBase, const std::string& contentBase)
        : Http(std::move(options)), Auth(Http, authBase, contentBase) {}
    HttpClient Http;
    AuthClient Auth;
};

// Holds the active-operation slot for one sync or native-client preparation.
class LauncherService::Slot {
  public:
    // Throws LauncherException "Загрузка уже идёт" when another operation holds it.
    explicit Slot(LauncherService& service);
    // Releases the slot on every way out.
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    std::stop_token Token() const { return source_->get_token(); }
    bool Cancelled() const { return source_->stop_requested(); }

  private:
    LauncherService& service_;
    std::shared_ptr<std::stop_source> source_;
};

}  // namespace brenmark
