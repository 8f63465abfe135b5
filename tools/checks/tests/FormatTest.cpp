// Every C++ source of the tree is formatted as the tree's .clang-format says
// (`clang-format --dry-run -Werror`); `clang-format -i <file>` mends one.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Sources(const std::filesystem::path& top) {
    std::vector<std::string> files;
    for (auto entry = std::filesystem::recursive_directory_iterator(top);
         entry != std::filesystem::recursive_directory_iterator(); ++entry) {
        const std::string name = entry->path().filename().string();
        if (entry->is_directory() && (name == "build" || name.front() == '.')) {
            entry.disable_recursion_pending();
            continue;
        }
        const std::string extension = entry->path().extension().string();
        if (entry->is_regular_file() && (extension == ".cpp" || extension == ".h"))
            files.push_back(entry->path().string());
    }
    return files;
}

// The command's output (both streams) and whether it succeeded.
bool RunCommand(const std::string& command, std::string& output) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return false;
    std::array<char, 4096> chunk{};
    while (const size_t n = fread(chunk.data(), 1, chunk.size(), pipe))
        output.append(chunk.data(), n);
    return pclose(pipe) == 0;
}

TEST(Format, EverySourceIsFormatted) {
    std::string version;
    if (!RunCommand("clang-format --version", version))
        GTEST_SKIP() << "no clang-format on this machine (tools/install-deps.sh installs it)";
    const auto files = Sources(KV_SOURCE_DIR);
    ASSERT_GT(files.size(), 100u);
    // In batches, so no command line grows too long.
    constexpr size_t kBatch = 100;
    for (size_t start = 0; start < files.size(); start += kBatch) {
        std::string command = "clang-format --dry-run -Werror";
        for (size_t i = start; i < std::min(files.size(), start + kBatch); ++i)
            command += " '" + files[i] + "'";
        std::string output;
        EXPECT_TRUE(RunCommand(command, output)) << output;
    }
}

} // namespace
