#pragma once

// The SMS groups file "sms_groups.dat" in the application folder: a format version (always
// 0), a group count, then each group's name and its numbers (separated by ";") as archived
// strings, little-endian, through the framework's archive.

#include "platform/base/String.h"

#include <vector>

struct SmsGroup {
    CString name;
    CString numbers;
    bool operator==(const SmsGroup&) const = default;
};

class CSmsGroupsFile {
public:
    static constexpr int kVersion = 0;
    static constexpr int kArchiveBuffer = 512;

    // The file in the application folder.
    static CString DefaultPath();

    // The groups of a version-0 file. A missing, empty or foreign file gives none; a damaged
    // one gives the groups read before the damage.
    static std::vector<SmsGroup> Read(const CString& path);
    // Writes the groups beside the old file and puts them in its place only once every byte
    // is written, so a failed write leaves the old groups as they were. False on failure.
    static bool Write(const CString& path, const std::vector<SmsGroup>& groups);
};
