#include "net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include "model/Cancellation.h"
#include "model/Settings.h"
#include "model/Text.h"

// libcurl's LDAP and RTMP support bring GnuTLS into the process, and GnuTLS initialises itself as it
// is loaded: its crypto back-end, PKCS #11 modules and configuration, most of a mebibyte of memory.
// The client speaks HTTP and HTTPS alone, through OpenSSL, so nothing here uses GnuTLS; a library
// that did would initialise it explicitly. This is GnuTLS's hook for a program to skip the implicit
// initialisation (its GNUTLS_SKIP_GLOBAL_INIT); the link exports it for GnuTLS to find.
extern "C" __attribute__((visibility("default"))) int _gnutls_global_init_skip() {
    return 1;
}

namespace brenmark {

const std::string* HttpResponseHead::Header(std::string_view name) const {
    for (const auto& [key, value] : Headers) {
        if (Text::EqualsIgnoreAsciiCase(key, name)) return &value;
    }
    return nullptr;
}

std::optional<std::int64_t> HttpResponseHead::ContentLength() const {
    // The body handed to the caller is decoded: the declared length of an encoded body says nothing
    // about it.
    if (const std::string* coding = Header("Content-Encoding");
        coding && !Text::EqualsIgnoreAsciiCase(Text::Trim(*coding), "identity")) {
        return std::nullopt;
    }
    const std::string* value = Header("Content-Length");
    if (!value) return std::nullopt;
    auto n = Text::ParseInt64(Text::Trim(*value));
    if (!n || *n < 0) return std::nullopt;
    return n;
}

void EnsureSuccess(const HttpResponseHead& head) {
    if (head.IsSuccess()) return;
    throw HttpRequestError(
        "Response status code does not indicate success: " + std::to_string(head.Status) + ".", head.Status);
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 50;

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
        if (!multi || !easy) {
            curl_easy_cleanup(easy);
            curl_multi_cleanup(multi);
            throw std::bad_alloc();
        }
    }
    ~Slot() {
        curl_easy_cleanup(easy);
        curl_multi_cleanup(multi);
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
};

struct CurlUrl {
    CURLU* h = curl_url();
    ~CurlUrl() { curl_url_cleanup(h); }
    std::optional<std::string> Get(CURLUPart part) const {
        char* text = nullptr;
        if (!h || curl_url_get(h, part, &text, 0) != CURLUE_OK) return std::nullopt;
        std::string out(text);
        curl_free(text);
        return out;
    }
};

// "scheme://host:port" of an absolute URL, lower case; empty when it cannot be parsed.
std::string OriginOf(const std::string& url) {
    CurlUrl u;
    if (!u.h || curl_url_set(u.h, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
    auto scheme = u.Get(CURLUPART_SCHEME);
    auto host = u.Get(CURLUPART_HOST);
    char* port = nullptr;
    if (!scheme || !host || curl_url_get(u.h, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK)
        return {};
    std::string out = Text::ToLowerAscii(*scheme + "://" + *host + ":" + port);
    curl_free(port);
    return out;
}

// The target of a redirect from `base` to `location`, when it may be followed: http and https
// only, and never from https down to http (the redirect reply is then the final answer).
std::optional<std::string> RedirectTarget(const std::string& base, const std::string& location) {
    CurlUrl u;
    if (!u.h || curl_url_set(u.h, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(u.h, CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    auto scheme = u.Get(CURLUPART_SCHEME);
    if (!scheme) return std::nullopt;
    const std::string to = Text::ToLowerAscii(*scheme);
    const bool fromHttps = Text::StartsWithIgnoreAsciiCase(base, "https:");
    if (to != "https" && (to != "http" || fromHttps)) return std::nullopt;
    // The fragment stays on this side.
    curl_url_set(u.h, CURLUPART_FRAGMENT, nullptr, 0);
    return u.Get(CURLUPART_URL);
}

bool IsRedirectStatus(int status) {
    switch (status) {
        case 300:
        case 301:
        case 302:
        case 303:
        case 307:
        case 308:
            return true;
        default:
            return false;
    }
}

bool IsIdempotent(std::string_view method) {
    for (std::string_view m : {"GET", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE"}) {
        if (method == m) return true;
    }
    return false;
}

// State of one Send across its hops.
struct Transfer {
    const HttpClient::HeadHandler* onHead = nullptr;
    const HttpClient::ChunkHandler* onChunk = nullptr;
    std::string url;                        // of the current hop
    bool mayRedirect = false;               // the current hop may still be redirected
    std::optional<std::string> redirectTo;  // set when the current reply is a redirect we follow
    HttpResponseHead head;
    bool inHeaders = false;
    bool headDelivered = false;
    Clock::time_point lastData{};  // when the peer last sent anything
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

    // The final reply's headers are complete: deliver them, or remember where the redirect leads.
    bool EndOfHeaders() {
        if (head.Status < 200) return true;  // interim reply; the real one follows
        if (mayRedirect && IsRedirectStatus(head.Status)) {
            if (const std::string* location = head.Header("Location")) {
                redirectTo = RedirectTarget(url, *location);
                if (redirectTo) return true;
            }
        }
        return DeliverHead();
    }
};

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->lastData = Clock::now();
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new reply begins (after an interim 1xx reply).
        t->head = HttpResponseHead{};
        t->redirectTo.reset();
        t->inHeaders = true;
        const size_t space = line.find(' ');
        if (space != std::string_view::npos) {
            auto code = Text::ParseInt64(line.substr(space + 1, 3));
            t->head.Status = code ? static_cast<int>(*code) : 0;
        }
        return n;
    }
    if (!t->inHeaders) return n;  // trailers after a chunked body
    if (line.empty()) {
        t->inHeaders = false;
        return t->EndOfHeaders() ? n : 0;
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
    t->lastData = Clock::now();
    if (t->redirectTo) return n;  // the body of a redirect we follow
    if (!t->DeliverHead()) return CURL_WRITEFUNC_ERROR;
    try {
        if (*t->onChunk) (*t->onChunk)(std::string_view(data, n));
    } catch (...) {
        t->error = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
    // Time our own handler took is not the peer's silence.
    t->lastData = Clock::now();
    return n;
}

// One request of a Send: the first, or one that follows a redirect.
struct Hop {
    std::string method;
    std::string url;
    HttpHeaders headers;
    const std::string* body = nullptr;

    // The request that follows a redirect with `status` to `target`.
    void Follow(int status, std::string target) {
        const bool toGet = ((status == 300 || status == 301 || status == 302) && method == "POST") ||
                           (status == 303 && method != "GET" && method != "HEAD");
        if (toGet) {
            method = "GET";
            body = nullptr;
            std::erase_if(headers, [](const auto& h) {
                return Text::EqualsIgnoreAsciiCase(h.first, "Content-Type") ||
                       Text::EqualsIgnoreAsciiCase(h.first, "Content-Length");
            });
        }
        // Credentials stay with the origin they were meant for.
        if (OriginOf(target) != OriginOf(url)) {
            std::erase_if(headers, [](const auto& h) {
                return Text::EqualsIgnoreAsciiCase(h.first, "Authorization") ||
                       Text::EqualsIgnoreAsciiCase(h.first, "Cookie");
            });
        }
        url = std::move(target);
    }
};

struct HopResult {
    enum class Expired { No, Request, Stall };
    bool done = false;  // the transfer ran to its end (well or not)
    CURLcode result = CURLE_OK;
    Expired expired = Expired::No;
};

// When the transfer of one Send must have made progress by.
struct Watch {
    const Transfer& transfer;
    Clock::time_point requestDeadline;
    bool streamed = false;
    std::chrono::milliseconds stallTimeout{};

    // A streamed transfer is bounded by the request time-out until its final headers, then by the
    // silence of the body.
    std::pair<Clock::time_point, HopResult::Expired> Deadline() const {
        if (streamed && transfer.headDelivered) {
            return {transfer.lastData + stallTimeout, HopResult::Expired::Stall};
        }
        return {requestDeadline, HopResult::Expired::Request};
    }
};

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
        if (options.UserAgent.empty())
            options.UserAgent = "brenmark-launcher-cs/" + Settings::LauncherVersion();
        share = curl_share_init();
        if (!share) throw std::bad_alloc();
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::Lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::Unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        // Not the connection cache: libcurl does not support sharing it between threads.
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
        const auto period = std::max(options.IdleTimeout / 4, std::chrono::milliseconds(250));
        std::unique_lock lock(poolLock);
        while (!stop.stop_requested()) {
            reaperWake.wait_for(lock, stop, period, [] { return false; });
            auto expired = TakeExpiredLocked();
            // Closing connections may talk to the peer (TLS close): not under the lock.
            lock.unlock();
            expired.clear();
            lock.lock();
        }
    }

    std::vector<std::unique_ptr<Slot>> TakeExpiredLocked() {
        const auto cutoff = Clock::now() - options.IdleTimeout;
        std::vector<std::unique_ptr<Slot>> expired;
        // Slots are checked in at the back, so the oldest are at the front.
        auto firstFresh =
            std::find_if(idle.begin(), idle.end(), [&](const auto& s) { return s->lastUsed >= cutoff; });
        std::move(idle.begin(), firstFresh, std::back_inserter(expired));
        idle.erase(idle.begin(), firstFresh);
        return expired;
    }

    std::unique_ptr<Slot> Checkout() {
        std::unique_ptr<Slot> slot;
        std::vector<std::unique_ptr<Slot>> expired;
        {
            std::lock_guard lock(poolLock);
            expired = TakeExpiredLocked();
            if (!idle.empty()) {
                slot = std::move(idle.back());
                idle.pop_back();
            }
        }
        return slot ? std::move(slot) : std::make_unique<Slot>();
    }

    void Checkin(std::unique_ptr<Slot> slot) {
        slot->lastUsed = Clock::now();
        std::lock_guard lock(poolLock);
        idle.push_back(std::move(slot));
    }

    void Configure(CURL* easy, const Hop& hop, Transfer& transfer, curl_slist* headers,
                   char* errorText) const;
    static HopResult Perform(Slot& slot, const std::atomic<bool>& cancelled, const Watch& watch);
    void Send(const HttpRequest& request, std::stop_token token, const HeadHandler& onHead,
              const ChunkHandler& onChunk);
};

void HttpClient::Impl::Configure(CURL* easy, const Hop& hop, Transfer& transfer, curl_slist* headers,
                                 char* errorText) const {
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.ConnectTimeout.count()));
    // The request and stall time-outs are kept by Perform.
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN,
                     static_cast<long>(std::max<std::int64_t>(1, options.IdleTimeout.count() / 1000)));
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, options.UserAgent.c_str());
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.CaFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options.CaFile.c_str());
    // Large reads: fewer calls, and the plan runner writes the whole blocks of a read without a copy.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 262144L);
    curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    // libcurl sends a request again on a fresh connection when the pooled one it used turns out
    // dead, although the server may have acted on it (a registration twice). A request that is
    // not idempotent goes out on a new connection, which cannot be stale, so it is never resent.
    if (!IsIdempotent(hop.method)) curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    if (hop.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (hop.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        if (hop.method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
        } else {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
        }
        // libcurl keeps the pointer: the body lives in the caller's request.
        static const std::string empty;
        const std::string& body = hop.body ? *hop.body : empty;
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    }
}

// Drives the slot's transfer until it ends, `cancelled` is set or the watch's deadline passes. The
// poll is woken by the stop callback, so a cancellation is seen at once even when the peer is
// silent.
HopResult HttpClient::Impl::Perform(Slot& slot, const std::atomic<bool>& cancelled, const Watch& watch) {
    HopResult out;
    if (curl_multi_add_handle(slot.multi, slot.easy) != CURLM_OK) throw std::bad_alloc();
    while (!cancelled) {
        int running = 0;
        const CURLMcode code = curl_multi_perform(slot.multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(slot.multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == slot.easy) {
                out.done = true;
                out.result = msg->data.result;
            }
        }
        if (out.done) break;
        if (code != CURLM_OK || running == 0) {
            out.done = true;
            out.result = CURLE_FAILED_INIT;
            break;
        }
        const auto [deadline, kind] = watch.Deadline();
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            out.expired = kind;
            break;
        }
        curl_multi_poll(slot.multi, nullptr, 0, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)),
                        nullptr);
    }
    curl_multi_remove_handle(slot.multi, slot.easy);
    return out;
}

void HttpClient::Impl::Send(const HttpRequest& request, std::stop_token token, const HeadHandler& onHead,
                            const ChunkHandler& onChunk) {
    if (token.stop_requested()) throw OperationCanceled(true, true, "A task was canceled.");

    struct SlotReturn {
        Impl& impl;
        std::unique_ptr<Slot> slot;
        ~SlotReturn() { impl.Checkin(std::move(slot)); }
    } held{*this, Checkout()};
    Slot& slot = *held.slot;

    std::atomic<bool> cancelled{false};
    std::stop_callback onStop(token, [&] {
        cancelled = true;
        curl_multi_wakeup(slot.multi);
    });

    Transfer transfer;
    transfer.onHead = &onHead;
    transfer.onChunk = &onChunk;
    Hop hop{request.Method, request.Url, request.Headers, request.Body ? &*request.Body : nullptr};
    const Watch watch{transfer, Clock::now() + options.RequestTimeout, request.Streamed,
                      options.StallTimeout};
    char errorText[CURL_ERROR_SIZE];

    for (int redirects = 0;; ++redirects) {
        curl_slist* headers = nullptr;
        // Without this, a POST waits for a "100 Continue" before sending its body.
        headers = curl_slist_append(headers, "Expect:");
        for (const auto& [name, value] : hop.headers) {
            headers = curl_slist_append(headers, (name + ": " + value).c_str());
        }
        struct ListGuard {
            curl_slist* list;
            ~ListGuard() { curl_slist_free_all(list); }
        } listGuard{headers};

        transfer.url = hop.url;
        transfer.mayRedirect = redirects < kMaxRedirects;
        transfer.redirectTo.reset();
        errorText[0] = '\0';
        Configure(slot.easy, hop, transfer, headers, errorText);
        const HopResult r = Perform(slot, cancelled, watch);

        if (transfer.error) std::rethrow_exception(transfer.error);
        if (r.expired == HopResult::Expired::Request) {
            throw OperationCanceled(
                false, true,
                ("The request was canceled due to the configured timeout of " +
                 Text::Format(options.RequestTimeout.count() / 1000.0) + " seconds elapsing.")
                    .c_str());
        }
        if (r.expired == HopResult::Expired::Stall) {
            throw OperationCanceled(false, true,
                                    ("The response stalled: no data for " +
                                     Text::Format(options.StallTimeout.count() / 1000.0) + " seconds.")
                                        .c_str());
        }
        if (!r.done) throw OperationCanceled(true, true, "A task was canceled.");
        const std::string detail =
            errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(r.result));
        switch (r.result) {
            case CURLE_OK:
                break;
            case CURLE_OPERATION_TIMEDOUT:
                // Only the connect time-out is libcurl's to keep: a client's own time-out too.
                throw OperationCanceled(false, true,
                                        ("A connection could not be established within the configured "
                                         "connect timeout: " +
                                         detail)
                                            .c_str());
            case CURLE_PARTIAL_FILE:
                throw HttpResponseEndedEarly("The response ended prematurely: " + detail);
            default:
                throw HttpRequestError(detail);
        }
        if (!transfer.redirectTo) {
            if (!transfer.DeliverHead()) std::rethrow_exception(transfer.error);
            return;
        }
        hop.Follow(transfer.head.Status, std::move(*transfer.redirectTo));
    }
}

HttpClient::HttpClient() : HttpClient(Options{}) {}
HttpClient::HttpClient(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
HttpClient::~HttpClient() = default;

const HttpClient::Options& HttpClient::GetOptions() const {
    return impl_->options;
}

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
