// An independent AT client (the gammu command-line program) pointed at the simulator's
// terminal: what it asks of a phone for its identity, messages, phone book, security, service
// centre and network pages must work against every profile, as it does against real phones.

#include "tools/testkit/PhoneSimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <future>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace gammu_client_test {

namespace {

constexpr const char* kGammu = "/usr/bin/gammu";

std::vector<std::string> ProfileNames() {
    std::vector<std::string> names;
    const std::string folder = std::string(PHONESIM_BIN_DIR) + "/phonesim-profiles";
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string file = entry->d_name;
            const std::string suffix = ".profile";
            if (file.size() > suffix.size() &&
                file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(file.substr(0, file.size() - suffix.size()));
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct ClientRun {
    int status = -1;
    std::string output;
};

// The client's own time-out ends a command that hangs; "timeout" only guards the test.
ClientRun Gammu(const std::string& config, const std::string& arguments) {
    const std::string command =
        "timeout 120 " + std::string(kGammu) + " -c '" + config + "' " + arguments + " 2>&1";
    ClientRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe))
        run.output += buffer;
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct Case {
    const char* arguments;
    const char* shows; // a piece of the client's report
};

constexpr Case kCases[] = {
    {"identify", "IMEI"},
    {"getallsms", "SMS parts in"},
    {"getallmemory SM", ""},
    {"sendsms TEXT +46700000002 -text hello", "OK, message reference="},
    {"getsecuritystatus", "Nothing to enter."},
    {"getsmsc", "+46700000099"},
    {"networkinfo", "Name in phone"},
    {"monitor 1", "Network state"},
};

struct ProfileRun {
    bool started = false;
    std::vector<ClientRun> runs; // one per case, in order
    std::string sent;
};

ProfileRun RunEveryCase(const std::string& profile) {
    ProfileRun result;
    testkit::PhoneSimulator sim(profile);
    result.started = sim.Started();
    if (!result.started)
        return result;
    const std::string config = testkit::WriteFile(
        sim.Folder(), "gammurc", "[gammu]\ndevice = " + sim.PtyPath() + "\nconnection = at\n");
    for (const Case& c : kCases)
        result.runs.push_back(Gammu(config, c.arguments));
    result.sent = sim.Ctl("get sent");
    return result;
}

// The client idles between the commands of its start-up on its own (about 4 s a command,
// whatever the phone), so the profiles run side by side, each on its own simulator.
TEST(GammuClient, EveryCommandOfTheClientWorksOnEveryProfile) {
    ASSERT_EQ(access(kGammu, X_OK), 0) << "gammu is not installed (tools/install-deps.sh)";
    const std::vector<std::string> profiles = ProfileNames();
    ASSERT_FALSE(profiles.empty());
    std::vector<std::future<ProfileRun>> running;
    for (const std::string& profile : profiles)
        running.push_back(std::async(std::launch::async, RunEveryCase, profile));
    for (std::size_t p = 0; p < profiles.size(); ++p) {
        SCOPED_TRACE(profiles[p]);
        const ProfileRun run = running[p].get();
        ASSERT_TRUE(run.started);
        ASSERT_EQ(run.runs.size(), std::size(kCases));
        for (std::size_t c = 0; c < run.runs.size(); ++c) {
            SCOPED_TRACE(kCases[c].arguments);
            EXPECT_EQ(run.runs[c].status, 0) << run.runs[c].output;
            EXPECT_NE(run.runs[c].output.find(kCases[c].shows), std::string::npos)
                << run.runs[c].output;
        }
        EXPECT_NE(run.sent, "") << "the message reached the simulated network";
    }
}

// Old fault: the module that writes no final result behind its "+CPIN:" answer did so only
// for a ready SIM, so a client that knows the module waited in vain with a locked one.
TEST(GammuClientLocked, ReadsTheSecurityStatusOfALockedModule) {
    ASSERT_EQ(access(kGammu, X_OK), 0) << "gammu is not installed (tools/install-deps.sh)";
    const std::string state = testkit::WriteFile(
        ::testing::TempDir(), "locked-" + std::to_string(getpid()) + ".state", "sim = SIM PIN\n");
    testkit::PhoneSimulator sim("multiband", {"--state", state});
    ASSERT_TRUE(sim.Started());
    const std::string config = testkit::WriteFile(
        sim.Folder(), "gammurc", "[gammu]\ndevice = " + sim.PtyPath() + "\nconnection = at\n");
    const ClientRun run = Gammu(config, "getsecuritystatus");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Waiting for PIN."), std::string::npos) << run.output;
}

} // namespace

} // namespace gammu_client_test
