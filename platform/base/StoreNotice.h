#pragma once

// What the device's stores (the registry, the object store) have to tell the user: a damaged
// file set aside and replaced, or a store that cannot be opened at all. Each is raised once by
// the program that found it, whichever program that is (often one without a screen: the device
// manager opens the registry first), and kept in the device root until a program with a screen
// takes it to show it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct StoreNotice {
    std::string store;             // "registry", "object store"
    bool opened = true;            // false: the store cannot be opened at all
    std::int64_t carried = 0;      // records carried over from the damaged file
    std::filesystem::path file;    // where the damaged file was put, or the file not opened
    std::string reason;            // why the store cannot be opened
    std::string items = "records"; // what `carried` counts
};

// Keeps a notice in the device root and wakes the program that shows notices. A store that
// cannot be opened is told once per file and process, and waits once however many programs
// find it: false when it was told already.
bool RaiseStoreNotice(StoreNotice notice);

// `wake` is called (from any thread, maybe under a store's lock: it must only post) whenever a
// program of the device root raises a notice, and at once when some are waiting. An empty
// function removes it.
void SetStoreNoticeWaker(std::function<void()> wake);

// The notices kept in the device root, oldest first; each is taken by one caller only.
std::vector<StoreNotice> TakeStoreNotices();

// What the user reads: the box's caption names the store and what became of it.
std::wstring StoreNoticeCaption(const StoreNotice& notice);
std::wstring StoreNoticeText(const StoreNotice& notice);

} // namespace platform
