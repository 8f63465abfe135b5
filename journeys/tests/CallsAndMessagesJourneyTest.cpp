// Calls and messages as a user meets them on the handheld's screen: tones keyed during a call
// and the call log's rows telling dialled, received and missed calls apart by their pictures; a
// formatted long message to two contacts as the phone receives it; a message arriving with its
// tone, and the reply to its sender.

#include "journeys/tests/ToolBar.h"

#include "tools/testkit/BoxFolders.h"
#include "tools/testkit/Journey.h"
#include "tools/testkit/Suite.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using journeys::TapToolButton;
using journeys::View;

// ---- the call log's row pictures --------------------------------------------------------

// A row's two lines: its icons are drawn in the strip left of its first text.
constexpr int kRowHeight = 28;

// A row's picture: the pixels of the strip left of the row's number that differ from the
// strip's commonest colour, by place within the strip. Empty when the row is not shown.
using RowPicture = std::map<std::pair<int, int>, QRgb>;

std::optional<RowPicture> PictureLeftOf(testkit::ProgramScreen& screen, const std::wstring& text,
                                        const std::string& shot) {
    std::optional<RECT> where;
    for (const auto& run : screen.Texts())
        if (run.text == text && run.box.bottom <= testkit::kPhoneStrip.top)
            where = run.box;
    if (!where || !screen.Save(shot))
        return std::nullopt;
    const QImage image(QString::fromStdString(shot));
    if (image.isNull())
        return std::nullopt;
    std::map<QRgb, int> colours;
    for (int y = where->top; y < where->top + kRowHeight && y < image.height(); ++y)
        for (int x = 0; x < where->left && x < image.width(); ++x)
            ++colours[image.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    for (const auto& [colour, count] : colours)
        if (count > most)
            most = count, background = colour;
    RowPicture picture;
    for (int y = where->top; y < where->top + kRowHeight && y < image.height(); ++y)
        for (int x = 0; x < where->left && x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                picture[{x, y - where->top}] = image.pixel(x, y);
    return picture;
}

// The row's picture once its icons are drawn and it has settled: a row may show a moment
// before its icons, and the folder list may still be closing over it.
RowPicture RowPictureOf(testkit::ProgramScreen& screen, const std::wstring& number,
                        const std::string& shot) {
    constexpr std::size_t kLeastIconPixels = 12;
    RowPicture picture, before;
    screen.WaitUntil([&] {
        before = std::move(picture);
        picture = PictureLeftOf(screen, number, shot).value_or(RowPicture{});
        return picture.size() >= kLeastIconPixels && picture == before;
    });
    return picture;
}

// The number dialled on the keypad's view and called with the talk key.
void DialOnTheKeypad(testkit::Suite& suite, const std::wstring& number) {
    auto& screen = suite.Screen();
    ASSERT_TRUE(TapToolButton(screen, View::Keypad)) << screen.DescribeControls();
    for (wchar_t digit : number)
        ASSERT_TRUE(screen.Tap(std::wstring(1, digit))) << screen.Describe();
    ASSERT_TRUE(screen.WaitFor(number)) << screen.Describe();
    ASSERT_TRUE(screen.Key(VK_TTALK));
    ASSERT_TRUE(suite.Sim().WaitForLog("ATD" + std::string(number.begin(), number.end())))
        << suite.Sim().Log();
}

TEST(CallsAndMessagesJourney, TonesKeyedInACallGoOutInOrderAndEachKindOfCallHasItsOwnRowPicture) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();

    // A received call: answered with the talk key, ended with the end key.
    ASSERT_EQ(suite.Sim().Ctl("call +46701112233"), "");
    ASSERT_TRUE(screen.WaitFor(L"Incoming Call")) << screen.Describe();
    ASSERT_TRUE(screen.Key(VK_TTALK));
    ASSERT_TRUE(testkit::StripShows(screen, L"Connected")) << screen.Describe();
    ASSERT_TRUE(screen.Key(VK_TEND));
    ASSERT_TRUE(testkit::StripShows(screen, L"Connected", false)) << screen.Describe();

    // A missed call: it rings and the caller gives up.
    ASSERT_EQ(suite.Sim().Ctl("call +46704445566"), "");
    ASSERT_TRUE(screen.WaitFor(L"Incoming Call")) << screen.Describe();
    ASSERT_EQ(suite.Sim().Ctl("hangup"), "");
    ASSERT_TRUE(screen.WaitUntilGone(L"Incoming Call")) << screen.Describe();

    // A dialled call, answered; tones keyed on the keypad go to the phone in the order keyed.
    DialOnTheKeypad(suite, L"4670812345");
    ASSERT_EQ(suite.Sim().Ctl("answer"), "");
    ASSERT_TRUE(testkit::StripShows(screen, L"Connected")) << screen.Describe();
    for (const wchar_t* key : {L"1", L"9", L"#", L"0"})
        ASSERT_TRUE(screen.Tap(key)) << screen.Describe();
    EXPECT_TRUE(testkit::PollUntil([&] { return suite.Sim().Ctl("get tones") == "19#0"; }))
        << suite.Sim().Ctl("get tones") << "\n"
        << suite.Sim().Log();
    EXPECT_NE(suite.Sim().Log().find("<- AT+VTS"), std::string::npos) << suite.Sim().Log();
    ASSERT_TRUE(screen.Key(VK_TEND));
    ASSERT_TRUE(testkit::StripShows(screen, L"Connected", false)) << screen.Describe();

    // One more call, listed first: the box chooses its first row and draws it highlighted, so
    // the three rows compared are drawn alike but for their icons.
    ASSERT_EQ(suite.Sim().Ctl("call +46709990000"), "");
    ASSERT_TRUE(screen.WaitFor(L"Incoming Call")) << screen.Describe();
    ASSERT_EQ(suite.Sim().Ctl("hangup"), "");
    ASSERT_TRUE(screen.WaitUntilGone(L"Incoming Call")) << screen.Describe();

    // "Voicebox" lists all three; its folder list lies below the data monitor's strip.
    ASSERT_TRUE(suite.HideMonitorStrip()) << screen.DescribeControls();
    ASSERT_TRUE(TapToolButton(screen, View::Boxes)) << screen.DescribeControls();
    // Chosen from the selector's tree once it shows (a second tap on the name at once could
    // land on the selector again).
    ASSERT_TRUE(testkit::ChooseBoxFolder(screen, L"Voicebox")) << screen.DescribeControls();
    const std::string shot = suite.Root().string() + "/calls.png";
    std::map<std::wstring, RowPicture> pictures;
    for (const wchar_t* number : {L"4670812345", L"+46701112233", L"+46704445566"}) {
        ASSERT_TRUE(screen.WaitFor(number)) << screen.Describe();
        pictures[number] = RowPictureOf(screen, number, shot);
        EXPECT_FALSE(pictures[number].empty()) << "no icon on the row of " << shot;
    }
    EXPECT_NE(pictures[L"4670812345"], pictures[L"+46701112233"]) << "dialled and received alike";
    EXPECT_NE(pictures[L"4670812345"], pictures[L"+46704445566"]) << "dialled and missed alike";
    EXPECT_NE(pictures[L"+46701112233"], pictures[L"+46704445566"]) << "received and missed alike";
}

// ---- a long formatted message to two contacts ---------------------------------------------

constexpr int kComposerBody = 19206;
constexpr int kEmsButton = 19008;

// The user-data header's elements of one SMS-SUBMIT PDU (hex as the phone took it), by element
// id; empty when it has none or cannot be read.
std::multimap<int, std::vector<int>> HeaderElements(const std::string& hex,
                                                    std::string* destination) {
    std::vector<int> octets;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
        octets.push_back(std::stoi(hex.substr(at, 2), nullptr, 16));
    std::multimap<int, std::vector<int>> elements;
    std::size_t at = 0;
    const auto take = [&]() { return at < octets.size() ? octets[at++] : -1; };
    at += static_cast<std::size_t>(std::max(take(), 0)); // the service centre
    const int first = take();
    take(); // the message reference
    const int digits = take();
    take(); // the number's type
    destination->clear();
    for (int octet = 0; octet < (digits + 1) / 2; ++octet) {
        const int pair = take();
        for (int digit : {pair & 0x0F, pair >> 4})
            if (digit < 10 && static_cast<int>(destination->size()) < digits)
                *destination += static_cast<char>('0' + digit);
    }
    take(); // protocol
    take(); // coding
    const int validity = (first >> 3) & 3;
    at += validity == 2 ? 1 : validity != 0 ? 7 : 0;
    take(); // the user data's length
    if (first < 0 || (first & 0x40) == 0)
        return elements;
    const std::size_t end = at + 1 + static_cast<std::size_t>(std::max(take(), 0));
    while (at + 2 <= end && end <= octets.size()) {
        const int id = take();
        const int length = take();
        std::vector<int> data;
        for (int i = 0; i < length; ++i)
            data.push_back(take());
        elements.emplace(id, data);
    }
    return elements;
}

// The PDUs the phone took with AT+CMGS, in order.
std::vector<std::string> SubmittedPdus(const std::string& log) {
    std::vector<std::string> pdus;
    for (std::size_t at = log.find("<- AT+CMGS="); at != std::string::npos;
         at = log.find("<- AT+CMGS=", at + 1)) {
        const std::size_t next = log.find("<- ", log.find('\n', at));
        if (next == std::string::npos)
            break;
        std::string pdu;
        for (std::size_t c = next + 3; c < log.size() && std::isxdigit(log[c]); ++c)
            pdu += log[c];
        pdus.push_back(pdu);
    }
    return pdus;
}

// The outbox sends a message's parts 4 s apart, and the next recipient's copy after the last.
constexpr int kAllPartsGuardMs = 60000;

constexpr int kConcatenated = 0x00;
constexpr int kConcatenatedWide = 0x08;
constexpr int kTextFormatting = 0x0A;
constexpr int kBoldStyle = 0x10;
constexpr int kBoldWordStart = 6; // "there" in "Hello there ..."
constexpr int kBoldWordLength = 5;

TEST(CallsAndMessagesJourney, ALongMessageWithABoldWordGoesToTwoContactsInLinkedParts) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();

    // Two contacts ticked in the picker; its link lies below the data monitor's strip.
    ASSERT_TRUE(suite.HideMonitorStrip()) << screen.DescribeControls();
    ASSERT_TRUE(TapToolButton(screen, View::Writer)) << screen.DescribeControls();
    ASSERT_TRUE(screen.Tap(L"To:")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Berg, Anna")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Ek, Eva")) << screen.Describe();
    ASSERT_TRUE(screen.TapControl(L"Done")) << screen.DescribeControls();
    ASSERT_TRUE(screen.WaitFor(L"+46 73 100 00 04")) << screen.Describe();

    // 400 characters, then "there" chosen with the keys (its start found from the text's
    // start, word by word) and made bold from the EMS menu.
    std::wstring text = L"Hello there";
    while (text.size() < 400)
        text += L" abcdefghi";
    text.resize(400);
    ASSERT_TRUE(screen.TapControl(kComposerBody)) << screen.DescribeControls();
    ASSERT_TRUE(screen.Type(text));
    ASSERT_TRUE(screen.KeyDown(VK_CONTROL));
    ASSERT_TRUE(screen.Key(VK_HOME));
    ASSERT_TRUE(screen.Key(VK_RIGHT));
    ASSERT_TRUE(screen.KeyUp(VK_CONTROL));
    ASSERT_TRUE(screen.KeyDown(VK_SHIFT));
    for (int letter = 0; letter < 5; ++letter)
        ASSERT_TRUE(screen.Key(VK_RIGHT));
    ASSERT_TRUE(screen.KeyUp(VK_SHIFT));
    ASSERT_TRUE(screen.TapControl(kEmsButton)) << screen.DescribeControls();
    ASSERT_TRUE(screen.Tap(L"Bold")) << screen.Describe();
    ASSERT_TRUE(journeys::WaitForExactly(screen, L"400")) << screen.Describe();
    if (screen.Find(L"Hide")) {
        ASSERT_TRUE(screen.Tap(L"Hide"));
    }
    ASSERT_TRUE(screen.Tap(L"Send")) << screen.Describe();
    // The composer asks first, as the message goes in several parts to each recipient.
    ASSERT_TRUE(screen.WaitFor(L"SMS will be sent to every")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Yes")) << screen.Describe();

    // Each contact gets every part; each part says which of how many it is; the bold word's
    // formatting travels with the text.
    const std::set<std::string> contacts{"46701000001", "46731000004"};
    std::map<std::string, std::set<int>> partsOf;
    std::map<std::string, int> totalOf;
    bool bold = false;
    const bool allSent = testkit::PollUntil(
        [&] {
            partsOf.clear();
            totalOf.clear();
            bold = false;
            for (const std::string& pdu : SubmittedPdus(suite.Sim().Log())) {
                std::string to;
                const auto elements = HeaderElements(pdu, &to);
                for (const auto& [id, data] : elements) {
                    if (id == kConcatenated && data.size() == 3) { // reference, total, this one
                        totalOf[to] = data[1];
                        partsOf[to].insert(data[2]);
                    } else if (id == kConcatenatedWide && data.size() == 4) {
                        totalOf[to] = data[2];
                        partsOf[to].insert(data[3]);
                    } else if (id == kTextFormatting && data.size() >= 3) {
                        // Where it starts, how long it is, its style.
                        bold = bold || (data[0] == kBoldWordStart && data[1] == kBoldWordLength &&
                                        (data[2] & kBoldStyle) != 0);
                    }
                }
            }
            if (partsOf.size() != contacts.size())
                return false;
            for (const auto& [to, parts] : partsOf) {
                if (totalOf[to] < 3 || static_cast<int>(parts.size()) != totalOf[to])
                    return false;
            }
            return true;
        },
        kAllPartsGuardMs);
    EXPECT_TRUE(allSent) << suite.Sim().Log();
    for (const std::string& contact : contacts)
        EXPECT_TRUE(partsOf.contains(contact)) << contact << " got nothing\n" << suite.Sim().Log();
    EXPECT_TRUE(bold) << "no bold \"there\" on the wire\n" << suite.Sim().Log();
}

// ---- a message arriving, and the reply ----------------------------------------------------

// Whether a sound ending in `name` was started at or after the `from`-th sound played.
bool Played(const testkit::Suite& suite, const std::wstring& name, std::size_t from = 0) {
    const auto sounds = suite.PlayedSounds();
    for (std::size_t at = from; at < sounds.size(); ++at)
        if (sounds[at].ends_with(name))
            return true;
    return false;
}

TEST(CallsAndMessagesJourney, AMessageArrivesWithItsToneAndTheReplyGoesToItsSender) {
    testkit::Suite suite;
    ASSERT_TRUE(suite.Start()) << suite.Failure();
    auto& screen = suite.Screen();
    ASSERT_TRUE(screen.WaitFor(L"Ready")) << screen.Describe();

    const std::size_t playedBefore = suite.PlayedSounds().size();
    ASSERT_EQ(suite.Sim().Ctl("sms text +46701112233 Lunch?"), "");
    ASSERT_TRUE(screen.WaitFor(L"SMS received from")) << screen.Describe();
    EXPECT_TRUE(testkit::PollUntil([&] { return Played(suite, L"Notify.wav", playedBefore); }))
        << "sounds played: " << suite.PlayedSounds().size();

    // Its row in "Received SMS" (the box's folder list lies below the monitor's strip), and the
    // row's "Send SMS": a message back to the sender.
    ASSERT_TRUE(suite.HideMonitorStrip()) << screen.DescribeControls();
    ASSERT_TRUE(TapToolButton(screen, View::Boxes)) << screen.DescribeControls();
    ASSERT_TRUE(screen.Tap(L"Voicebox")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Received SMS")) << screen.Describe();
    ASSERT_TRUE(screen.TapAndHold(L"Lunch?")) << screen.Describe();
    ASSERT_TRUE(screen.Tap(L"Send SMS")) << screen.Describe();
    ASSERT_TRUE(screen.WaitFor(L"+46701112233")) << screen.Describe();
    ASSERT_TRUE(screen.TapControl(kComposerBody)) << screen.DescribeControls();
    ASSERT_TRUE(screen.Type(L"Yes, at one"));
    if (screen.Find(L"Hide")) {
        ASSERT_TRUE(screen.Tap(L"Hide"));
    }
    ASSERT_TRUE(screen.Tap(L"Send")) << screen.Describe();

    std::vector<std::string> to;
    EXPECT_TRUE(testkit::PollUntil([&] {
        to.clear();
        for (const std::string& pdu : SubmittedPdus(suite.Sim().Log())) {
            std::string destination;
            HeaderElements(pdu, &destination);
            to.push_back(destination);
        }
        return !to.empty();
    })) << suite.Sim().Log();
    EXPECT_EQ(to, std::vector<std::string>{"46701112233"}) << suite.Sim().Log();
}

} // namespace
