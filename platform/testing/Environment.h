#pragma once

// The environment a test gives a process it starts: its own, with some variables set over it.

#include <algorithm>
#include <string>
#include <string_view>
#include <unistd.h> // environ
#include <vector>

namespace platform::testing {

// This process's environment ("NAME=value") without the variables `set` names or `unset`
// ("NAME") lists, then `set` ("NAME=value").
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& set,
                                                const std::vector<std::string>& unset = {}) {
    const auto named = [](std::string_view variable, std::string_view name) {
        return variable.size() > name.size() && variable.starts_with(name) &&
               variable[name.size()] == '=';
    };
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view text(*variable);
        const auto overridden = [&](const std::string& own) {
            return named(text, std::string_view(own).substr(0, own.find('=')));
        };
        if (std::none_of(set.begin(), set.end(), overridden) &&
            std::none_of(unset.begin(), unset.end(), overridden))
            variables.emplace_back(text);
    }
    variables.insert(variables.end(), set.begin(), set.end());
    return variables;
}

// The null-ended array execve and posix_spawn take; it points into `variables`.
inline std::vector<char*> EnvironmentPointers(std::vector<std::string>& variables) {
    std::vector<char*> pointers;
    for (auto& variable : variables)
        pointers.push_back(variable.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace platform::testing
