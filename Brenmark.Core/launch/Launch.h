#pragma once
// The Java client: whether a folder holds it, and its command line.
#include <string>

namespace brenmark::Launch {

// Both BrenmarkNeoLauncher.jar and authlib-injector.jar are files directly in the folder.
bool Installed(const std::string& gameDir);

}  // namespace brenmark::Launch
