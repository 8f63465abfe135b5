// No #include points upward across the layers: platform/base at the bottom, the rest of the
// platform above it, the framework above the platform, the engine and the outside libraries
// above the framework, plug-ins and programs on top. A plug-in includes another plug-in only
// where the deliverables' link lists say it links it. Tests, benchmarks and fuzz targets of a
// module may use what the module may, the module itself, the test support and other modules'
// test fixtures.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Folders = std::set<std::string>;

const Folders kPlatform = {"platform/base",     "platform/win",   "platform/gdi",  "platform/ui",
                           "platform/controls", "platform/store", "platform/sound"};

Folders Join(std::initializer_list<Folders> parts) {
    Folders all;
    for (const Folders& part : parts)
        all.insert(part.begin(), part.end());
    return all;
}

// What every library below the plug-ins and programs may be used by them.
const Folders kLibraries = Join(
    {kPlatform, {"framework", "gsm", "common", "mux/driver", "outside/wkf", "outside/facadel"}});

// The one table: each folder and the folders it may include from (besides itself).
const std::map<std::string, Folders>& Allowed() {
    static const std::map<std::string, Folders> table = {
        {"platform/base", {}},
        {"platform/testing", {"platform/base"}},
        {"platform/win", {"platform/base"}},
        {"platform/gdi", {"platform/base", "platform/win"}},
        {"platform/ui", {"platform/base", "platform/win", "platform/gdi"}},
        {"platform/controls", {"platform/base", "platform/win", "platform/gdi", "platform/ui"}},
        {"platform/store", {"platform/base", "platform/win"}},
        {"platform/sound", {"platform/base", "platform/win"}},
        // The remote API of the desktop link, and the handheld shell's programs beside it.
        {"platform/rapi", {"platform/base", "platform/win"}},
        {"platform/shell", {"platform/base", "platform/rapi"}},
        {"framework", kPlatform},
        {"gsm", Join({kPlatform, {"framework"}})},
        {"common", Join({kPlatform, {"framework"}})},
        {"mux/driver", Join({kPlatform, {"common"}})},
        {"outside/wkf", Join({kPlatform, {"framework"}})},
        {"outside/facadel", Join({kPlatform, {"framework", "outside/wkf"}})},
        // Plug-ins: the libraries, and the plug-ins their deliverables link.
        {"plugins/phone", kLibraries},
        {"plugins/addressbook", Join({kLibraries, {"plugins/phone"}})},
        {"plugins/messagewriter", Join({kLibraries, {"plugins/addressbook"}})},
        {"plugins/boxes", kLibraries},
        {"plugins/sms", Join({kLibraries,
                              {"plugins/phone", "plugins/addressbook", "plugins/messagewriter",
                               "plugins/boxes"}})},
        // The call log also shares the SMS plug-in's message detail widgets.
        {"plugins/calllog", Join({kLibraries,
                                  {"plugins/phone", "plugins/addressbook", "plugins/messagewriter",
                                   "plugins/boxes", "plugins/sms"}})},
        {"plugins/keypad", Join({kLibraries, {"plugins/phone"}})},
        {"plugins/contactnumbers",
         Join({kLibraries, {"plugins/phone", "plugins/addressbook", "plugins/messagewriter"}})},
        // Programs: the libraries; the SIM manager shares the address book's code.
        {"host", kLibraries},
        {"simmanager", Join({kLibraries, {"plugins/addressbook"}})},
        {"mux/switch", kLibraries},
        {"controlpanel", kLibraries},
        {"trafficmonitor", kLibraries},
        {"statistics", kLibraries},
        {"installer", Join({kLibraries, {"platform/rapi"}})},
        // The phone simulator shares nothing with what it checks; the test kit stands on top.
        {"tools/phonesim", {}},
        // It installs the package as the installer builds it.
        {"tools/testkit", Join({kLibraries, {"platform/testing", "host", "installer"}})},
        {"tools/checks", {}},
        // The help viewer stands in for the platform's own, drawn with the outside HTML control.
        {"tools/peghelp", kLibraries},
    };
    return table;
}

const Folders kTestSupport = {"platform/testing", "tools/testkit"};

// The folder of the table a path belongs to (the longest that holds it); "" for none.
std::string FolderOf(const std::string& path) {
    std::string best;
    for (const auto& [folder, allowed] : Allowed())
        if ((path == folder || path.rfind(folder + "/", 0) == 0) && folder.size() > best.size())
            best = folder;
    return best;
}

bool IsTestSide(const std::string& path) {
    static const std::regex testSide("(^|/)(tests|bench|fuzz)/");
    return std::regex_search(path, testSide);
}

// The offending lines of one file: "file:line: #include ... (from -> to)".
std::vector<std::string> UpwardIncludes(const std::string& path, std::istream& text) {
    std::vector<std::string> found;
    const std::string from = FolderOf(path);
    if (from.empty())
        return found;
    Folders allowed = Allowed().at(from);
    allowed.insert(from);
    if (IsTestSide(path))
        allowed.insert(kTestSupport.begin(), kTestSupport.end());
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::string line;
    for (int number = 1; std::getline(text, line); ++number) {
        const size_t first = line.find_first_not_of(" \t");
        std::smatch match;
        if (first == std::string::npos || line[first] != '#' ||
            !std::regex_search(line, match, include))
            continue;
        const std::string target = match[1].str();
        const std::string to = FolderOf(target);
        // A test may share another module's test fixture (a program's test running the port
        // switch through its fixture); it is test code, not the module's.
        if (IsTestSide(path) && IsTestSide(target))
            continue;
        if (!to.empty() && !allowed.count(to))
            found.push_back(path + ":" + std::to_string(number) + ": " + line + "  (" + from +
                            " may not include " + to + ")");
    }
    return found;
}

TEST(Layering, NoIncludePointsUpward) {
    const std::filesystem::path top = KV_SOURCE_DIR;
    std::vector<std::string> offending;
    int files = 0;
    for (auto entry = std::filesystem::recursive_directory_iterator(top);
         entry != std::filesystem::recursive_directory_iterator(); ++entry) {
        const std::string name = entry->path().filename().string();
        if (entry->is_directory() && (name == "build" || name.front() == '.')) {
            entry.disable_recursion_pending();
            continue;
        }
        const std::string extension = entry->path().extension().string();
        if (!entry->is_regular_file() || (extension != ".cpp" && extension != ".h"))
            continue;
        std::ifstream text(entry->path());
        const std::string path = std::filesystem::relative(entry->path(), top).generic_string();
        for (const std::string& line : UpwardIncludes(path, text))
            offending.push_back(line);
        ++files;
    }
    EXPECT_GT(files, 100) << "the sources were not found under " << top;
    for (const std::string& line : offending)
        ADD_FAILURE() << line;
}

TEST(Layering, TheRulesCatchUpwardAndSidewaysIncludes) {
    struct Case {
        const char* path;
        const char* include;
        bool allowed;
    };
    const Case cases[] = {
        {"gsm/GSMDevice.cpp", "framework/Trace.h", true},
        {"gsm/GSMDevice.cpp", "plugins/phone/PhoneService.h", false},
        {"gsm/GSMDevice.cpp", "outside/wkf/SkinObject.h", false},
        {"framework/Trace.cpp", "gsm/GSMDevice.h", false},
        {"platform/base/String.cpp", "platform/win/Window.h", false},
        {"platform/win/Window.cpp", "platform/ui/Wnd.h", false},
        {"plugins/addressbook/PhoneStrip.cpp", "plugins/phone/PhoneService.h", true},
        {"plugins/phone/PhoneService.cpp", "plugins/addressbook/Contacts.h", false},
        {"plugins/keypad/Keypad.cpp", "plugins/sms/SmsService.h", false},
        {"plugins/calllog/Detail.cpp", "plugins/sms/DetailView.h", true},
        {"simmanager/SimView.cpp", "plugins/addressbook/Contacts.h", true},
        {"statistics/MainFrame.h", "plugins/phone/PhoneService.h", false},
        {"gsm/tests/LogonTest.cpp", "tools/testkit/Handheld.h", true},
        {"gsm/SessionManager.cpp", "tools/testkit/Handheld.h", false},
        {"statistics/tests/TrafficTest.cpp", "mux/switch/tests/MuxFixture.h", true},
        {"statistics/TrafficData.cpp", "mux/switch/tests/MuxFixture.h", false},
        {"statistics/tests/TrafficTest.cpp", "mux/switch/PortSwitch.h", false},
        {"tools/phonesim/Phone.cpp", "gsm/Sms.h", false},
    };
    for (const Case& c : cases) {
        std::istringstream text(std::string("// a comment\n#include \"") + c.include + "\"\n");
        const auto found = UpwardIncludes(c.path, text);
        EXPECT_EQ(found.empty(), c.allowed) << c.path << " -> " << c.include;
        if (!found.empty()) {
            EXPECT_NE(found[0].find(std::string(c.path) + ":2: #include"), std::string::npos)
                << found[0];
        }
    }
}

} // namespace
