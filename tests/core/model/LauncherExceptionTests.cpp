/*
 * Checks how LauncherException::From turns a failure of some other kind into one message and one
 * unreachable flag. The tests obtain a std::exception_ptr either by running a real action under
 * Capture or by building one with std::make_exception_ptr. ExpectTranslation then compares the
 * message, the flag and the cause of the result. Where the expected text embeds the original
 * error, WhatOf reads it from the same pointer, so the tests need not spell out the wording of a
 * library.
 */
#include "model/LauncherException.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <ios>
#include <system_error>
#include <thread>

#include "CancelledCall.h"
#include "OrdinaryUser.h"
#include "TempDir.h"
#include "TestServer.h"
#include "install/HashCache.h"
#include "model/Cancellation.h"
#include "model/FileIo.h"
#include "model/JsonCtx.h"
#include "net/HttpClient.h"

namespace brenmark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Holding the exception as a pointer keeps the thrown object alive after the handler ends, so its
// identity can still be compared later. If action returns normally, the test is marked as failed
// and the result is null, which the first check of ExpectTranslation stops at.
std::exception_ptr Capture(const std::function<void()>& action) {
    try {
        action();
    } catch (...) {
        return std::current_exception();
    }
    ADD_FAILURE() << "the action did not fail";
    return nullptr;
}

// The pointer must not be null, because std::rethrow_exception requires an exception to throw. The
// text is copied into a string, so it outlives the handler.
std::string WhatOf(const std::exception_ptr& p) {
    try {
        std::rethrow_exception(p);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "<not a std::exception>";
    }
}

struct Expected {
    std::string message;
    bool unreachable;
};

// From builds a new exception whose cause is the very failure it was given.
void ExpectTranslation(const std::exception_ptr& failure, const Expected& expected) {
    // A fatal assertion leaves only this helper, not the calling test, so a loop over several
    // failures goes on to its next case.
    ASSERT_TRUE(failure);
    const LauncherException e = LauncherException::From(failure);
    EXPECT_EQ(e.what(), expected.message);
    EXPECT_EQ(e.Unreachable(), expected.unreachable);
    // Two exception pointers are equal only if they refer to the same object, so a copy with the
    // same text would not pass here.
    EXPECT_EQ(e.Cause(), failure);
}

HttpRequest Get(std::string url) {
    HttpRequest r;
    r.Url = std::move(url);
    return r;
}

TEST(LauncherExceptionTest, ALauncherExceptionPassesThroughWithItsFlag) {
    const auto cause = std::make_exception_ptr(std::runtime_error("inner"));
    // ExpectTranslation does not fit this case: it wants the failure itself as the cause, while a
    // LauncherException must keep the inner cause it already carries.
    const auto failure =
        std::make_exception_ptr(LauncherException("Сессия истекла — войдите заново", true, cause));
    const LauncherException e = LauncherException::From(failure);
    EXPECT_STREQ(e.what(), "Сессия истекла — войдите заново");
    EXPECT_TRUE(e.Unreachable());
    EXPECT_EQ(e.Cause(), cause);
    // A direct raise has no cause and is not unreachable.
    EXPECT_FALSE(LauncherException("x").Unreachable());
    EXPECT_FALSE(LauncherException("x").Cause());
}

TEST(LauncherExceptionTest, HttpFailuresGiveTheStatusOrNoConnection) {
    test::TestServer server;
    // The status is taken from the address, so "/status/404" is answered with 404 and one route
    // serves every status a test asks for.
    server.Routes().Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1].str());
        res.set_content("no", "text/plain");
    });
    server.Start();
    HttpClient client(test::ClientOptions());
    auto failingGet = [&](const std::string& url) {
        return Capture([&] {
            // EnsureSuccess runs inside the callback for the response head, so its exception has
            // to pass out through Send before Capture can see it.
            client.Send(Get(url), {}, [](const HttpResponseHead& head) { EnsureSuccess(head); }, {});
        });
    };

    ExpectTranslation(failingGet(server.Url("/status/404")), {"Сервер ответил 404", false});
    ExpectTranslation(failingGet(server.Url("/status/503")), {"Сервер ответил 503", false});
    // Here no response arrives at all, which sets the flag; a 404 or 503 above proves that the
    // server was reached and leaves it false.
    ExpectTranslation(failingGet("http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/"),
                      {"Нет связи с сервером", true});
}

TEST(LauncherExceptionTest, TheClientsTimeOutIsUnreachableButTheCallersCancellationIsNot) {
    test::TestServer server;
    // A promise accepts one value only, so the "/cancelled" route must be requested no more than
    // once in this test.
    std::promise<void> entered;
    server.Routes().Get("/never", [&](const httplib::Request&, httplib::Response&) { server.Hang(); });
    server.Routes().Get("/cancelled", [&](const httplib::Request&, httplib::Response&) {
        entered.set_value();
        server.Hang();
    });
    server.Start();
    HttpClient::Options options = test::ClientOptions();
    // Short enough to keep the test quick, since the "/never" handler hangs and the request can
    // end only by this limit.
    options.RequestTimeout = 400ms;
    HttpClient client(options);

    ExpectTranslation(Capture([&] { client.Fetch(Get(server.Url("/never"))); }),
                      {"Сервер не отвечает", true});

    // A request with the usual ten-minute time-out, cancelled by its caller once the server holds it.
    HttpClient patient(test::ClientOptions());
    test::CancelledCall fetch;
    fetch.Start([&](std::stop_token token) { patient.Fetch(Get(server.Url("/cancelled")), token); });
    // Cancelling before the handler has been entered could stop the call before it was sent. The
    // wait makes sure that a request in flight is interrupted, and its limit keeps a broken client
    // from blocking the test.
    ASSERT_EQ(entered.get_future().wait_for(30s), std::future_status::ready);
    fetch.Cancel();
    ASSERT_TRUE(fetch.EndsInTime([&] { server.Stop(); }));
    ExpectTranslation(Capture([&] { fetch.Get(); }), {"Отменено", false});

    // A wait cut short by its token and an explicit check of a loop are cancellations as well.
    ExpectTranslation(Capture([&] { SleepFor(10s, fetch.Token()); }), {"Отменено", false});
    // A stop request cannot be withdrawn, so the token cancelled above also serves for this check
    // and for the sleep, which need not last its ten seconds.
    ExpectTranslation(Capture([&] { ThrowIfCancellationRequested(fetch.Token()); }), {"Отменено", false});
}

TEST(LauncherExceptionTest, DiskFailuresNameTheSystemsText) {
    test::TempDir dir;
    const fs::path locked = dir / "locked";
    fs::create_directories(locked);
    // The ordinary user needs the right to pass through the parent. With 0555 on the inner folder
    // it can be entered and listed, but no file can be created in it, so the refusal comes from
    // there.
    fs::permissions(dir.Path(), fs::perms(0755));
    fs::permissions(locked, fs::perms(0555));
    std::vector<std::exception_ptr> denied;
    // Permission bits do not hold back root, so the writes have to run as an ordinary user to be
    // refused.
    const bool ran = test::RunAsOrdinaryUser([&] {
        denied.push_back(Capture(
            [&] { FileIo::WriteAtomic((locked / "a.txt").string(), "x", (locked / "a.txt.tmp").string()); }));
        denied.push_back(
            Capture([&] { Content::SaveCache(locked.string(), HashCache{}, Content::StateFile); }));
    });
    // The skip ends the whole test, so the checks for missing files below do not run either.
    if (!ran) GTEST_SKIP() << "running as root without the right to change the file-system user id";
    for (const auto& failure : denied) {
        SCOPED_TRACE(WhatOf(failure));
        ExpectTranslation(failure, {"Нет доступа к папке: " + WhatOf(failure), false});
    }

    const std::string missing = (dir / "missing.txt").string();
    // The same missing path fails once through FileIo and once through std::filesystem; both must
    // give the general disk prefix, not the one for denied access.
    const std::exception_ptr notFound[] = {
        Capture([&] { FileIo::ReadAll(missing); }),
        Capture([&] { (void)fs::file_size(missing); }),
    };
    for (const auto& failure : notFound) {
        SCOPED_TRACE(WhatOf(failure));
        EXPECT_NE(WhatOf(failure).find("No such file or directory"), std::string::npos);
        ExpectTranslation(failure, {"Ошибка диска: " + WhatOf(failure), false});
    }
}

// Only failures of files and folders are disk failures; a system error of anything else (a thread
// that could not start, a lock, a denied process operation) keeps its own message.
TEST(LauncherExceptionTest, OnlyFileSystemFailuresAreDiskFailures) {
    // The error number alone does not decide: EACCES from FileIo::Throw gets the access prefix,
    // while EPERM in a plain std::system_error keeps its own text. Both fs::filesystem_error and
    // std::ios_base::failure derive from std::system_error, so From has to tell them apart before
    // it treats an error as a general system error.
    const struct {
        std::exception_ptr failure;
        std::string prefix;
    } cases[] = {
        {Capture([] { FileIo::Throw(ENOSPC, "/g/a"); }), "Ошибка диска: "},
        {Capture([] { FileIo::Throw(EACCES, "/g/a"); }), "Нет доступа к папке: "},
        {std::make_exception_ptr(
             fs::filesystem_error("copy", "/g/a", std::make_error_code(std::errc::io_error))),
         "Ошибка диска: "},
        {std::make_exception_ptr(std::ios_base::failure("stream")), "Ошибка диска: "},
        // What std::thread throws when no thread can be started.
        {std::make_exception_ptr(
             std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread")),
         ""},
        {std::make_exception_ptr(std::system_error(EPERM, std::system_category(), "setpriority")), ""},
        {std::make_exception_ptr(
             std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur))),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WhatOf(c.failure));
        ExpectTranslation(c.failure, {c.prefix + WhatOf(c.failure), false});
    }
}

TEST(LauncherExceptionTest, OtherFailuresKeepTheirOwnMessage) {
    // The first text is well-formed JSON with a string as size, the second breaks off after the
    // opening brace, and the third failure has nothing to do with JSON.
    const std::exception_ptr failures[] = {
        Capture([] { JsonCtx::Read<Known>(R"({"size": "12"})"); }),
        Capture([] { JsonCtx::Read<Known>("{"); }),
        std::make_exception_ptr(std::invalid_argument("bad argument")),
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(WhatOf(failure));
        // Without this check, a lost message would go unnoticed, as two empty texts compare equal.
        EXPECT_FALSE(WhatOf(failure).empty());
        ExpectTranslation(failure, {WhatOf(failure), false});
    }
    // A parse failure is its own kind, not a disk or transport failure.
    EXPECT_THROW(JsonCtx::Read<Known>("{"), JsonError);
}

}  // namespace
}  // namespace brenmark
