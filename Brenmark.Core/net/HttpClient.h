#pragma once
// The launcher's one HTTP client: pooled keep-alive connections over libcurl, streamed bodies,
// automatic decompression and prompt cancellation.
//
// Failures: HttpRequestError (no usable reply; or, from EnsureSuccess, a status that is not a
// success), OperationCanceled (awaited; TokenSignalled() false when one of the client's own
// time-outs, request, connect or stall, expired), or whatever a caller's handler threw.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/HttpErrors.h"

namespace brenmark {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string Method = "GET";
    std::string Url;
    HttpHeaders Headers;
    std::optional<std::string> Body;  // sent as is; set a Content-Type header with it
    // A download streamed to the caller: the request time-out bounds only the wait for the final
    // reply's headers; the body then runs for as long as bytes keep coming, and fails like a
    // time-out once none has come for the stall time-out. Otherwise the request time-out bounds
    // the whole exchange.
    bool Streamed = false;
};

struct HttpResponseHead {
    int Status = 0;
    HttpHeaders Headers;

    bool IsSuccess() const { return Status >= 200 && Status <= 299; }
    // The first header of that name (compared without regard to ASCII case).
    const std::string* Header(std::string_view name) const;
    // The declared length of the body; none when absent, invalid, or when the body is encoded
    // (the caller sees it decoded).
    std::optional<std::int64_t> ContentLength() const;
};

struct HttpResponse : HttpResponseHead {
    std::string Body;
};

// The connection broke before the body declared by the server was complete.
class HttpResponseEndedEarly : public HttpRequestError {
  public:
    using HttpRequestError::HttpRequestError;
};

// Throws HttpRequestError carrying the status when it is not a success.
void EnsureSuccess(const HttpResponseHead& head);

class HttpClient {
  public:
    struct Options {
        std::chrono::milliseconds ConnectTimeout{10'000};
        std::chrono::milliseconds RequestTimeout{600'000};
        std::chrono::milliseconds StallTimeout{60'000};  // a streamed body's longest silence
        std::chrono::milliseconds IdleTimeout{30'000};
        std::string UserAgent;  // empty: "brenmark-launcher-cs/" + the launcher version
        std::string CaFile;     // trust only these certificate authorities (tests); empty: the system's
    };

    using HeadHandler = std::function<void(const HttpResponseHead&)>;
    using ChunkHandler = std::function<void(std::string_view)>;

    HttpClient();
    explicit HttpClient(Options options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const Options& GetOptions() const;

    // Sends the request and streams the reply: `onHead` once the final reply's status and headers
    // have arrived, then `onChunk` for each piece of the (decoded) body, at most 64 KiB each.
    // Redirects are followed (up to 50; never from https to http, whose redirect reply is then the
    // final one).
    // A request whose method is not idempotent (POST, PATCH) goes out on a new connection and is
    // never sent twice: when its connection breaks, the caller gets the failure.
    // An exception thrown by a handler ends the transfer and reaches the caller. A signalled token
    // ends the transfer within about 100 ms, even when the server has gone silent. Blocks until
    // the transfer ends.
    void Send(const HttpRequest& request, std::stop_token token, const HeadHandler& onHead,
              const ChunkHandler& onChunk);

    // Sends the request and keeps the whole reply, whatever its status.
    HttpResponse Fetch(const HttpRequest& request, std::stop_token token = {});

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace brenmark
