// A journey finds a control by what it is (its text, its control id, a part's name) and takes
// any point or area from the rectangle the screen reports for it; a position written as numbers
// breaks silently, or taps another control, when a layout changes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Finding {
    std::string file;
    int line = 0;
    std::string text;
};

// Numbers written as a point, an area, a coordinate constant or a tap's position.
const std::vector<std::regex>& Patterns() {
    static const std::vector<std::regex> patterns = {
        std::regex(R"(\bTap(AndHold)?\s*\(\s*-?\d+\s*,)"),
        std::regex(R"(\bPOINT\b[^;{]*\{\s*-?\d+\s*,\s*-?\d+\s*\})"),
        std::regex(R"(\bRECT\b[^;{]*\{\s*-?\d+\s*,\s*-?\d+\s*,\s*-?\d+\s*,\s*-?\d+\s*\})"),
        std::regex(R"(\bint\s+k\w*(X|Y|Left|Top|Right|Bottom)\s*=\s*-?\d+)"),
    };
    return patterns;
}

std::vector<Finding> Scan(const std::string& file, std::istream& in) {
    std::vector<Finding> found;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
        for (const auto& pattern : Patterns())
            if (std::regex_search(line, pattern)) {
                found.push_back({file, number, line});
                break;
            }
    return found;
}

TEST(JourneyPositions, TheScanFindsEveryWrittenPosition) {
    struct Case {
        const char* line;
        bool found;
    };
    const Case cases[] = {
        {"    ASSERT_TRUE(phone.Tap(120, 40));", true},
        {"    screen.TapAndHold(12, 300);", true},
        {"constexpr POINT kFolderHeader{100, 36};", true},
        {"constexpr RECT kPageTitle{24, 26, 216, 48};", true},
        {"    for (auto& t : phone.TextsIn(RECT{0, 24, 240, 200}))", true},
        {"constexpr int kNextPageX = 228;", true},
        {"    constexpr int kFirstSlotY = 62;", true},
        {"    ASSERT_TRUE(screen.TapControl(L\"NextPage\"));", false},
        {"    ASSERT_TRUE(screen.Tap((box->left + box->right) / 2, box->top + 3));", false},
        {"    const RECT below{box->left, box->bottom, box->right, box->bottom + 20};", false},
        {"constexpr int kSlowCalls = 3;", false},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.line);
        EXPECT_EQ(!Scan("case", in).empty(), c.found) << c.line;
    }
}

TEST(JourneyPositions, NoJourneyWritesAControlsPosition) {
    std::vector<Finding> found;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(KV_SOURCE_DIR) / "journeys/tests")) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".cpp" && extension != ".h")
            continue;
        ++files;
        std::ifstream in(entry.path());
        for (auto& finding : Scan(entry.path().filename().string(), in))
            found.push_back(std::move(finding));
    }
    ASSERT_GT(files, 0) << "no journey found under " << KV_SOURCE_DIR;
    std::string report;
    for (const auto& finding : found)
        report += finding.file + ":" + std::to_string(finding.line) + ": " + finding.text + "\n";
    EXPECT_TRUE(found.empty()) << "positions written as numbers (find the control by its text, id "
                                  "or part name instead):\n"
                               << report;
}

} // namespace
