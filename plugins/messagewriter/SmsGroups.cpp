/*
 * Keeps the SMS groups in one archive file: a version, a count, then a name and a numbers string
 * for each group. Read and Write must keep the same order and types, since nothing in the file
 * marks the fields. Write builds a second file beside the target and swaps it in only when
 * complete.
 */
#include "plugins/messagewriter/SmsGroups.h"

#include "framework/ServiceManager.h"
#include "platform/base/Archive.h"
#include "platform/base/File.h"
#include "platform/base/FileApi.h"
#include "platform/base/Path.h"

#include <filesystem>
#include <system_error>

CString CSmsGroupsFile::DefaultPath() {
    CString folder;
    if (CServiceManager::ServiceManagerExists())
        folder = CServiceManager::GetServiceManager()->GetAppPath();
    return folder + L"\\sms_groups.dat";
}

// A file that cannot be opened or has another version gives an empty list. A damaged one gives the
// groups before the break: with a count of 5 and an end inside the third, two are returned.
std::vector<SmsGroup> CSmsGroupsFile::Read(const CString& path) {
    std::vector<SmsGroup> groups;
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite))
        return groups;
    try {
        CArchive archive(&file, CArchive::load, kArchiveBuffer);
        int version = -1;
        int count = 0;
        archive >> version;
        if (version != kVersion)
            return groups;
        archive >> count;
        // A hostile count costs nothing: each group is read before it is kept, and the
        // archive checks every string's length against what the file still holds.
        for (int i = 0; i < count; ++i) {
            SmsGroup group;
            archive >> group.name >> group.numbers;
            groups.push_back(group);
        }
    } catch (CException* error) {
        error->Delete();
    }
    return groups;
}

bool CSmsGroupsFile::Write(const CString& path, const std::vector<SmsGroup>& groups) {
    const CString fresh = path + L".new";
    bool written = false;
    {
        CFile file;
        if (!file.Open(fresh, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive))
            return false;
        try {
            CArchive archive(&file, CArchive::store, kArchiveBuffer);
            archive << static_cast<int>(kVersion) << static_cast<int>(groups.size());
            for (const SmsGroup& group : groups)
                archive << group.name << group.numbers;
            // Closed inside the try, because buffered data may only now reach the file; an
            // exception here leaves `written` false.
            archive.Close();
            file.Close();
            written = true;
        } catch (CException* error) {
            error->Delete();
        }
    }
    if (!written) {
        DeleteFile(fresh);
        return false;
    }
    // One rename replaces the old file: a reader sees the old groups or the new, never none.
    std::error_code error;
    std::filesystem::rename(platform::HandheldToLinuxPath(fresh),
                            platform::HandheldToLinuxPath(path), error);
    if (error) {
        DeleteFile(fresh);
        return false;
    }
    return true;
}
