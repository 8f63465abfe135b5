#pragma once

// A record of the files the programs of a device root looked for and did not find, for the
// check that the installed package carries every file the suite opens. Kept only when
// KV_MISSING_FILES names the record's file (the journey fixture sets it); one handheld path a
// line, UTF-8, appended by every program of the device root.

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

inline constexpr const char* kMissingFilesVariable = "KV_MISSING_FILES";

// Notes `linuxPath` when it lies under the device root and a record is kept.
void NoteMissingFile(const std::filesystem::path& linuxPath);

// The handheld paths a record holds, in the order they were noted, each once.
std::vector<std::wstring> ReadMissingFiles(const std::filesystem::path& record);

} // namespace platform
