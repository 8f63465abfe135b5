// Calls as a user meets them: the phone program and every shipped plug-in installed and booted,
// used through the screen and the handheld's buttons only.

#include "journeys/tests/ToolBar.h"

#include "tools/testkit/Journey.h"
#include "tools/testkit/PhoneStrip.h"
#include "tools/testkit/Suite.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(CallJourney, AnIncomingCallFromAContactShowsHerNameAndTheButtonsAnswerAndEndIt) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();

    suite.Sim().Ctl("call +46701000001"); // Anna Berg's mobile, in the sample contacts
    ASSERT_TRUE(testkit::WaitForPhoneStrip(screen, {L"Incoming Call", L"Berg, Anna"}))
        << screen.Describe();

    screen.Key(VK_TTALK);
    // The strip's own line: the monitor's strip shows "Connected: 00:00:00" all along.
    ASSERT_TRUE(testkit::StripShows(screen, L"Connected")) << screen.Describe();
    EXPECT_TRUE(suite.Sim().WaitForLog("<- ATA"));

    screen.Key(VK_TEND);
    EXPECT_TRUE(suite.Sim().WaitForLog("<- ATH"));
    EXPECT_TRUE(testkit::StripShows(screen, L"Connected", false)) << screen.Describe();
    EXPECT_EQ(suite.Sim().Ctl("get calls"), "");
}

// The box view's list of calls, above the phone's strip.
constexpr int kBoxListId = 1301;

// A row's time ("9:41", "09:41", "4:14 PM"): every call row shows one, whatever else it shows.
bool IsRowTime(std::wstring text) {
    if (text.ends_with(L" AM") || text.ends_with(L" PM"))
        text.resize(text.size() - 3);
    const size_t colon = text.find(L':');
    if (colon == std::wstring::npos || colon == 0 || colon > 2 || text.size() != colon + 3)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != colon && !std::iswdigit(text[i]))
            return false;
    return true;
}

// Waits until the phone was asked its state after what the log holds now: every notice the
// phone caused until then has reached the programs.
bool PolledAgain(testkit::Suite& suite) {
    const size_t since = suite.Sim().Log().size();
    return journeys::PollUntil(
        [&] { return suite.Sim().Log().find("<- AT+CPAS", since) != std::string::npos; });
}

void OpenCallLog(testkit::ProgramScreen& screen) {
    ASSERT_TRUE(screen.Tap(L"Menu")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Box Manager")) << screen.Describe();
}

// The box view's rows (each shows its time), counted once every row showing `number` shows its
// time too: a row draws its time after its number. -1 when `number` never shows in the list.
int CallRowsOf(testkit::ProgramScreen& screen, const std::wstring& number) {
    int rows = -1;
    screen.WaitUntil([&] {
        const auto list = screen.FindControl(kBoxListId);
        if (!list)
            return false;
        int numbers = 0;
        int times = 0;
        for (const std::wstring& text : screen.TextsIn(*list)) {
            numbers += text.find(number) != std::wstring::npos;
            times += IsRowTime(text);
        }
        if (numbers == 0 || times < numbers)
            return false;
        rows = times;
        return true;
    });
    return rows;
}

// Old fault: the hang-up's OK, read while the dial was in set-up, raised a second call without
// a number, and the call log kept two rows for the one call.
TEST(CallJourney, AnOutgoingCallEndedBeforeTheAnswerLeavesOneCallLogRow) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();

    ASSERT_TRUE(screen.Type(L"0702222222"));
    ASSERT_TRUE(screen.WaitFor(L"0702222222")) << screen.Describe();
    ASSERT_TRUE(screen.Key(VK_TTALK));
    ASSERT_TRUE(suite.Sim().WaitForLog("dialling 0702222222"));
    ASSERT_TRUE(screen.Key(VK_TEND));
    ASSERT_TRUE(suite.Sim().WaitForLog("<- ATH"));
    ASSERT_TRUE(PolledAgain(suite));

    OpenCallLog(screen);
    EXPECT_EQ(CallRowsOf(screen, L"0702222222"), 1) << screen.Describe();
}

// The phone strip's signal picture as the screen shows it.
constexpr int kSignalImageId = 133;

QImage SignalPicture(testkit::ProgramScreen& screen, const std::string& file) {
    const auto rect = screen.FindControl(kSignalImageId);
    if (!rect || !screen.Save(file))
        return {};
    return QImage(QString::fromStdString(file))
        .copy(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
}

// A run that is exactly `text` (a tap by text takes one merely containing it: "Connect" in
// "Connection: Internet").
bool WaitForExactly(testkit::ProgramScreen& screen, const std::wstring& text) {
    return screen.WaitUntil([&] {
        for (const auto& run : screen.Texts())
            if (run.text == text)
                return true;
        return false;
    });
}

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

bool Overlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The texts the data monitor's window shows (the dial-up window beneath shows counts too).
std::vector<testkit::ScreenText> MonitorTexts(testkit::ProgramScreen& screen) {
    std::vector<testkit::ScreenText> shown;
    for (const auto& control : screen.Controls())
        if (control.kind == L"WCE_ZQFlowgauge")
            for (const auto& run : screen.Texts())
                if (Inside(run.box, control.box))
                    shown.push_back(run);
    return shown;
}

// The data monitor's strip during a call: each count's text inside its cell, every cell clear
// of the others and of the expand box. A text cut by its cell shows narrower than its letters
// need: its width is compared with the width per letter of the strip's widest text.
void ExpectStripTextsInTheirCells(testkit::ProgramScreen& screen) {
    const std::pair<const wchar_t*, const wchar_t*> cells[] = {
        {L"SentCount", L"Sent: "},
        {L"ReceivedCount", L"Received: "},
        {L"ConnectedTime", L"Connected: "},
        {L"Speed", L"Speed: "},
    };
    const auto controls = screen.Controls();
    const auto part = [&](const std::wstring& name) -> std::optional<RECT> {
        for (const auto& control : controls)
            if (control.name == name)
                return control.box;
        return std::nullopt;
    };
    const auto expandBox = part(L"ExpandBox");
    ASSERT_TRUE(expandBox) << screen.DescribeControls();
    const auto texts = MonitorTexts(screen);
    std::vector<RECT> boxes;
    double widthPerLetter = 0;
    for (const auto& [name, start] : cells) {
        const auto cell = part(name);
        ASSERT_TRUE(cell) << screen.DescribeControls();
        EXPECT_FALSE(Overlap(*cell, *expandBox))
            << "the cell " << name << " reaches under the expand box";
        for (const RECT& other : boxes)
            EXPECT_FALSE(Overlap(*cell, other)) << name << " overlaps a cell";
        boxes.push_back(*cell);
        const auto run = std::find_if(texts.begin(), texts.end(), [&](const auto& text) {
            return text.text.starts_with(start);
        });
        ASSERT_NE(run, texts.end()) << screen.Describe();
        EXPECT_TRUE(Inside(run->box, *cell)) << run->text << " lies outside its cell\n"
                                             << screen.Describe();
        const double letters = static_cast<double>(run->text.size());
        widthPerLetter = std::max(widthPerLetter, (run->box.right - run->box.left) / letters);
    }
    for (const auto& run : texts)
        for (const auto& [name, start] : cells) {
            if (run.text.starts_with(start)) {
                EXPECT_GT(run.box.right - run.box.left, 0.75 * widthPerLetter * run.text.size())
                    << run.text << " is cut short\n"
                    << screen.Describe();
            }
        }
}

// A caller rings while a data call holds the phone's line, and gives up before the user
// disconnects. The phone then shows the missed call with its number, the call log keeps one
// row for it, and the signal picture shows the phone's strength as before the data call (old
// faults: no trace of the call; one bar after the data call).
TEST(CallJourney, ACallerWhoRangDuringADataCallIsShownMissedAfterIt) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();
    ASSERT_TRUE(PolledAgain(suite));
    const std::string shots = suite.Root().string() + "/";
    const QImage signal = SignalPicture(screen, shots + "signal-before.png");
    ASSERT_FALSE(signal.isNull()) << screen.DescribeControls();

    ASSERT_EQ(suite.Sim().Ctl("datarate 8000 800"), "");
    ASSERT_TRUE(screen.TapControl(L"ConnectionIcon")) << screen.DescribeControls();
    ASSERT_TRUE(WaitForExactly(screen, L"Connect")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Connect"));
    ASSERT_TRUE(screen.WaitFor(L"Status: Connected", testkit::kScreenGuardMs * 3))
        << screen.Describe();

    // A long count on the monitor's strip: each of its texts stays inside its own cell, clear
    // of the expand box (old fault: "Received: 2194104 bytes" ran under it).
    ASSERT_EQ(suite.Sim().Ctl("datarate 1000000 800"), "");
    ASSERT_TRUE(screen.WaitUntil(
        [&] {
            for (const auto& run : MonitorTexts(screen))
                if (run.text.starts_with(L"Received: ") && run.text.size() >= 23)
                    return true;
            return false;
        },
        testkit::kScreenGuardMs * 3))
        << screen.Describe();
    ASSERT_EQ(suite.Sim().Ctl("datarate 8000 800"), "");
    ExpectStripTextsInTheirCells(screen);

    ASSERT_EQ(suite.Sim().Ctl("call +46705556666"), "");
    ASSERT_TRUE(suite.Sim().WaitForLog("ring line on"));
    // The caller (call 2; call 1 is the data call) gives up.
    ASSERT_EQ(suite.Sim().Ctl("hangup 2"), "");

    ASSERT_TRUE(WaitForExactly(screen, L"Disconnect")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Disconnect"));
    // The window says the call ended, unless the phone, back on its line, has already come
    // forward over it with the missed call.
    ASSERT_TRUE(screen.WaitUntil([&] {
        if (screen.Find(L"Status: Disconnected"))
            return true;
        const auto lines = testkit::PhoneStripLines(screen);
        return std::find(lines.begin(), lines.end(), L"Missed call") != lines.end();
    })) << screen.Describe();
    // Back to the phone program through the Start menu's entry, not the top bar's title, which
    // reads the same once the phone has come forward (a tap there left the menu open, and the
    // menu took the next tap, meant for the monitor's close box).
    ASSERT_TRUE(screen.TapControl(L"Start")) << screen.DescribeControls();
    ASSERT_TRUE(testkit::TapMenuEntry(screen, L"Kestrune GSM")) << screen.Describe();
    ASSERT_TRUE(screen.WaitUntilGone(L"Status: Disconnected")) << screen.Describe();
    // The caller is no contact: the strip's second line stays empty, the call log names him.
    EXPECT_TRUE(testkit::StripShows(screen, L"Missed call")) << screen.Describe();
    EXPECT_TRUE(screen.WaitUntil([&] {
        return SignalPicture(screen, shots + "signal-after.png") == signal;
    })) << "the signal picture differs from the one before the data call";

    ASSERT_TRUE(suite.HideMonitorStrip()) << screen.DescribeControls();
    OpenCallLog(screen);
    EXPECT_EQ(CallRowsOf(screen, L"+46705556666"), 1) << screen.Describe();
    ASSERT_TRUE(screen.TapControl(L"FolderSelector")) << screen.DescribeControls();
    // Where the tap went when the list stays shut (seen, rarely, under load).
    ASSERT_TRUE(screen.Tap(L"Missed Calls")) << screen.Describe() << screen.DescribeControls();
    EXPECT_EQ(CallRowsOf(screen, L"+46705556666"), 1) << screen.Describe();
}

} // namespace
