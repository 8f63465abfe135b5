#include "platform/base/StoreNotice.h"

#include "platform/base/TextCodec.h"

#include <mutex>
#include <set>
#include <utility>

namespace platform {
namespace {

std::mutex noticeLock;
std::vector<StoreNotice> waiting;             // guarded by noticeLock
std::function<void()> waker;                  // guarded by noticeLock
std::set<std::filesystem::path> unopenedTold; // guarded by noticeLock

std::wstring Grouped(std::int64_t number) {
    std::wstring digits = std::to_wstring(number);
    for (int at = static_cast<int>(digits.size()) - 3; at > (number < 0 ? 1 : 0); at -= 3)
        digits.insert(static_cast<std::size_t>(at), L",");
    return digits;
}

} // namespace

void RaiseStoreNotice(StoreNotice notice) {
    std::scoped_lock guard(noticeLock);
    if (!notice.opened && !unopenedTold.insert(notice.file).second)
        return;
    waiting.push_back(std::move(notice));
    if (waker)
        waker();
}

void SetStoreNoticeWaker(std::function<void()> wake) {
    std::scoped_lock guard(noticeLock);
    waker = std::move(wake);
    if (waker && !waiting.empty())
        waker();
}

std::vector<StoreNotice> TakeStoreNotices() {
    std::scoped_lock guard(noticeLock);
    return std::exchange(waiting, {});
}

std::wstring StoreNoticeText(const StoreNotice& notice) {
    // One statement a line, so that the box breaks no sentence in two on a narrow screen.
    const std::wstring store = FromUtf8(notice.store);
    const std::wstring file = notice.file.filename().wstring();
    if (!notice.opened)
        return L"The " + store + L" cannot be opened.\n(" + FromUtf8(notice.reason) +
               L")\nNothing can be saved in it until\n" + file +
               L"\nin the device folder is repaired or removed.";
    std::wstring text = L"The " + store + L" was damaged.\n" + Grouped(notice.carried) + L" " +
                        FromUtf8(notice.items) + (notice.carried == 1 ? L" was" : L" were") +
                        L" carried over into a new one.";
    if (!notice.file.empty())
        text += L"\nThe damaged file was kept as\n" + file + L"\nin the device folder.";
    return text;
}

} // namespace platform
