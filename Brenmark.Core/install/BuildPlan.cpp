#include "install/BuildPlan.h"

#include <sys/utsname.h>

#include "model/Text.h"

namespace brenmark::Content {

const std::string& LocalPlatform() {
    static const std::string tag = [] {
        utsname info{};
        std::string machine = ::uname(&info) == 0 ? Text::ToLowerAscii(info.machine) : "unknown";
        if (machine == "x86_64" || machine == "amd64") {
            machine = "x64";
        } else if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686") {
            machine = "x86";
        } else if (machine == "aarch64" || machine == "arm64") {
            machine = "arm64";
        }
        return "linux-" + machine;
    }();
    return tag;
}

}  // namespace brenmark::Content
