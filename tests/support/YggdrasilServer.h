#pragma once
// A stand-in of the community's account services on 127.0.0.1: the Yggdrasil authentication
// server (authserver/authenticate, validate, invalidate) and the launcher API's registration
// (api/launcher/auth/register), answering as the real services do.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TestServer.h"

namespace brenmark::test {

class YggdrasilServer {
  public:
    struct Request {
        std::string Path;
        std::string ContentType;
        std::string Body;
    };

    // Starts at once. Both services share the server; the bases differ only by a path.
    explicit YggdrasilServer(TestServer::Scheme scheme = TestServer::Scheme::Http);

    // "<server>/auth/": the authentication server's root.
    std::string AuthBase() const { return server_.Url("/auth/"); }
    // "<server>/": the content server's root.
    std::string ApiBase() const { return server_.Url("/"); }

    void AddAccount(const std::string& nickname, const std::string& password, const std::string& uuid);
    // From now on `path` (such as "authserver/validate") answers with this status and body.
    void Override(const std::string& path, int status, std::string body,
                  std::string contentType = "application/json");

    std::vector<Request> Requests() const;
    // The access tokens the server currently accepts.
    std::vector<std::string> LiveTokens() const;

  private:
    struct Account {
        std::string Password;
        std::string Uuid;
    };
    struct Reply {
        int Status = 0;
        std::string Body;
        std::string ContentType;
    };

    void Handle(const std::string& path, const httplib::Request& request, httplib::Response& response);
    Reply Authenticate(const std::string& body);
    Reply Validate(const std::string& body);
    Reply Invalidate(const std::string& body);
    Reply Register(const std::string& body);

    mutable std::mutex lock_;
    std::map<std::string, Account> accounts_;
    std::map<std::string, std::string> tokens_;  // access token -> client token
    std::map<std::string, Reply> overrides_;
    std::vector<Request> requests_;
    int issued_ = 0;
    TestServer server_;
};

}  // namespace brenmark::test
