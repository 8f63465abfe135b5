// The control panel host as the phone starts it, "ctlpnl tandrel.cpl,0", beside the device
// manager, the port switch program and the phone simulator: the versions, and the channel states
// as a program holding the extra channel pre-empts the phone.

#include "mux/switch/tests/MuxFixture.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"

#include <cstdlib>
#include <string>

namespace status_sheet_process_test {

namespace {

using mux::testing::WaitFor;

constexpr int kSheetGuardMs = 20000;

class StatusSheetProcessTest : public mux::testing::MuxFixture {
protected:
    void SetUp() override {
        MuxFixture::SetUp();
        // A fatal failure in the base class returns only from its own SetUp, so without this check
        // the code would go on with a half-built environment.
        if (HasFatalFailure())
            return;
        shots = DeviceRoot() / "shots";
        std::filesystem::create_directories(shots);
    }
    void TearDown() override {
        // The host is stopped before the base class takes down what it runs beside. A value of -1
        // means there is none left to kill.
        if (host > 0) {
            kill(host, SIGKILL);
            waitpid(host, nullptr, 0);
        }
        MuxFixture::TearDown();
    }

    bool StartHost() {
        host = fork();
        if (host == 0) {
            // The kernel kills the host if the test process dies, even when TearDown never runs.
            // The setting survives the execl below.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setenv("KV_HEADLESS", "1", 1);
            setenv("KV_SCREENSHOT_DIR", shots.c_str(), 1);
            const std::string program = std::string(KV_MUX_BIN_DIR) + "/ctlpnl";
            execl(program.c_str(), "ctlpnl", "tandrel.cpl,0", static_cast<char*>(nullptr));
            _exit(127);
        }
        return host > 0;
    }
    // The host's exit code, or -1 when it did not end in time.
    int WaitForHost() {
        int status = 0;
        // WNOHANG makes waitpid answer 0 while the host is running, so the guard can expire.
        const bool ended =
            WaitFor([&] { return waitpid(host, &status, WNOHANG) == host; }, kSheetGuardMs);
        if (!ended)
            return -1;
        // The host has been collected and its process id may be given to another process, so
        // TearDown must not signal it. After a timeout the id is kept, and TearDown kills the
        // host.
        host = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Trace() const {
        std::ifstream in(DeviceRoot() / "My Documents" / "TandrelCpl.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool TraceShows(const std::string& line) {
        // The whole trace is read anew on each try, and a file that does not exist yet reads as
        // empty.
        return WaitFor([&] { return Trace().find(line) != std::string::npos; }, kSheetGuardMs);
    }

    std::filesystem::path shots;
    pid_t host = -1;
};

TEST_F(StatusSheetProcessTest, VersionsAndChannelStatesFollowTheMultiplexer) {
    // The phone's channel is taken before the host starts, so port 2 is connected when the host
    // reports it.
    HANDLE phone = Open(L"MUX2:");
    ASSERT_NE(phone, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(StartHost());
    ASSERT_TRUE(TraceShows("Versions: 1.1.3, switch 1.2.2, driver 1.1.10")) << Trace();
    ASSERT_TRUE(TraceShows("Port 2: Connected")) << Trace();
    ASSERT_TRUE(TraceShows("Port 4: Disconnected")) << Trace();

    // The extra channel pre-empts the phone; the next ticks show both.
    HANDLE extra = Open(L"MUX4:");
    ASSERT_NE(extra, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(TraceShows("Port 4: Connected")) << Trace();
    EXPECT_TRUE(TraceShows("Port 2: Suspended")) << Trace();
    EXPECT_TRUE(std::filesystem::exists(shots / "screen.png"));

    HWND sheet = FindWindow(nullptr, L"Settings");
    ASSERT_NE(sheet, nullptr);
    PostMessage(sheet, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(WaitForHost(), 0);
    CloseHandle(extra);
    CloseHandle(phone);
}

TEST_F(StatusSheetProcessTest, AMissingAppletIsToldAndTheHostEnds) {
    // Forked by hand because StartHost always names the existing applet.
    host = fork();
    if (host == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setenv("KV_HEADLESS", "1", 1);
        const std::string program = std::string(KV_MUX_BIN_DIR) + "/ctlpnl";
        execl(program.c_str(), "ctlpnl", "cplmain.cpl,9", static_cast<char*>(nullptr));
        _exit(127);
    }
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
            // The box is accepted only once it is visible, so that the key press does not reach it
            // too early.
            return (box = FindWindow(L"KvMessageBox", L"Control Panel")) != nullptr &&
                   IsWindowVisible(box);
        },
        kSheetGuardMs));
    PostMessage(box, WM_KEYDOWN, VK_RETURN, 0);
    // Exit code 1 tells this end from the 0 of a cancelled sheet.
    EXPECT_EQ(WaitForHost(), 1);
}

} // namespace

} // namespace status_sheet_process_test
