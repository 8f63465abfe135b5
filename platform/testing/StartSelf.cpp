/*
 * Spawns the running executable again without arguments, passing this process's environment
 * followed by the given settings.
 */
#include "platform/testing/StartSelf.h"

#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace platform::testing {

pid_t StartSelf(const std::vector<std::string>& settings, int outputFd) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    environment.insert(environment.end(), settings.begin(), settings.end());
    std::vector<char*> envp;
    // These pointers refer into the strings, so they are taken only after the last insertion;
    // growing the vector afterwards could move the strings.
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char program[] = "/proc/self/exe";
    char* argv[] = {program, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The redirection happens in the child, so this process keeps its own standard output.
    if (outputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

} // namespace platform::testing
