#include <gtest/gtest.h>

#include "TestServer.h"
#include "net/HttpClient.h"

namespace brenmark {
namespace {

// libcurl reads a request body while the transfer runs; it must still be the caller's bytes then.
TEST(HttpClientBody, LargePostBodyArrivesWhole) {
    test::TestServer server;
    std::string received;
    server.Routes().Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
        received = req.body;
        res.set_content("ok", "text/plain");
    });
    server.Start();
    HttpClient http(test::ClientOptions());

    std::string body(300'000, 'a');
    for (std::size_t i = 0; i < body.size(); i += 997)
        body[i] = static_cast<char>('b' + i % 20);
    HttpRequest request{"POST", server.Url("/echo"), {{"Content-Type", "application/octet-stream"}}, body};
    EXPECT_EQ(http.Fetch(request).Status, 200);
    EXPECT_EQ(received, body);

    request.Body.reset();
    EXPECT_EQ(http.Fetch(request).Status, 200);
    EXPECT_EQ(received, "");
}

}  // namespace
}  // namespace brenmark
