/*
 * Lets tests check the project's SMS codec against a Python script, with plain text lines as the
 * only link. Run passes the commands through a temporary file to the script's standard input and
 * collects what it prints; Split cuts an answer into fields; the hex helpers carry message text
 * inside a field, where a raw tab or line break would count as a separator. Call Available first,
 * since Run reports a script that cannot start only by returning too few answers.
 */
#pragma once

// Runs the independent SMS codec (python-gammu, tests/data/sms_oracle.py) on a batch of
// commands and returns one answer line per command.

#include "platform/base/String.h"
#include "platform/base/TextCodec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace sms_oracle {

inline const char* kPython = "/usr/bin/python3";

inline bool Available() {
    return std::system("/usr/bin/python3 -c 'import gammu' >/dev/null 2>&1") == 0;
}

inline std::vector<std::string> Run(const std::vector<std::string>& commands) {
    const std::filesystem::path input =
        std::filesystem::temp_directory_path() /
        ("sms_oracle_" + std::to_string(::getpid()) + "_" + std::to_string(rand()) + ".txt");
    {
        // The inner block closes the stream, so the commands are on disk before the shell opens
        // the file.
        std::ofstream out(input);
        for (const std::string& command : commands)
            out << command << '\n';
    }
    const std::string script = std::string(KV_GSM_TEST_DATA) + "/sms_oracle.py";
    const std::string line = std::string(kPython) + " '" + script + "' < '" + input.string() + "'";
    std::vector<std::string> answers;
    if (FILE* pipe = ::popen(line.c_str(), "r")) {
        char buffer[8192];
        std::string current;
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            current += buffer;
            // A line longer than the buffer arrives in pieces, which are joined until the line
            // break comes.
            if (!current.empty() && current.back() == '\n') {
                current.pop_back();
                answers.push_back(current);
                current.clear();
            }
        }
        ::pclose(pipe);
    }
    std::filesystem::remove(input);
    return answers;
}

inline std::vector<std::string> Split(const std::string& line, char separator = '\t') {
    std::vector<std::string> fields;
    std::string field;
    for (char ch : line) {
        if (ch == separator) {
            fields.push_back(field);
            field.clear();
        } else {
            field += ch;
        }
    }
    // The last field has no separator behind it; "a" plus a tab gives "a" and "".
    fields.push_back(field);
    return fields;
}

inline std::string Narrow(const CString& text) {
    return platform::ToUtf8(text.View());
}

inline std::string HexOfUtf8(const CString& text) {
    static const char* digits = "0123456789ABCDEF";
    const std::string bytes = platform::ToUtf8(text.View());
    // Empty text travels as "-", which FromHexUtf8 turns back into an empty string.
    if (bytes.empty())
        return "-";
    std::string out;
    for (unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out;
}

inline CString FromHexUtf8(const std::string& hex) {
    std::string bytes;
    if (hex != "-")
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return CString(platform::FromUtf8(bytes));
}

} // namespace sms_oracle
