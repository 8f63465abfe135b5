// phonesim: a GSM phone on a pseudo-terminal. Prints the terminal's path (and the control
// socket's) on standard output and answers AT commands there until the line is closed.

#include "tools/phonesim/Config.h"
#include "tools/phonesim/Phone.h"
#include "tools/phonesim/Server.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void Usage() {
    std::fputs("usage: phonesim [--profile NAME|FILE] [--state FILE] [--pty-file FILE]\n"
               "                [--socket PATH] [--log FILE|-] [--script FILE]\n"
               "                [--exit-on-hangup] [--ring-interval MS]\n",
               stderr);
}

// readlink writes no terminating zero, so the string is built from the returned length. The
// directory is where profiles are looked up, independent of the caller's working directory; when
// the link cannot be read, the current directory stands in.
std::string ProgramDir() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    std::string full(path, static_cast<size_t>(n));
    return full.substr(0, full.find_last_of('/'));
}

// A handler receives no object, hence the static call. Whatever it reaches must be
// async-signal-safe.
void OnSignal(int) {
    phonesim::Server::RequestStop();
}

} // namespace

int main(int argc, char** argv) {
    std::string profileName;
    std::string statePath;
    phonesim::ServerOptions options;
    int ringIntervalMs = phonesim::Phone::kDefaultRingIntervalMs;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Advances the loop's own index through the reference, so the value is not taken for an
        // option on the next round. An option at the end of the line without its value ends the
        // program with the usage text.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                Usage();
                std::exit(64);
            }
            return argv[++i];
        };
        if (arg == "--profile")
            profileName = value();
        else if (arg == "--state")
            statePath = value();
        else if (arg == "--pty-file")
            options.ptyFile = value();
        else if (arg == "--socket")
            options.socketPath = value();
        else if (arg == "--log")
            options.logPath = value();
        else if (arg == "--script")
            options.scriptPath = value();
        else if (arg == "--exit-on-hangup")
            options.exitOnHangup = true;
        else if (arg == "--ring-interval") {
            std::string ms = value();
            char* end = nullptr;
            long parsed = std::strtol(ms.c_str(), &end, 10);
            // strtol stops at the first character it cannot use, so 500x is caught by the end
            // pointer. An empty value needs its own test, since end then points at the terminator.
            // The upper bound is ten minutes and makes the cast to int below lossless.
            if (ms.empty() || *end != '\0' || parsed < 0 || parsed > 600000) {
                Usage();
                return 64;
            }
            ringIntervalMs = static_cast<int>(parsed);
        } else {
            Usage();
            return 64;
        }
    }

    std::string error;
    phonesim::InitialState state;
    // The state is read before the profile is chosen because it can name one; a name given on the
    // command line takes precedence.
    if (!statePath.empty() && !phonesim::LoadInitialState(statePath, state, error)) {
        std::fprintf(stderr, "phonesim: %s\n", error.c_str());
        return 1;
    }
    if (profileName.empty())
        profileName = state.profile;
    phonesim::Profile profile;
    // Only the generic profile may be absent: if no file is found for it, the default-constructed
    // Profile is used. Any other name must be found and must load.
    if (profileName != "generic" || !phonesim::FindProfile("generic", ProgramDir()).empty()) {
        std::string path = phonesim::FindProfile(profileName, ProgramDir());
        if (path.empty()) {
            std::fprintf(stderr, "phonesim: no profile '%s'\n", profileName.c_str());
            return 1;
        }
        if (!phonesim::LoadProfile(path, profile, error)) {
            std::fprintf(stderr, "phonesim: %s\n", error.c_str());
            return 1;
        }
    }

    phonesim::Phone phone(profile, state);
    phone.SetRingInterval(ringIntervalMs);
    // Declared after the phone, so it is destroyed before the phone it was given.
    phonesim::Server server(phone, options);
    if (!server.Open(error)) {
        std::fprintf(stderr, "phonesim: %s\n", error.c_str());
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // With the signal ignored, writing to a peer that has closed returns an error instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);
    std::printf("%s\n%s\n", server.PtyPath().c_str(), server.SocketPath().c_str());
    // Standard output is block buffered when it is a pipe. Without the flush, a program waiting
    // for the paths could wait for as long as Run goes on.
    std::fflush(stdout);
    return server.Run();
}
