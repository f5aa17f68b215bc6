/*
 * Drives the HTTP client against servers in the same process and compares what a route handler saw
 * with what the client gave back. A typical test registers routes, starts the server, builds a
 * client from the shared test options and then fetches. Handlers run on server threads and write
 * into locals of the test, so those are read only after the reply has come, or are atomic or
 * guarded by a mutex. The helpers at the top build requests and sample bodies and cancel a running
 * transfer. Time-outs in the tests are checked only from below, since a loaded machine may take
 * longer.
 */
#include "net/HttpClient.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>

#include "CancelledCall.h"
#include "Compress.h"
#include "FullListener.h"
#include "RawServer.h"
#include "TcpState.h"
#include "TestServer.h"
#include "model/Cancellation.h"
#include "model/LauncherException.h"

namespace brenmark {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::TestServer;

// Sets the URL alone. The method stays at the request's default, which the routes registered with
// Get rely on.
HttpRequest Get(std::string url) {
    HttpRequest r;
    r.Url = std::move(url);
    return r;
}

// Text that compresses well and is large enough to arrive in several pieces.
std::string SampleText(size_t size) {
    std::string out;
    // The loop overshoots by up to a line and the resize cuts the excess, so the result has
    // exactly `size` bytes; size 0 gives an empty string. The running number makes each line
    // different, so a lost or repeated piece shows in a comparison.
    for (size_t i = 0; out.size() < size; ++i)
        out += "line " + std::to_string(i) + " of the sample body\n";
    out.resize(size);
    return out;
}

// Runs `send` on a thread of its own and cancels it once `ready` is signalled: the cancelled Send
// must return within the ceiling, or the server is stopped to release it. Keeps what it threw.
::testing::AssertionResult CancelWhenReady(TestServer& server, std::future<void> ready,
                                           const std::function<void(std::stop_token)>& send,
                                           std::exception_ptr& failure) {
    test::CancelledCall call;
    call.Start(send);
    // Nothing is cancelled before the signal, as the cancel has to hit a transfer that is already
    // running. If the signal does not come, `failure` stays as it was and the caller's ASSERT_TRUE
    // ends the test.
    if (ready.wait_for(30s) != std::future_status::ready) {
        server.Stop();
        return ::testing::AssertionFailure() << "the transfer never got under way";
    }
    call.Cancel();
    ::testing::AssertionResult ended = call.EndsInTime([&] { server.Stop(); });
    // Read after EndsInTime, because what the call threw exists only once the call has ended.
    failure = call.Failure();
    return ended;
}

// An exception_ptr can be looked into only by rethrowing it. A match, types derived from E
// included, is copied into `storage`, so the returned pointer stays good after the handler has
// ended and for as long as the caller keeps `storage`. Another type gives null. `p` must hold an
// exception, since rethrowing a null pointer is undefined.
template <class E>
const E* As(const std::exception_ptr& p, E& storage) {
    try {
        std::rethrow_exception(p);
    } catch (const E& e) {
        storage = e;
        return &storage;
    } catch (...) {
        return nullptr;
    }
}

class HttpClientTest : public ::testing::Test {
  protected:
    // Google Test builds a new fixture for each test, so no routes carry over. As a member the
    // server outlives the locals of the test body: a client declared there is destroyed before it.
    TestServer server;
};

TEST_F(HttpClientTest, SendsUserAgentExtraHeadersAndAdvertisesDecoding) {
    // Filled on a server thread before the reply goes out, so it is complete once Fetch has
    // returned.
    httplib::Headers seen;
    server.Routes().Get("/h", [&](const httplib::Request& req, httplib::Response& res) {
        seen = req.headers;
        res.set_content("ok", "text/plain");
    });
    server.Start();
    HttpClient client(test::ClientOptions());
    HttpRequest request = Get(server.Url("/h"));
    request.Headers = {{"X-Brenmark-Test", "one two"}, {"Authorization", "Bearer abc"}};

    const HttpResponse response = client.Fetch(request);

    EXPECT_EQ(response.Status, 200);
    EXPECT_EQ(response.Body, "ok");
    // The marker keeps a missing header apart from an empty one, and it contains none of the
    // coding names looked for below, so a missing Accept-Encoding fails there too.
    auto header = [&](const char* name) {
        auto it = seen.find(name);
        return it == seen.end() ? std::string("<none>") : it->second;
    };
    EXPECT_EQ(header("User-Agent"), "brenmark-launcher-cs/2.3.0");
    EXPECT_EQ(header("X-Brenmark-Test"), "one two");
    EXPECT_EQ(header("Authorization"), "Bearer abc");
    // Searched as substrings, so the order and the separators of the list do not matter.
    for (const char* coding : {"gzip", "deflate", "br"}) {
        EXPECT_NE(header("Accept-Encoding").find(coding), std::string::npos) << coding;
    }
}

TEST_F(HttpClientTest, ReusesItsConnectionAcrossRequestsAndClosesItWhenIdle) {
    // The client's port as the server sees it identifies the connection: the same number twice
    // means the same connection was used again.
    server.Routes().Get("/port", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    server.Start();
    HttpClient::Options options = test::ClientOptions();
    // Short enough for the test to see the idle close, yet the three requests below have to follow
    // each other within it to share a connection.
    options.IdleTimeout = 300ms;
    HttpClient client(options);

    const std::string first = client.Fetch(Get(server.Url("/port"))).Body;
    EXPECT_EQ(client.Fetch(Get(server.Url("/port"))).Body, first);
    EXPECT_EQ(client.Fetch(Get(server.Url("/port"))).Body, first);
    // Equal ports alone would not show a spare connection opened on the side; the count does.
    EXPECT_EQ(test::EstablishedClientConnections(server.Port()), 1);

    // The reaper closes the idle connection by itself, without another request.
    const auto deadline = Clock::now() + 30s;
    // Polls instead of sleeping for a fixed time. The 30 s bound only matters when the connection
    // is never closed, and then the check below fails.
    while (test::EstablishedClientConnections(server.Port()) != 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(test::EstablishedClientConnections(server.Port()), 0);
    // The old connection is gone, so this request has to open another one, seen as a different
    // port.
    EXPECT_NE(client.Fetch(Get(server.Url("/port"))).Body, first);
}

TEST_F(HttpClientTest, ConcurrentRequestsEachGetTheirOwnReply) {
    server.Routes().Get(R"(/echo/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.matches[1].str(), "text/plain");
    });
    server.Start();
    HttpClient client(test::ClientOptions());
    // Counted by all six workers at once, hence atomic.
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 6; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < 20; ++i) {
                // Unique over all workers, as i stays below 100: worker 2 at i = 5 asks for "205",
                // and no other request does. A reply handed to the wrong caller therefore always
                // shows.
                const std::string id = std::to_string(w * 100 + i);
                if (client.Fetch(Get(server.Url("/echo/" + id))).Body != id) ++wrong;
            }
        });
    }
    // All workers are joined before `wrong` is read and the connections are counted.
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(wrong, 0);
    // Sequential requests of six workers need no more than six connections.
    EXPECT_LE(test::EstablishedClientConnections(server.Port()), 6);
}

TEST_F(HttpClientTest, DecodesGzipDeflateAndBrotliBodies) {
    const std::string body = SampleText(200'000);
    struct Case {
        const char* coding;
        std::string encoded;
    };
    const Case cases[] = {{"gzip", test::Compress(body, "gzip")},
                          {"deflate", test::Compress(body, "deflate")},
                          {"br", test::Compress(body, "br")}};
    // The handlers refer to the array element behind `c`, not to something that ends with the
    // loop, so `cases` has to live as long as requests are made.
    for (const Case& c : cases) {
        // A type the server does not compress by itself, so the body goes out exactly as encoded here.
        server.Routes().Get(std::string("/") + c.coding,
                            [&](const httplib::Request&, httplib::Response& res) {
                                res.set_header("Content-Encoding", c.coding);
                                res.set_content(c.encoded, "application/octet-stream");
                            });
    }
    server.Start();
    HttpClient client(test::ClientOptions());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coding);
        // Makes sure the server really holds a compressed body, here under 50,000 bytes for
        // 200,000. With a body left as it was, the comparison below would prove nothing about
        // decoding.
        ASSERT_LT(c.encoded.size(), body.size() / 4);
        const HttpResponse response = client.Fetch(Get(server.Url(std::string("/") + c.coding)));
        EXPECT_EQ(response.Status, 200);
        // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of 200,000
        // bytes.
        EXPECT_TRUE(response.Body == body);
        // The declared length is the encoded one, which the caller never sees.
        EXPECT_FALSE(response.ContentLength().has_value());
    }
}

TEST_F(HttpClientTest, StreamsTheHeadBeforeTheBodyHasBeenSent) {
    std::mutex m;
    std::condition_variable cv;
    // Guarded by `m`; the server's wait and the body handler both take the lock.
    bool clientHasFirstPiece = false;
    std::atomic<bool> secondSent{false};
    server.Routes().Get("/stream", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Early", "yes");
        res.set_chunked_content_provider("application/octet-stream",
                                         [&](size_t offset, httplib::DataSink& sink) {
                                             // The first call has offset 0 and writes five bytes;
                                             // the next comes with offset 5 and goes on to the
                                             // wait.
                                             if (offset == 0) return sink.write("first", 5);
                                             // The rest only once the client has shown the first piece to its
                                             // caller.
                                             std::unique_lock lock(m);
                                             // Bounded, so a client that held back the first piece
                                             // until the end would not hang the test: the wait
                                             // runs out, secondSent is set, and the piece is
                                             // logged as "first (after)", which fails the
                                             // comparison.
                                             cv.wait_for(lock, 60s, [&] { return clientHasFirstPiece; });
                                             // Set before the write, so the second piece can't
                                             // reach the client while the flag is still false.
                                             secondSent = true;
                                             sink.write("second", 6);
                                             sink.done();
                                             return true;
                                         });
    });
    server.Start();
    HttpClient client(test::ClientOptions());
    std::vector<std::string> events;
    client.Send(
        Get(server.Url("/stream")), {},
        [&](const HttpResponseHead& head) {
            // Asked for in lower case although the server sent "X-Early": header names are matched
            // without regard to case.
            events.push_back("head " + std::to_string(head.Status) + " " + *head.Header("x-early"));
        },
        [&](std::string_view chunk) {
            // The flag is read before the server is released. The other way round, the server
            // could set it first and the first piece would be logged as "(after)".
            events.push_back(std::string(chunk) + (secondSent ? " (after)" : " (before)"));
            std::lock_guard lock(m);
            clientHasFirstPiece = true;
            cv.notify_all();
        });
    // One list for both handlers checks the order of the calls as well as their content.
    EXPECT_EQ(events, (std::vector<std::string>{"head 200 yes", "first (before)", "second (after)"}));
}

TEST_F(HttpClientTest, PostsTheBodyAndFollowsRedirectsLikeABrowser) {
    struct Seen {
        std::string method, path, body, contentType, auth;
    };
    std::vector<Seen> seen;
    std::mutex m;
    // Runs before the handler answers, so once Fetch has returned `seen` holds each request of
    // that redirect chain and can be read without the lock.
    auto record = [&](const httplib::Request& req) {
        std::lock_guard lock(m);
        seen.push_back({req.method, req.path, req.body, req.get_header_value("Content-Type"),
                        req.get_header_value("Authorization")});
    };
    auto final = [&](const httplib::Request& req, httplib::Response& res) {
        record(req);
        res.set_content("final " + req.method, "text/plain");
    };
    auto redirect = [&](int status, std::string to) {
        // `status` and `to` are copied because they are parameters that end when `redirect`
        // returns, long before the handler runs. `record` lives in the test body, so a reference
        // is enough.
        return [&, status, to](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.status = status;
            res.set_header("Location", to);
            res.set_content("redirect body", "text/plain");
        };
    };
    server.Routes().Get("/final", final).Post("/final", final);
    // "b" is a relative Location: resolved against /a it gives /b, which then points to /final by
    // an absolute path.
    server.Routes().Get("/a", redirect(301, "b")).Get("/b", redirect(302, "/final"));
    server.Routes().Post("/see-other", redirect(303, "/final")).Post("/temporary", redirect(307, "/final"));
    server.Routes().Post("/echo", final);
    server.Start();
    HttpClient client(test::ClientOptions());

    struct Case {
        const char* method;
        const char* path;
        std::vector<std::string> route;  // method and path of each request the server saw
        std::string finalBody;           // the body the last request carried
    };
    const std::string payload = SampleText(300'000);
    // Status 303 turns the POST into a GET without a body, while 307 repeats method and body. So
    // /see-other ends with an empty body and /temporary with the full 300,000 bytes.
    const Case cases[] = {
        {"GET", "/a", {"GET /a", "GET /b", "GET /final"}, ""},
        {"POST", "/echo", {"POST /echo"}, payload},
        {"POST", "/see-other", {"POST /see-other", "GET /final"}, ""},
        {"POST", "/temporary", {"POST /temporary", "POST /final"}, payload},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each case starts with an empty record; the requests of the case before have all been
        // answered by now.
        seen.clear();
        HttpRequest request = Get(server.Url(c.path));
        request.Method = c.method;
        request.Headers = {{"Authorization", "Bearer same-origin"}};
        if (request.Method == "POST") {
            request.Body = payload;
            request.Headers.emplace_back("Content-Type", "application/json; charset=utf-8");
        }
        const HttpResponse response = client.Fetch(request);
        EXPECT_EQ(response.Status, 200);
        std::vector<std::string> route;
        for (const Seen& s : seen)
            route.push_back(s.method + " " + s.path);
        EXPECT_EQ(route, c.route);
        // Asserted, not just expected, because back() on an empty vector is undefined.
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(response.Body, "final " + seen.back().method);  // no redirect body mixed in
        EXPECT_TRUE(seen.back().body == c.finalBody);
        // The content type has to go together with the body: after a 303 neither may arrive, after
        // a 307 both must.
        EXPECT_EQ(seen.back().contentType.empty(), c.finalBody.empty());
        // All hops stay on one scheme, host and port, so the credentials are kept.
        EXPECT_EQ(seen.back().auth, "Bearer same-origin");
    }
}

TEST_F(HttpClientTest, RedirectsNeverLeadFromHttpsDownToHttpNorCarryCredentialsElsewhere) {
    std::atomic<int> plainHits{0};
    // get_header_value returns an empty string for a missing header, so this start value tells a
    // handler that never ran from one that ran without credentials.
    std::string plainAuth = "<none>";
    server.Routes().Get("/", [&](const httplib::Request& req, httplib::Response& res) {
        ++plainHits;
        plainAuth = req.get_header_value("Authorization");
        res.set_content("plain", "text/plain");
    });
    server.Start();
    auto redirectTo = [&](const std::string& url) {
        return [url](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", url);
        };
    };
    TestServer secure(TestServer::Scheme::Https);
    secure.Routes().Get("/down", redirectTo(server.Url("/")));
    secure.Start();
    TestServer other;
    other.Routes().Get("/away", redirectTo(server.Url("/")));
    other.Start();
    // Declared after the servers: its connections close before they stop.
    HttpClient client(test::ClientOptions());

    // The redirect reply itself is the answer.
    const HttpResponse down = client.Fetch(Get(secure.Url("/down")));
    // The refused redirect is no exception: the caller gets the 302 with its Location and may
    // decide for itself.
    EXPECT_EQ(down.Status, 302);
    EXPECT_EQ(*down.Header("Location"), server.Url("/"));
    EXPECT_EQ(plainHits, 0);

    // Another origin (http to http on another port) is followed without the credentials.
    HttpRequest request = Get(other.Url("/away"));
    request.Headers = {{"Authorization", "Bearer secret"}};
    EXPECT_EQ(client.Fetch(request).Body, "plain");
    // Exactly one hit, from the second redirect; the one from HTTPS added none.
    EXPECT_EQ(plainHits, 1);
    EXPECT_EQ(plainAuth, "");
}

TEST_F(HttpClientTest, HttpsNeedsATrustedCertificate) {
    TestServer secure(TestServer::Scheme::Https);
    secure.Routes().Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secret", "text/plain");
    });
    secure.Start();

    HttpClient trusting(test::ClientOptions());
    EXPECT_EQ(trusting.Fetch(Get(secure.Url("/"))).Body, "secret");
    EXPECT_EQ(trusting.Fetch(Get(secure.Url("/"))).Body, "secret");

    // Default options know nothing of the authority behind the test server's certificate, so the
    // connection has to fail before a reply exists.
    HttpClient system{HttpClient::Options{}};
    try {
        system.Fetch(Get(secure.Url("/")));
        FAIL() << "an unknown certificate authority was accepted";
    } catch (const HttpRequestError& e) {
        EXPECT_FALSE(e.StatusCode().has_value()) << e.what();
    }
}

TEST_F(HttpClientTest, FailuresWithoutAReplyCarryNoStatus) {
    // Declares 100 bytes and sends the 9 of "only this", so the body ends 91 bytes short.
    test::RawServer shortBody("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this");
    test::RawServer garbage("this is not http\r\n\r\n");
    server.Start();
    HttpClient client(test::ClientOptions());

    EXPECT_THROW(client.Fetch(Get(shortBody.Url())), HttpResponseEndedEarly);
    // Four ways to fail: a body cut short, a reply that is not HTTP, a port nobody listens on, and
    // a scheme the client does not take.
    const std::string urls[] = {shortBody.Url(), garbage.Url(),
                                "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/",
                                "ftp://127.0.0.1/"};
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        try {
            client.Fetch(Get(url));
            ADD_FAILURE() << "no failure";
        } catch (const HttpRequestError& e) {
            // Holds for the short body too, although its status line said 200: a status here would
            // look like a complete reply.
            EXPECT_FALSE(e.StatusCode().has_value()) << e.what();
        }
    }
}

TEST_F(HttpClientTest, EnsureSuccessAcceptsOnly2xx) {
    server.Routes().Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1].str());
        // 204 and 304 replies have no body.
        if (res.status != 204 && res.status != 304)
            res.set_content("body of " + req.matches[1].str(), "text/plain");
    });
    server.Start();
    HttpClient client(test::ClientOptions());
    // Both ends of the accepted range, and a reply without a body.
    for (int status : {200, 204, 299}) {
        EXPECT_NO_THROW(EnsureSuccess(client.Fetch(Get(server.Url("/status/" + std::to_string(status))))));
    }
    // The 302 here has no Location, so there is nothing to follow and Fetch returns it like any
    // other reply.
    for (int status : {302, 304, 404, 503}) {
        // Fetch keeps any reply; EnsureSuccess turns it into a failure carrying the status.
        const HttpResponse response = client.Fetch(Get(server.Url("/status/" + std::to_string(status))));
        EXPECT_EQ(response.Status, status);
        try {
            EnsureSuccess(response);
            ADD_FAILURE() << status << " passed";
        } catch (const HttpRequestError& e) {
            EXPECT_EQ(e.StatusCode(), status);
        }
    }
}

TEST_F(HttpClientTest, AHandlerExceptionEndsTheTransferAndReachesTheCaller) {
    // Not derived from std::exception, so catching it shows that the handler's own object arrives
    // unwrapped. `where` tells the two handlers apart.
    struct Stop {
        int where;
    };
    server.Routes().Get("/big", [](const httplib::Request&, httplib::Response& res) {
        // 4 MiB, far more than one piece, so the transfer is still running when a handler throws.
        res.set_content(std::string(4 << 20, 'x'), "application/octet-stream");
    });
    server.Start();
    HttpClient client(test::ClientOptions());

    try {
        client.Send(
            Get(server.Url("/big")), {}, [](const HttpResponseHead&) { throw Stop{1}; },
            [](std::string_view) { ADD_FAILURE() << "body after a failed head"; });
        FAIL();
    } catch (const Stop& s) {
        EXPECT_EQ(s.where, 1);
    }
    size_t received = 0;
    try {
        client.Send(Get(server.Url("/big")), {}, {}, [&](std::string_view chunk) {
            received += chunk.size();
            throw Stop{2};
        });
        FAIL();
    } catch (const Stop& s) {
        EXPECT_EQ(s.where, 2);
    }
    // Each call adds its piece before it throws, so the sum would go on growing if the handler
    // were called again after the first exception.
    EXPECT_LE(received, 65536u);
    // The pooled slot is fine afterwards.
    EXPECT_EQ(client.Fetch(Get(server.Url("/big"))).Body.size(), size_t{4 << 20});
}

TEST_F(HttpClientTest, CancellationEndsASilentTransfer) {
    std::promise<void> hung;
    std::atomic<bool> hungSet{false};
    server.Routes().Get("/never", [&](const httplib::Request&, httplib::Response&) {
        // A promise may be set only once and a second set_value throws, so the exchange lets only
        // the first request to this route signal.
        if (!hungSet.exchange(true)) hung.set_value();
        server.Hang();
    });
    server.Routes().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [&](size_t offset, httplib::DataSink& sink) {
                                             if (offset == 0) return sink.write("some", 4);
                                             server.Hang();
                                             return false;
                                         });
    });
    server.Start();
    // Without the cancel, each transfer would go on until the request time-out, ten minutes.
    HttpClient client(test::ClientOptions());

    // A server that never answers.
    const auto fetchNever = [&](std::stop_token token) { client.Fetch(Get(server.Url("/never")), token); };
    std::exception_ptr never;
    ASSERT_TRUE(CancelWhenReady(server, hung.get_future(), fetchNever, never));
    // A server that stops in the middle of the body.
    std::promise<void> firstPiece;
    const auto sendStall = [&](std::stop_token token) {
        bool first = true;
        client.Send(Get(server.Url("/stall")), token, {}, [&](std::string_view) {
            // exchange returns the old value, so only the first piece signals; the promise would
            // throw on a second one.
            if (std::exchange(first, false)) firstPiece.set_value();
        });
    };
    std::exception_ptr stall;
    ASSERT_TRUE(CancelWhenReady(server, firstPiece.get_future(), sendStall, stall));

    for (const std::exception_ptr& failure : {never, stall}) {
        OperationCanceled canceled;
        ASSERT_NE(As(failure, canceled), nullptr);
        // Tells the caller's own cancel from a time-out of the client, which is the same exception
        // type with this flag false.
        EXPECT_TRUE(canceled.TokenSignalled());
        EXPECT_TRUE(canceled.Awaited());
    }
    // A token signalled before the start fails at once.
    std::stop_source source;
    source.request_stop();
    EXPECT_THROW(client.Fetch(Get(server.Url("/never")), source.get_token()), OperationCanceled);
}

TEST_F(HttpClientTest, TheClientsOwnTimeOutsAreCancellationsWithoutTheCallersToken) {
    server.Routes().Get("/never", [&](const httplib::Request&, httplib::Response&) { server.Hang(); });
    server.Start();
    test::FullListener unanswered;
    HttpClient::Options options = test::ClientOptions();
    // The connect limit is the shorter one, so it is reached first when a connection never opens;
    // the silent server has accepted, so only the request limit can end that case.
    options.RequestTimeout = 300ms;
    options.ConnectTimeout = 200ms;
    HttpClient client(options);

    // A server that accepted the connection and stays silent, and one that never accepts it.
    const std::pair<std::string, std::chrono::milliseconds> cases[] = {{server.Url("/never"), 300ms},
                                                                       {unanswered.Url(), 200ms}};
    for (const auto& [url, timeout] : cases) {
        SCOPED_TRACE(url);
        // Passed but never signalled, so the exception must not claim that the caller cancelled.
        std::stop_source untouched;
        const auto start = Clock::now();
        try {
            client.Fetch(Get(url), untouched.get_token());
            ADD_FAILURE() << "no time-out";
        } catch (const OperationCanceled& e) {
            EXPECT_FALSE(e.TokenSignalled());
            EXPECT_TRUE(e.Awaited());
        }
        const auto took = Clock::now() - start;
        EXPECT_GE(took, timeout - 10ms);  // the transfer library rounds to whole milliseconds
    }
}

TEST_F(HttpClientTest, AStreamedBodyRunsWhileBytesArriveAndFailsOnceItStalls) {
    const std::string body = SampleText(24 * 1000);
    server.Routes().Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(body.size(), "text/plain",
                                 [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                     std::this_thread::sleep_for(100ms);
                                     // At most 1000 bytes every 100 ms: 24,000 bytes take 24
                                     // pieces and at least 2.4 s. That is over the 2 s request
                                     // limit, while each gap stays far below the 1 s stall limit.
                                     return sink.write(body.data() + offset, std::min<size_t>(length, 1000));
                                 });
    });
    server.Routes().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) return sink.write("some", 4);
            server.Hang();
            return false;
        });
    });
    server.Routes().Get("/never", [&](const httplib::Request&, httplib::Response&) { server.Hang(); });
    server.Start();
    // Time-outs far above what a loaded machine takes to bring headers or the next piece.
    HttpClient::Options options = test::ClientOptions();
    options.RequestTimeout = 2s;
    options.StallTimeout = 1s;
    HttpClient client(options);

    struct Case {
        const char* path;
        bool streamed;
        std::chrono::milliseconds timeOut;  // zero: the whole body arrives
    };
    const Case cases[] = {
        {"/trickle", true, 0ms},  // 2.4 s or more in all, never 1 s silent
        {"/trickle", false, 2s},  // a request that is not streamed is bounded as a whole
        {"/stall", true, 1s},     // headers and a first piece in time, then nothing
        {"/never", true, 2s},     // no headers: bounded by the request time-out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.streamed ? " streamed" : ""));
        HttpRequest request = Get(server.Url(c.path));
        request.Streamed = c.streamed;
        std::string received;
        const auto start = Clock::now();
        try {
            client.Send(request, {}, {}, [&](std::string_view chunk) { received += chunk; });
            // Reached only when the transfer ended normally, which is right only for the case with
            // a zero time-out.
            EXPECT_EQ(c.timeOut, 0ms) << "no time-out";
            EXPECT_EQ(received, body);
        } catch (const OperationCanceled& e) {
            EXPECT_NE(c.timeOut, 0ms) << "timed out after " << received.size() << " bytes";
            EXPECT_FALSE(e.TokenSignalled());
            // Converted while the exception is still being handled, as current_exception is empty
            // outside the handler. The user has to see a server that does not answer, not a
            // cancelled operation.
            const LauncherException shown = LauncherException::From(std::current_exception());
            EXPECT_STREQ(shown.what(), "Сервер не отвечает");
            EXPECT_TRUE(shown.Unreachable());
            EXPECT_GE(Clock::now() - start, c.timeOut - 10ms);
        }
    }
}

// GnuTLS is in the process only for libcurl's LDAP and RTMP support; as it is loaded it asks the
// program whether to skip its own initialisation, and the program's answer must be the one it finds.
TEST(HttpClientProcess, GnuTlsFindsTheProgramsRequestToSkipItsInitialisation) {
    using Hook = int (*)();
    // RTLD_DEFAULT searches in the loader's global order, with the executable first, so this finds
    // the definition a library would get. The result is null if the program does not export the
    // symbol.
    const auto hook = reinterpret_cast<Hook>(dlsym(RTLD_DEFAULT, "_gnutls_global_init_skip"));
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(hook(), 1);
}

}  // namespace
}  // namespace brenmark
