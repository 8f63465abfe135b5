#include "platform/base/StoreNotice.h"

#include "platform/base/TextCodec.h"

#include <cwctype>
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

bool RaiseStoreNotice(StoreNotice notice) {
    std::scoped_lock guard(noticeLock);
    if (!notice.opened && !unopenedTold.insert(notice.file).second)
        return false;
    waiting.push_back(std::move(notice));
    if (waker)
        waker();
    return true;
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

std::wstring StoreNoticeCaption(const StoreNotice& notice) {
    std::wstring store = FromUtf8(notice.store);
    if (!store.empty())
        store[0] = static_cast<wchar_t>(std::towupper(store[0]));
    return store + (notice.opened ? L" damaged" : L" unavailable");
}

std::wstring StoreNoticeText(const StoreNotice& notice) {
    // A kept file's name is longer than a line of the box: it is broken where its time starts.
    std::wstring file = notice.file.filename().wstring();
    if (const std::size_t time = file.rfind(L"corrupt-"); time != std::wstring::npos)
        file.insert(time + 8, L"\n");
    if (!notice.opened)
        return L"It cannot be opened (" + FromUtf8(notice.reason) +
               L"), so nothing can be saved in it until\n" + file +
               L"\nin the device folder is repaired or removed.";
    std::wstring text = L"It was damaged. " + Grouped(notice.carried) + L" " +
                        FromUtf8(notice.items) + (notice.carried == 1 ? L" was" : L" were") +
                        L" carried over into a new one.";
    if (!notice.file.empty())
        text += L"\nThe damaged file was kept in the device folder as\n" + file;
    return text;
}

} // namespace platform
