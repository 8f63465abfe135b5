// Cardvale as a real program beside the phone simulator: it reads both phone books, draws its
// lists, and shares the trace file with the phone program, whose lines stay whole; without a
// port it asks for one, and a cancel and a close end it.

#include "CardvaleTestSupport.h"

#include "framework/FileLog.h"

#include "platform/base/Process.h"
#include "platform/base/Waitable.h"
#include "platform/ui/Input.h"

#include <fstream>
#include <regex>
#include <set>

using namespace cardvaletest;

namespace {

// Answers the program's message boxes ("Tracing to file.") while waiting for `condition`.
bool WaitAnswering(const std::function<bool()>& condition) {
    for (int round = 0; round < 6000; ++round) {
        AnswerMessageBoxes();
        if (condition())
            return true;
        Sleep(10);
    }
    return false;
}

std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class CardvaleProcessTest : public CardvaleTest {
protected:
    void LayOut() {
        LayOutProgram(Root());
        std::filesystem::create_directories(Root() / "My Documents");
        screens = Root() / "screens";
        std::filesystem::create_directories(screens);
        setenv("KV_SCREENSHOT_DIR", screens.string().c_str(), 1);
    }

    std::filesystem::path TraceFile() const { return Root() / "My Documents" / "kvdebug.txt"; }

    std::filesystem::path screens;
};

} // namespace

TEST_F(CardvaleProcessTest, ReadsThePhoneAndKeepsThePhoneProgramsTraceLinesWhole) {
    StartPhone("t68", "entry SM 1 +46701111111 145 \"Bertil\"\n"
                      "entry ME 1 +46703333333 145 \"Cecilia\"\n");
    Seed(SettingsText(L"COM1:"));
    LayOut();
    // The phone program's sink: it empties the file on its first line and writes on while
    // the SIM manager writes the same file.
    FileLog phone;
    ASSERT_TRUE(phone.open(L"\\My Documents\\kvdebug.txt"));
    int written = 0;
    const auto writePhoneLine = [&] {
        phone.write(CString(("phone program line " + std::to_string(++written) + "\n").c_str()));
    };
    writePhoneLine();

    CardvaleProcess cardvale;
    ASSERT_TRUE(cardvale.Start());
    ASSERT_TRUE(WaitAnswering([&] {
        writePhoneLine();
        return handheld.Sim().Log().find("<- AT+CPBR=1,500") != std::string::npos;
    })) << "the phone memory is read";
    HWND frameWindow = nullptr;
    ASSERT_TRUE(WaitAnswering([&] {
        frameWindow = FindWindow(CMainFrame::kWindowClass, nullptr);
        return frameWindow != nullptr;
    }));
    ASSERT_TRUE(WaitAnswering([&] { return std::filesystem::exists(screens / "screen.png"); }));
    writePhoneLine();
    PostMessage(frameWindow, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitAnswering([&] { return cardvale.Exited(); }));
    writePhoneLine();
    phone.close();

    const std::vector<std::string> lines = Lines(TraceFile());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("Log created ", 0), 0u);
    int phoneLines = 0;
    int cardvaleLines = 0;
    std::set<int> seen;
    const std::regex stamped(R"( {0,7}\d{1,8}: .*)");
    // A phone program line is whole at the end of a file line. It may follow a SIM manager trace
    // that has no line end of its own (the engine writes some lines in two traces), but nothing
    // may cut into it.
    const std::regex phoneLine(R"((( {0,7}\d{1,8}: .*)?)phone program line (\d+))");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::smatch match;
        if (std::regex_match(lines[i], match, phoneLine)) {
            ++phoneLines;
            seen.insert(std::stoi(match[3].str()));
        } else if (lines[i].find("phone program") != std::string::npos)
            ADD_FAILURE() << "a line written over: " << lines[i];
        else if (std::regex_match(lines[i], stamped))
            ++cardvaleLines;
    }
    // Every line of the phone program is there once, those written before the SIM manager's
    // first line and after its last included.
    for (int number = 1; number <= written; ++number)
        EXPECT_TRUE(seen.count(number)) << "phone program line " << number << " is lost";
    EXPECT_EQ(phoneLines, written);
    EXPECT_GT(cardvaleLines, 0);
    const auto has = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    };
    EXPECT_TRUE(has("GSM Device closed"));
}

TEST_F(CardvaleProcessTest, WithoutAPortItAsksAndACancelAndACloseEndIt) {
    StartPhone("t68", "");
    Seed(SettingsText(L""));
    LayOut();
    CardvaleProcess cardvale;
    ASSERT_TRUE(cardvale.Start());
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitAnswering([&] {
        dialog = FindWindow(WC_DIALOG, nullptr);
        return dialog != nullptr;
    })) << "the port is asked for";
    PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(WaitAnswering([&] { return FindWindow(WC_DIALOG, nullptr) == nullptr; }));
    HWND frameWindow = FindWindow(CMainFrame::kWindowClass, nullptr);
    ASSERT_NE(frameWindow, nullptr);
    PostMessage(frameWindow, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitAnswering([&] { return cardvale.Exited(); }));
    DWORD exitCode = STILL_ACTIVE;
    ASSERT_TRUE(GetExitCodeProcess(cardvale.info.hProcess, &exitCode));
    EXPECT_EQ(exitCode, 0u);
    // The popup thread that never ran did not hold the exit up.
    for (const std::string& line : Lines(TraceFile()))
        EXPECT_EQ(line.find("The popup thread did not end"), std::string::npos);
    EXPECT_EQ(handheld.Sim().Log().find("<- AT"), std::string::npos) << "the phone untouched";
}
