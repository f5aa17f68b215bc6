#pragma once
// Planning a sync of the community build against a game folder.
#include <string>

namespace brenmark::Content {

// "linux-" and the processor architecture: "x86", "x64", "arm64", else the architecture's name in
// lower case. Computed once.
const std::string& LocalPlatform();

}  // namespace brenmark::Content
