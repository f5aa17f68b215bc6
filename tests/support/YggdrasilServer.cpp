/*
 * Imitates the account services with state held in memory. The constructor binds each route to
 * Handle, which records the request and then answers with an override, if one is set for the path,
 * or with the matching method. Those methods share the accounts and the tokens: registering or
 * AddAccount makes an account, authenticating issues a token for it, validating looks the token up
 * and invalidating erases it. One mutex guards this state, because the HTTP library calls handlers
 * on its own threads while the test reads and changes it.
 */
#include "YggdrasilServer.h"

#include <boost/json.hpp>

#include <cstdio>

namespace brenmark::test {

namespace {

namespace json = boost::json;

constexpr const char* kJson = "application/json";

std::string Forbidden(const char* message) {
    return json::serialize(json::object{{"error", "ForbiddenOperationException"}, {"errorMessage", message}});
}

// Gives nothing when the document is not an object, the key is absent or the value is not a
// string, so callers treat these cases alike.
std::optional<std::string> StringAt(const json::value& doc, const char* key) {
    const auto* object = doc.if_object();
    if (!object) return std::nullopt;
    const auto* value = object->if_contains(key);
    if (!value || !value->is_string()) return std::nullopt;
    return std::string(value->as_string());
}

// Malformed JSON becomes a null value, in which StringAt finds nothing; a broken body is thus
// answered like one with missing fields.
json::value ParseOrNull(const std::string& body) {
    boost::system::error_code ec;
    json::value doc = json::parse(body, ec);
    return ec ? json::value() : doc;
}

}  // namespace

// Routes are registered before Start, as TestServer requires. server_ is the last member declared
// and so the first destroyed: its thread has ended before the maps and the mutex go away.
YggdrasilServer::YggdrasilServer(TestServer::Scheme scheme) : server_(scheme) {
    for (const char* path : {"authserver/authenticate", "authserver/validate", "authserver/invalidate",
                             "api/launcher/auth/register"}) {
        // For example, "authserver/validate" is served at "/auth/authserver/validate", while
        // "api/launcher/auth/register" only gains a leading slash. Handle and overrides_ use the
        // short form without the prefix.
        const std::string route =
            (std::string(path).starts_with("authserver/") ? "/auth/" : "/") + std::string(path);
        server_.Routes().Post(route,
                              [this, path](const httplib::Request& request, httplib::Response& response) {
                                  Handle(path, request, response);
                              });
    }
    server_.Start();
}

void YggdrasilServer::AddAccount(const std::string& nickname, const std::string& password,
                                 const std::string& uuid) {
    std::lock_guard guard(lock_);
    // An existing account of that nickname is replaced; tokens already issued stay valid.
    accounts_[nickname] = Account{password, uuid};
}

void YggdrasilServer::Override(const std::string& path, int status, std::string body,
                               std::string contentType) {
    std::lock_guard guard(lock_);
    overrides_[path] = Reply{status, std::move(body), std::move(contentType)};
}

std::vector<YggdrasilServer::Request> YggdrasilServer::Requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

std::vector<std::string> YggdrasilServer::LiveTokens() const {
    std::lock_guard guard(lock_);
    std::vector<std::string> out;
    for (const auto& [token, client] : tokens_)
        out.push_back(token);
    return out;
}

// Holds lock_ while the answer is worked out. The methods it calls rely on that and must not lock
// again, because std::mutex is not recursive.
void YggdrasilServer::Handle(const std::string& path, const httplib::Request& request,
                             httplib::Response& response) {
    Reply reply;
    {
        std::lock_guard guard(lock_);
        // Recorded before the override is looked up, so Requests() also shows calls that got a
        // forced answer.
        requests_.push_back(Request{path, request.get_header_value("Content-Type"), request.body});
        // An override skips the normal method, so such a call neither issues nor erases tokens and
        // creates no account.
        if (auto it = overrides_.find(path); it != overrides_.end()) {
            reply = it->second;
        } else if (path == "authserver/authenticate") {
            reply = Authenticate(request.body);
        } else if (path == "authserver/validate") {
            reply = Validate(request.body);
        } else if (path == "authserver/invalidate") {
            reply = Invalidate(request.body);
        } else {
            reply = Register(request.body);
        }
    }
    response.status = reply.Status;
    if (!reply.Body.empty()) response.set_content(reply.Body, reply.ContentType);
}

YggdrasilServer::Reply YggdrasilServer::Authenticate(const std::string& body) {
    const json::value doc = ParseOrNull(body);
    const auto username = StringAt(doc, "username");
    const auto password = StringAt(doc, "password");
    const auto account = username ? accounts_.find(*username) : accounts_.end();
    // An unknown name, a missing field and a wrong password all get the same 403.
    if (account == accounts_.end() || !password || account->second.Password != *password) {
        return {403, Forbidden("Invalid credentials. Invalid username or password."), kJson};
    }
    const std::string clientToken =
        StringAt(doc, "clientToken").value_or("generated-client-" + std::to_string(issued_));
    const std::string accessToken = "token-" + std::to_string(++issued_) + "-" + account->second.Uuid;
    tokens_[accessToken] = clientToken;
    const json::object profile{{"id", account->second.Uuid}, {"name", account->first}};
    return {200,
            json::serialize(json::object{{"accessToken", accessToken},
                                         {"clientToken", clientToken},
                                         {"availableProfiles", json::array{profile}},
                                         {"selectedProfile", profile}}),
            kJson};
}

YggdrasilServer::Reply YggdrasilServer::Validate(const std::string& body) {
    const json::value doc = ParseOrNull(body);
    const auto accessToken = StringAt(doc, "accessToken");
    const auto clientToken = StringAt(doc, "clientToken");
    const auto token = accessToken ? tokens_.find(*accessToken) : tokens_.end();
    // The client token is optional, but one that is sent must be the one the access token was
    // issued with.
    if (token == tokens_.end() || (clientToken && *clientToken != token->second)) {
        return {403, Forbidden("Invalid token."), kJson};
    }
    return {204, "", kJson};
}

YggdrasilServer::Reply YggdrasilServer::Invalidate(const std::string& body) {
    // Erasing an unknown token does nothing, so the answer is 204 either way; a client token in
    // the body is not looked at.
    if (const auto accessToken = StringAt(ParseOrNull(body), "accessToken")) tokens_.erase(*accessToken);
    return {204, "", kJson};
}

YggdrasilServer::Reply YggdrasilServer::Register(const std::string& body) {
    const json::value doc = ParseOrNull(body);
    const auto nickname = StringAt(doc, "nickname");
    const auto password = StringAt(doc, "password");
    if (!nickname || !password)
        return {400, R"({"error":"Bad Request","message":"nickname and password required"})", kJson};
    if (accounts_.count(*nickname))
        return {409, R"({"error":"Conflict","message":"Nickname already exists"})", kJson};
    // Room for 32 hexadecimal digits and the final null. With nine accounts present the number is
    // 10, giving 31 zeros and an "a". Accounts are never removed, so each registration gets a new
    // number.
    char uuid[33];
    std::snprintf(uuid, sizeof uuid, "%032x", static_cast<unsigned>(accounts_.size() + 1));
    accounts_[*nickname] = Account{*password, uuid};
    return {200, R"({"ok":true})", kJson};
}

}  // namespace brenmark::test
