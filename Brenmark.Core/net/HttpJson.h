#pragma once
// JSON over HTTP through the serializer context.
#include <optional>
#include <stop_token>
#include <string>

#include "model/JsonCtx.h"
#include "net/HttpClient.h"

namespace brenmark::HttpJson {

// A POST whose body is `value` as JSON.
template <JsonType T>
HttpRequest Post(std::string url, const T& value) {
    HttpRequest request;
    request.Method = "POST";
    request.Url = std::move(url);
    request.Headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    request.Body = JsonCtx::Write(value);
    return request;
}

// The reply's body as `T`; none when it is the literal null. Throws JsonError.
template <JsonType T>
std::optional<T> ReadBody(const HttpResponse& response) {
    return JsonCtx::Read<T>(response.Body);
}

// GET that requires a success status and reads the body as `T`.
template <JsonType T>
std::optional<T> Get(HttpClient& http, std::string url, std::stop_token token = {}) {
    HttpRequest request;
    request.Url = std::move(url);
    JsonCtx::StreamReader<T> reader;
    http.Send(
        request, std::move(token), [](const HttpResponseHead& head) { EnsureSuccess(head); },
        [&](std::string_view chunk) { reader.Feed(chunk); });
    return reader.Finish();
}

}  // namespace brenmark::HttpJson
