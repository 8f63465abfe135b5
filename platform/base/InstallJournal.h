#pragma once

// The journal of an install under way, kept on the handheld in one registry value so that it is
// written whole or not at all: which files are being copied beside their targets (".kvnew"),
// and, once all are complete, that they are taking their targets' places. Whoever finds it not
// idle finishes that install (every file complete: forward) or undoes it (copies unfinished:
// their files go): the desktop installer when it connects, and the handheld's boot before it
// starts any program, so that no program runs on a half-updated tree.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

inline constexpr const wchar_t* kInstallJournalKey = L"Software\\Quorvane\\Cratewise";
inline constexpr const wchar_t* kInstallJournalValue = L"Journal";
inline constexpr const wchar_t* kInstallIdle = L"idle";
inline constexpr const wchar_t* kInstallCopying = L"copy";
inline constexpr const wchar_t* kInstallReplacing = L"replace";
inline constexpr const wchar_t* kInstallTemporarySuffix = L".kvnew";
inline constexpr const wchar_t* kInstallPreviousSuffix = L".kvold";

struct InstallJournal {
    std::wstring state; // kInstallIdle, kInstallCopying or kInstallReplacing
    std::vector<std::wstring> targets;
    bool Idle() const { return state.empty() || state == kInstallIdle; }
};

// The value's bytes: UTF-16LE lines, the state first, then one target each.
std::vector<std::uint8_t> EncodeInstallJournal(const InstallJournal& journal);
InstallJournal DecodeInstallJournal(const std::vector<std::uint8_t>& data);

// What finishing an install does to files, by handheld path.
struct InstallFiles {
    std::function<bool(const std::wstring&)> exists;
    std::function<bool(const std::wstring&)> remove;
    // Puts a complete temporary in its target's place (the previous file moved aside first).
    std::function<bool(const std::wstring& target)> replace;
};

// Finishes or undoes the journal's install; afterwards no temporary and no previous file of
// its targets remains.
void FinishInstall(const InstallJournal& journal, const InstallFiles& files);

// The boot's part: the device root's journal finished, undone or already idle, and written
// idle. False when it could not be read or written (the boot goes on: the installer's next
// connection tries again).
bool FinishInterruptedInstallOnDevice();

} // namespace platform
