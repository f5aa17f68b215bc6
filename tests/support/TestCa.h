#pragma once
#include <string>

namespace brenmark::test {

// A certificate authority made for this test process, with a server certificate for 127.0.0.1 and
// localhost. Clients trust it explicitly through HttpClient::Options::CaFile.
struct TestCa {
    std::string CaFile;
    std::string CertFile;
    std::string KeyFile;

    static const TestCa& Instance();
};

}  // namespace brenmark::test
