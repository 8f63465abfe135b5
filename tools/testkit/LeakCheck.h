#pragma once

// Programs a test starts without the sanitiser's leak check at exit. That check costs most of a
// sanitised process's start and end (about 0.15 of the 0.26 processor-seconds of a program that
// does nothing; a fifth of a journey's), so a program whose exit status and error output no test
// reads (a stand-in phone, the programs of a booted device root) is started without it. A
// program whose exit a test checks keeps it: there a leak is a failure someone sees.

#include "platform/testing/Environment.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h> // environ
#include <vector>

namespace testkit {

// ASAN_OPTIONS as this process has it, with the leak check at exit turned off after whatever it
// sets, then `more` ("name=value:...") when given.
inline std::string AsanOptionsWithoutLeakCheck(const std::string& more = {}) {
    const char* inherited = std::getenv("ASAN_OPTIONS");
    std::string options = inherited && *inherited ? std::string(inherited) + ":" : "";
    options += "detect_leaks=0";
    if (!more.empty())
        options += ":" + more;
    return options;
}

// This process's environment ("NAME=value").
inline std::vector<std::string> CurrentEnvironment() {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable)
        variables.emplace_back(*variable);
    return variables;
}

// This process's environment, ASAN_OPTIONS as above.
inline std::vector<std::string> EnvironmentWithoutLeakCheck(const std::string& more = {}) {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "ASAN_OPTIONS=", 13) != 0)
            variables.emplace_back(*variable);
    variables.push_back("ASAN_OPTIONS=" + AsanOptionsWithoutLeakCheck(more));
    return variables;
}

// ASAN_OPTIONS (or this process's environment with them) for programs whose exit is checked
// while nothing reads how the programs they start end: `programs` (file names) keep the leak
// check, every other program goes without. The sanitiser reads an options file named after the
// program that runs ("%b"); those of `programs` are written into `folder`.
inline std::string AsanOptionsWithLeakCheckOnlyFor(const std::vector<std::string>& programs,
                                                   const std::string& folder) {
    const std::string options = folder + "/sanitiser-";
    for (const auto& program : programs)
        std::ofstream(options + program) << "detect_leaks=1\n";
    return AsanOptionsWithoutLeakCheck("include_if_exists=" + options + "%b");
}
inline std::vector<std::string>
EnvironmentWithLeakCheckOnlyFor(const std::vector<std::string>& programs,
                                const std::string& folder) {
    auto variables = EnvironmentWithoutLeakCheck();
    variables.back() = "ASAN_OPTIONS=" + AsanOptionsWithLeakCheckOnlyFor(programs, folder);
    return variables;
}

using platform::testing::EnvironmentPointers;

} // namespace testkit
