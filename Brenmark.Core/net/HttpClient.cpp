#include "net/HttpClient.h"

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "model/Cancellation.h"
#include "model/Settings.h"
#include "model/Text.h"

namespace brenmark {

const std::string* HttpResponseHead::Header(std::string_view name) const {
    for (const auto& [key, value] : Headers) {
        if (Text::EqualsIgnoreAsciiCase(key, name)) return &value;
    }
    return nullptr;
}

std::optional<std::int64_t> HttpResponseHead::ContentLength() const {
    const std::string* value = Header("Content-Length");
    if (!value) return std::nullopt;
    auto n = Text::ParseInt64(Text::Trim(*value));
    if (!n || *n < 0) return std::nullopt;
    return n;
}

void EnsureSuccess(const HttpResponseHead& head) {
    if (head.IsSuccess()) return;
    throw HttpRequestError("Response status code does not indicate success: " + std::to_string(head.Status) + ".",
                           head.Status);
}

namespace {

using Clock = std::chrono::steady_clock;

void GlobalInit() {
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)done;
}

// A pooled transfer slot. The multi handle owns the connection cache, so connections stay alive
// between the requests that reuse this slot.
struct Slot {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    Clock::time_point lastUsed{};

    Slot() : multi(curl_multi_init()), easy(curl_easy_init()) {
        if (!multi || !easy) throw std::bad_alloc();
    }
    ~Slot() {
        curl_easy_cleanup(easy);
        curl_multi_cleanup(multi);
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
};

struct Transfer {
    const HttpClient::HeadHandler* onHead = nullptr;
    const HttpClient::ChunkHandler* onChunk = nullptr;
    bool followRedirects = true;
    HttpResponseHead head;
    bool inHeaders = false;
    bool headDelivered = false;
    std::exception_ptr error;

    bool DeliverHead() {
        if (headDelivered) return true;
        headDelivered = true;
        try {
            if (*onHead) (*onHead)(head);
            return true;
        } catch (...) {
            error = std::current_exception();
            return false;
        }
    }
};

bool IsFollowedRedirect(const HttpResponseHead& head) {
    switch (head.Status) {
        case 301: case 302: case 303: case 307: case 308:
            return head.Header("Location") != nullptr;
        default:
            return false;
    }
}

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new reply begins (after a redirect or an interim 1xx reply).
        t->head = HttpResponseHead{};
        t->inHeaders = true;
        const size_t space = line.find(' ');
        if (space != std::string_view::npos) {
            auto code = Text::ParseInt64(line.substr(space + 1, 3));
            t->head.Status = code ? static_cast<int>(*code) : 0;
        }
        return n;
    }
    if (line.empty()) {
        if (t->inHeaders) {
            t->inHeaders = false;
            const bool interim = t->head.Status < 200;
            const bool redirect = t->followRedirects && IsFollowedRedirect(t->head);
            if (!interim && !redirect && !t->DeliverHead()) return 0;
        }
        return n;
    }
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        t->head.Headers.emplace_back(std::string(Text::Trim(line.substr(0, colon))),
                                     std::string(Text::Trim(line.substr(colon + 1))));
    }
    return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (!t->DeliverHead()) return CURL_WRITEFUNC_ERROR;
    try {
        if (*t->onChunk) (*t->onChunk)(std::string_view(data, n));
    } catch (...) {
        t->error = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

}  // namespace

struct HttpClient::Impl {
    Options options;
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks;

    std::mutex poolLock;
    std::vector<std::unique_ptr<Slot>> idle;
    std::condition_variable_any reaperWake;
    std::jthread reaper;

    explicit Impl(Options o) : options(std::move(o)) {
        GlobalInit();
        if (options.UserAgent.empty()) options.UserAgent = "brenmark-launcher-cs/" + Settings::LauncherVersion();
        share = curl_share_init();
        if (!share) throw std::bad_alloc();
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::Lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::Unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        reaper = std::jthread([this](std::stop_token stop) { Reap(stop); });
    }

    ~Impl() {
        reaper.request_stop();
        reaper.join();
        idle.clear();
        curl_share_cleanup(share);
    }

    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->shareLocks[static_cast<size_t>(data)].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Impl*>(user)->shareLocks[static_cast<size_t>(data)].unlock();
    }

    // Closes the connections of slots that have been idle for longer than the idle time-out.
    void Reap(std::stop_token stop) {
        std::unique_lock lock(poolLock);
        const auto period = std::max(options.IdleTimeout / 4, std::chrono::milliseconds(250));
        while (!stop.stop_requested()) {
            reaperWake.wait_for(lock, stop, period, [] { return false; });
            PruneLocked();
        }
    }

    void PruneLocked() {
        const auto cutoff = Clock::now() - options.IdleTimeout;
        std::erase_if(idle, [&](const std::unique_ptr<Slot>& s) { return s->lastUsed < cutoff; });
    }

    std::unique_ptr<Slot> Checkout() {
        std::lock_guard lock(poolLock);
        PruneLocked();
        if (idle.empty()) return std::make_unique<Slot>();
        auto slot = std::move(idle.back());
        idle.pop_back();
        return slot;
    }

    void Checkin(std::unique_ptr<Slot> slot) {
        slot->lastUsed = Clock::now();
        std::lock_guard lock(poolLock);
        idle.push_back(std::move(slot));
    }

    void Send(const HttpRequest& request, std::stop_token token, const HeadHandler& onHead,
              const ChunkHandler& onChunk);
};

void HttpClient::Impl::Send(const HttpRequest& request, std::stop_token token, const HeadHandler& onHead,
                            const ChunkHandler& onChunk) {
    if (token.stop_requested()) throw OperationCanceled(true, true);

    std::unique_ptr<Slot> slot = Checkout();
    CURL* easy = slot->easy;
    curl_easy_reset(easy);

    Transfer transfer;
    transfer.onHead = &onHead;
    transfer.onChunk = &onChunk;
    const bool https = Text::StartsWith(Text::ToLowerAscii(request.Url.substr(0, 8)), "https://");

    char errorText[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    // Without this, a POST waits for a "100 Continue" before sending its body.
    headers = curl_slist_append(headers, "Expect:");
    for (const auto& [name, value] : request.Headers) {
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    struct ListGuard {
        curl_slist* list;
        ~ListGuard() { curl_slist_free_all(list); }
    } listGuard{headers};

    curl_easy_setopt(easy, CURLOPT_URL, request.Url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Never follow a redirect from https down to http.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 50L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.ConnectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.RequestTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN,
                     static_cast<long>(std::max<std::int64_t>(1, options.IdleTimeout.count() / 1000)));
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, options.UserAgent.c_str());
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.CaFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options.CaFile.c_str());
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    if (request.Method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.Method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        if (request.Method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
        } else {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
        }
        // libcurl reads the body during the transfer: point it at the request's own text, never at
        // a temporary copy.
        const std::size_t size = request.Body ? request.Body->size() : 0;
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.Body ? request.Body->data() : "");
    }

    CURLM* multi = slot->multi;
    curl_multi_add_handle(multi, easy);
    std::atomic<bool> cancelled{false};
    CURLcode result = CURLE_OK;
    const auto started = Clock::now();
    {
        std::stop_callback onStop(token, [&] {
            cancelled = true;
            curl_multi_wakeup(multi);
        });
        int running = 1;
        while (!cancelled) {
            if (curl_multi_perform(multi, &running) != CURLM_OK || running == 0) break;
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;
        }
    }
    curl_multi_remove_handle(multi, easy);
    const auto elapsed = Clock::now() - started;
    Checkin(std::move(slot));

    if (transfer.error) std::rethrow_exception(transfer.error);
    if (cancelled) throw OperationCanceled(true, true, "A task was canceled.");
    const std::string detail = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(result));
    switch (result) {
        case CURLE_OK:
            if (!transfer.DeliverHead()) std::rethrow_exception(transfer.error);
            return;
        case CURLE_OPERATION_TIMEDOUT:
            if (elapsed >= options.RequestTimeout) {
                throw OperationCanceled(false, true,
                                        ("The request was canceled due to the configured timeout of " +
                                         std::to_string(options.RequestTimeout.count() / 1000) +
                                         " seconds elapsing.")
                                            .c_str());
            }
            throw HttpRequestError("Connection timed out: " + detail);
        case CURLE_PARTIAL_FILE:
            throw HttpResponseEndedEarly("The response ended prematurely: " + detail);
        default:
            throw HttpRequestError(detail);
    }
}

HttpClient::HttpClient() : HttpClient(Options{}) {}
HttpClient::HttpClient(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
HttpClient::~HttpClient() = default;

const HttpClient::Options& HttpClient::GetOptions() const { return impl_->options; }

void HttpClient::Send(const HttpRequest& request, std::stop_token token, const HeadHandler& onHead,
                      const ChunkHandler& onChunk) {
    impl_->Send(request, std::move(token), onHead, onChunk);
}

HttpResponse HttpClient::Fetch(const HttpRequest& request, std::stop_token token) {
    HttpResponse response;
    Send(
        request, std::move(token),
        [&](const HttpResponseHead& head) { static_cast<HttpResponseHead&>(response) = head; },
        [&](std::string_view chunk) { response.Body.append(chunk); });
    return response;
}

}  // namespace brenmark
