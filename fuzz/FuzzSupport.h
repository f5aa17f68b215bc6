#pragma once
// Shared pieces of the fuzz targets: a scratch folder per process, file helpers, and a check that
// stops the run with a message the fuzzer reports as a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brenmark::fuzz {

// Prints the failed condition and aborts, so that libFuzzer keeps the input as a crash.
[[noreturn]] void Fail(const char* file, int line, const char* condition, std::string_view detail);

#define FUZZ_CHECK(condition, detail)                                                       \
    do {                                                                                    \
        if (!(condition)) ::brenmark::fuzz::Fail(__FILE__, __LINE__, #condition, (detail)); \
    } while (false)

// A folder of this process under the system's temporary folder, made on first use and removed at exit.
const std::string& ScratchDir();
// An empty folder `name` under the scratch folder: whatever the previous input left there is removed.
std::string FreshDir(std::string_view name);
void WriteFile(const std::string& path, std::string_view bytes);

std::string_view AsText(const std::uint8_t* data, std::size_t size);

}  // namespace brenmark::fuzz
