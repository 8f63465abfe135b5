// The phone on the multiplexer's command channel ("MUX2:") while another program takes the line:
// the strip names who holds it (the holder's own name, or the kind of connection when the holder
// gave none) and comes back to the network with "Ready" once the holder lets go, after which a
// call reaches the phone again. The device manager, the port switch program and the holders are
// processes of their own; the phone simulator answers behind the switch on "COM1:".

#include "PhoneHostFixture.h"

#include "mux/switch/tests/MuxFixture.h"
#include "simmanager/tests/CardvaleProgram.h"

#include <csignal>
#include <memory>
#include <ostream>

using namespace phonetest;

namespace {

enum class Holder {
    Cardvale,     // the SIM manager connected on the extra channel; it names itself
    DataCall,     // a dial-up data call on the data channel, answered by the network
    UnnamedExtra, // a program holding the extra channel without naming itself
};

struct Case {
    const char* name;
    Holder holder;
    const wchar_t* shown; // the strip's first line while the holder has the line
};

const Case kCases[] = {
    {"Cardvale", Holder::Cardvale, L"Used by Cardvale"},
    {"DataCall", Holder::DataCall, L"Data connection"},
    {"UnnamedExtra", Holder::UnnamedExtra, L"Extra connection"},
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// The phone on "MUX2:" with the device manager and the port switch program running.
class PhoneOnMuxTest : public PhoneHostTest {
protected:
    std::wstring ExtraSeed() const override {
        return Registry(L"\\GsmCore\\Devices\\Default",
                        L"\"ComPort\"=sz:MUX2:\n\"VirtualPort\"=dword:00000001\n");
    }

    void SetUp() override {
        PhoneHostTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(mux::testing::ConfigureMultiplexer(root.path()));
        ASSERT_TRUE(deviceManager.Start());
        ASSERT_TRUE(portSwitch.Start());
    }

    void TearDown() override {
        client.reset();
        cardvale.reset();
        PhoneHostTest::TearDown();
        portSwitch.Kill(SIGTERM);
        deviceManager.Kill(SIGTERM);
    }

    // Pumps the host until the strip shows these lines, answering the message boxes of other
    // programs (Cardvale's "Tracing to file.") meanwhile.
    bool StripShows(const std::wstring& l1, const std::wstring& l2) {
        return PumpUntil([&] {
            cardvaletest::AnswerMessageBoxes();
            return Line1() == l1 && Line2() == l2;
        });
    }

    std::string Diagnosis() {
        return "strip: \"" + platform::ToUtf8(Line1()) + "\" / \"" + platform::ToUtf8(Line2()) +
               "\"\nport switch log:\n" + mux::testing::SwitchLogOf(root.path()) +
               "\nsimulator log:\n" + Sim().Log();
    }

    mux::testing::Program deviceManager{"kvdevmgr"};
    mux::testing::Program portSwitch{"lanebraid"};
    std::unique_ptr<mux::testing::Client> client;
    std::unique_ptr<cardvaletest::CardvaleProcess> cardvale;
};

class PhonePortTakenTest : public PhoneOnMuxTest, public ::testing::WithParamInterface<Case> {
protected:
    void TakeTheLine(Holder holder) {
        switch (holder) {
        case Holder::Cardvale:
            cardvaletest::LayOutProgram(root.path());
            Seed(cardvaletest::SettingsText(L"MUX4:"));
            cardvale = std::make_unique<cardvaletest::CardvaleProcess>();
            ASSERT_TRUE(cardvale->Start());
            // Connected: it reads the phone's memory through the extra channel.
            ASSERT_TRUE(PumpUntil([&] {
                cardvaletest::AnswerMessageBoxes();
                return Sim().Log().find("AT+CPBR=1,") != std::string::npos;
            })) << Diagnosis();
            break;
        case Holder::DataCall:
            ASSERT_EQ(Sim().Ctl("escapeguard 200"), "");
            client = std::make_unique<mux::testing::Client>("MUX1:", "ATD*99#");
            ASSERT_EQ(client->Start(), "open");
            ASSERT_TRUE(PumpUntil([&] { return Sim().Log().find("ATD*99#") != std::string::npos; }))
                << Diagnosis();
            ASSERT_EQ(Sim().Ctl("answer"), "");
            ASSERT_EQ(client->NextLine(), "connected");
            break;
        case Holder::UnnamedExtra:
            client = std::make_unique<mux::testing::Client>("MUX4:");
            ASSERT_EQ(client->Start(), "open");
            break;
        }
    }

    void LetGo(Holder holder) {
        if (holder == Holder::Cardvale) {
            // The user closes the program.
            HWND frame = nullptr;
            ASSERT_TRUE(PumpUntil([&] {
                cardvaletest::AnswerMessageBoxes();
                frame = cardvaletest::CardvaleProcess::Frame();
                return frame != nullptr;
            }));
            PostMessage(frame, WM_CLOSE, 0, 0);
            ASSERT_TRUE(PumpUntil([&] {
                cardvaletest::AnswerMessageBoxes();
                return cardvale->Exited();
            })) << Diagnosis();
            return;
        }
        // The program ends; the switch hangs a data call up before it gives the line back.
        client->Kill();
    }
};

TEST_P(PhonePortTakenTest, TheStripNamesTheHolderUntilItLetsGo) {
    const Case& c = GetParam();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn()) << Diagnosis();

    TakeTheLine(c.holder);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(StripShows(c.shown, L"Not ready")) << Diagnosis();

    LetGo(c.holder);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(StripShows(L"Kestrune Mobile", L"Ready")) << Diagnosis();
    if (c.holder == Holder::DataCall) {
        const std::string log = Sim().Log();
        EXPECT_NE(log.find("ATH", log.find("ATD*99#")), std::string::npos) << "hung up";
    }

    // The phone has the line again: a call reaches the strip.
    ASSERT_EQ(Sim().Ctl("call +46701234567"), "");
    EXPECT_TRUE(ShowsFirstLine(L"Incoming Call")) << Diagnosis();
    ASSERT_EQ(Sim().Ctl("hangup"), "");
}

// A program names itself on its port only after opening it: the strip shows the name once it
// comes, even when the phone found the line taken before.
TEST_F(PhoneOnMuxTest, ANameGivenAfterTheLineWasTakenReachesTheStrip) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(LoggedOn()) << Diagnosis();
    client = std::make_unique<mux::testing::Client>("MUX4:");
    ASSERT_EQ(client->Start(), "open");
    ASSERT_TRUE(StripShows(L"Extra connection", L"Not ready")) << Diagnosis();

    ASSERT_TRUE(client->Tell("name Dialler"));
    ASSERT_EQ(client->NextLine(), "named");
    EXPECT_TRUE(StripShows(L"Used by Dialler", L"Not ready")) << Diagnosis();
    client->Kill();
    EXPECT_TRUE(StripShows(L"Kestrune Mobile", L"Ready")) << Diagnosis();
}

// A program that took the line before the phone started: the phone names it and logs on as
// soon as it lets go.
TEST_F(PhoneOnMuxTest, ALineTakenBeforeThePhoneStartsIsNamedAndGivenBack) {
    // Once the port switch program serves.
    HANDLE statistics = mux::testing::MuxFixture::Open(L"MUX3:", 0);
    ASSERT_NE(statistics, INVALID_HANDLE_VALUE);
    CloseHandle(statistics);
    client = std::make_unique<mux::testing::Client>("MUX4:");
    ASSERT_EQ(client->Start(), "open");
    ASSERT_TRUE(client->Tell("name Cardvale"));
    ASSERT_EQ(client->NextLine(), "named");
    ASSERT_TRUE(Start());
    EXPECT_TRUE(StripShows(L"Used by Cardvale", L"Not ready")) << Diagnosis();
    client->Kill();
    EXPECT_TRUE(StripShows(L"Kestrune Mobile", L"Ready")) << Diagnosis();
    ASSERT_EQ(Sim().Ctl("call +46701234567"), "");
    EXPECT_TRUE(ShowsFirstLine(L"Incoming Call")) << Diagnosis();
    ASSERT_EQ(Sim().Ctl("hangup"), "");
}

INSTANTIATE_TEST_SUITE_P(Holders, PhonePortTakenTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
