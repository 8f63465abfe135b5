#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testkit {

// An empty folder of the test's own under /tmp, removed with what it holds when the test ends;
// its path is empty when it could not be made.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "kv") {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path path;
};

} // namespace testkit
