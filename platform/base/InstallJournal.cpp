/*
 * Converts an install journal to bytes and back, and settles an install that was cut off midway.
 * At boot the journal is read from the registry, decoded, acted on through a set of file callbacks
 * and only then written back as idle. A stop before that last write leaves the old journal in
 * place, and the next run can repeat the work because each file step first tests what still
 * exists.
 */
#include "platform/base/InstallJournal.h"

#include "platform/base/Error.h"
#include "platform/base/Path.h"
#include "platform/base/Registry.h"
#include "platform/base/TextCodec.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace platform {

// State "copy" with the one target "A" gives 7 units with the two newlines, so 14 bytes. A target
// must not contain a newline, since decoding would split it in two.
std::vector<std::uint8_t> EncodeInstallJournal(const InstallJournal& journal) {
    std::wstring text = journal.state + L"\n";
    for (const std::wstring& target : journal.targets)
        text += target + L"\n";
    std::vector<std::uint8_t> data;
    for (const wchar_t unit : text) {
        data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        data.push_back(static_cast<std::uint8_t>((unit >> 8) & 0xFF));
    }
    return data;
}

InstallJournal DecodeInstallJournal(const std::vector<std::uint8_t>& data) {
    InstallJournal journal;
    std::wstring line;
    bool first = true;
    // A line counts only once its newline is read, so an odd last byte or an unterminated last
    // line is dropped. Empty data leaves the state empty, which counts as idle.
    for (std::size_t at = 0; at + 1 < data.size(); at += 2) {
        const wchar_t unit = static_cast<wchar_t>(data[at] | (data[at + 1] << 8));
        if (unit != L'\n') {
            line.push_back(unit);
            continue;
        }
        if (first)
            journal.state = line;
        else if (!line.empty())
            journal.targets.push_back(line);
        first = false;
        line.clear();
    }
    return journal;
}

void FinishInstall(const InstallJournal& journal, const InstallFiles& files) {
    if (journal.Idle())
        return;
    // A target whose temporary is gone is passed over, as it is when an earlier run already moved
    // it into place.
    if (journal.state == kInstallReplacing) {
        // Every temporary was complete: the install goes forward.
        for (const std::wstring& target : journal.targets)
            if (files.exists(target + kInstallTemporarySuffix))
                files.replace(target);
        for (const std::wstring& target : journal.targets)
            if (files.exists(target + kInstallPreviousSuffix))
                files.remove(target + kInstallPreviousSuffix);
        return;
    }
    // Any other state that is not idle is undone, even an unknown one: the targets stay untouched.
    for (const std::wstring& target : journal.targets)
        if (files.exists(target + kInstallTemporarySuffix))
            files.remove(target + kInstallTemporarySuffix);
}

bool FinishInterruptedInstallOnDevice() {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kInstallJournalKey, 0, 0, &key) != ERROR_SUCCESS)
        return true; // never installed through the journal
    DWORD type = 0;
    DWORD size = 0;
    // The first query asks for the size, the second for the bytes. An absent value means nothing
    // to finish; other errors return false.
    LONG rc = RegQueryValueEx(key, kInstallJournalValue, nullptr, &type, nullptr, &size);
    std::vector<std::uint8_t> data(size);
    if (rc == ERROR_SUCCESS && size)
        rc = RegQueryValueEx(key, kInstallJournalValue, nullptr, &type, data.data(), &size);
    if (rc != ERROR_SUCCESS) {
        RegCloseKey(key);
        return rc == ERROR_FILE_NOT_FOUND;
    }
    const InstallJournal journal = DecodeInstallJournal(data);
    if (journal.Idle()) {
        RegCloseKey(key);
        return true;
    }
    std::fprintf(stderr, "finishing an interrupted install (%s, %zu files)\n",
                 ToUtf8(journal.state).c_str(), journal.targets.size());
    const auto path = [](const std::wstring& handheld) {
        return HandheldToLinuxPath(handheld.c_str());
    };
    InstallFiles files;
    // The error_code overloads make a file system error come back as false instead of an
    // exception.
    files.exists = [&](const std::wstring& file) {
        std::error_code error;
        return std::filesystem::exists(path(file), error);
    };
    files.remove = [&](const std::wstring& file) {
        std::error_code error;
        return std::filesystem::remove(path(file), error);
    };
    files.replace = [&](const std::wstring& target) {
        // No program runs yet: the previous file can go at once.
        std::error_code error;
        std::filesystem::rename(path(target + kInstallTemporarySuffix), path(target), error);
        return !error;
    };
    FinishInstall(journal, files);
    const std::vector<std::uint8_t> idle = EncodeInstallJournal({kInstallIdle, {}});
    rc = RegSetValueEx(key, kInstallJournalValue, 0, REG_BINARY, idle.data(),
                       static_cast<DWORD>(idle.size()));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

} // namespace platform
