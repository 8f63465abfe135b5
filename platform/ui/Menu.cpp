/*
 * Keeps menus as lists of items in one process-wide table and runs pop-up menus from it. The API
 * functions look a handle up under a single lock, which the helpers named Locked expect to be held
 * already. Tracking copies a menu's items into a level with its own window, then runs a message
 * loop in which taps and keys move the highlight, open further levels or set the choice. The
 * choice is returned or posted to the owner as WM_COMMAND. CMenu wraps the handles, and the
 * shell's menu bars get their buttons and pop-ups through functions registered at the end.
 */
#include "platform/ui/Menu.h"

#include "platform/base/Error.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/Input.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Resource.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Shell.h"
#include "platform/ui/UiInternal.h"
#include "platform/ui/Wnd.h"
#include "platform/win/WindowInternal.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// An item either opens a submenu or carries a command id: makeItem fills one of the two and leaves
// the other zero. The code below tells them apart by testing submenu.
struct MenuItem {
    UINT flags = 0; // MF_ state and type bits
    UINT_PTR id = 0;
    HMENU submenu = nullptr;
    std::wstring text;
};

struct MenuData {
    bool popup = false;
    std::vector<MenuItem> items;
};

// The lock is not recursive, so a function holding it must use the Locked helpers and not the
// public menu calls, which would take it again.
struct Menus {
    std::mutex lock; // guards menus and nextValue
    std::map<std::uintptr_t, MenuData> menus;
    // Counts up with each menu created and is not wound back, so a destroyed menu's handle does
    // not come to name a later menu.
    std::uintptr_t nextValue = 0x4d000;
};
Menus& menus() {
    // Allocated once and not destroyed at exit, so a CMenu with static lifetime can still destroy
    // its menu from its destructor.
    static auto* instance = new Menus;
    return *instance;
}

constexpr UINT stateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE;

HMENU toMenu(std::uintptr_t value) {
    return reinterpret_cast<HMENU>(value);
}

// The pointer is good only while the lock is held and the menu stays in the table. Adding other
// menus does not move it, since map nodes stay where they are.
MenuData* findLocked(Menus& all, HMENU menu) {
    auto found = all.menus.find(reinterpret_cast<std::uintptr_t>(menu));
    return found == all.menus.end() ? nullptr : &found->second;
}

// The item at a position, or of a command anywhere in the menu and its submenus.
MenuItem* itemLocked(Menus& all, HMENU menu, UINT position, UINT flags, MenuData** owner = nullptr,
                     std::size_t* index = nullptr) {
    MenuData* data = findLocked(all, menu);
    if (!data)
        return nullptr;
    // With MF_BYPOSITION the position counts within this menu alone; submenus are not searched.
    // Without it, the same argument is a command id.
    if (flags & MF_BYPOSITION) {
        if (position >= data->items.size())
            return nullptr;
        if (owner)
            *owner = data;
        if (index)
            *index = position;
        return &data->items[position];
    }
    for (std::size_t i = 0; i < data->items.size(); ++i) {
        auto& item = data->items[i];
        // The search is depth first, in item order, so the first match wins when an id occurs
        // twice. An item with a submenu is searched through and does not match by itself. owner
        // and index are written only on success and name the list that really holds the item,
        // which may be a submenu's.
        if (item.submenu) {
            if (MenuItem* inner = itemLocked(all, item.submenu, position, flags, owner, index))
                return inner;
        } else if (item.id == position && !(item.flags & MF_SEPARATOR)) {
            if (owner)
                *owner = data;
            if (index)
                *index = i;
            return &item;
        }
    }
    return nullptr;
}

MenuItem makeItem(UINT flags, UINT_PTR id, LPCTSTR text) {
    MenuItem item;
    // These bits tell a call what to do and are not part of the item, so they are dropped before
    // the flags are stored.
    item.flags = flags & ~(MF_BYPOSITION | MF_APPEND | MF_DELETE | MF_REMOVE | MF_CHANGE);
    // With MF_POPUP the id argument carries the submenu's handle.
    if (flags & MF_POPUP)
        item.submenu = reinterpret_cast<HMENU>(id);
    else
        item.id = id;
    if (!(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) && text)
        item.text = text;
    return item;
}

void destroyLocked(Menus& all, HMENU menu) {
    auto found = all.menus.find(reinterpret_cast<std::uintptr_t>(menu));
    if (found == all.menus.end())
        return;
    // The submenu handles are copied out first, because erasing the menu frees the items that hold
    // them. A handle that is no longer in the table is skipped by the test above.
    std::vector<HMENU> submenus;
    for (auto& item : found->second.items)
        if (item.submenu)
            submenus.push_back(item.submenu);
    all.menus.erase(found);
    for (HMENU submenu : submenus)
        destroyLocked(all, submenu);
}

HMENU createMenu(bool popup) {
    auto& all = menus();
    std::scoped_lock guard(all.lock);
    const std::uintptr_t value = all.nextValue++;
    all.menus[value].popup = popup;
    return toMenu(value);
}

} // namespace

HMENU CreateMenu() {
    return createMenu(false);
}

HMENU CreatePopupMenu() {
    return createMenu(true);
}

BOOL DestroyMenu(HMENU hMenu) {
    auto& all = menus();
    std::scoped_lock guard(all.lock);
    if (!findLocked(all, hMenu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    // Takes the whole tree with it: submenus still attached are destroyed too. One that must
    // survive has to be taken out with RemoveMenu first.
    destroyLocked(all, hMenu);
    return TRUE;
}

BOOL IsMenu(HMENU hMenu) {
    auto& all = menus();
    std::scoped_lock guard(all.lock);
    return findLocked(all, hMenu) ? TRUE : FALSE;
}

namespace {

// Builds one level of a menu template; `at` moves past the level.
bool buildLevel(HMENU menu, const platform::ui::MenuTemplateItem* items, std::size_t count,
                std::size_t& at) {
    // The template is a flat list in which a pop-up's items follow it and MF_END marks the last of
    // a level. For File (pop-up), Open, Exit (MF_END), Help (MF_END), the outer call reads File,
    // the inner call takes Open and Exit and returns with `at` at 3, and the outer call then reads
    // Help and ends.
    while (at < count) {
        const auto& item = items[at++];
        // Read before any recursion, since a pop-up may itself be the last item of its level: its
        // own items are still read, then this level ends.
        const bool last = (item.flags & MF_END) != 0;
        const UINT flags = item.flags & ~MF_END;
        if (flags & MF_POPUP) {
            HMENU submenu = CreatePopupMenu();
            if (!buildLevel(submenu, items, count, at)) {
                DestroyMenu(submenu);
                return false;
            }
            // The submenu is filled before it is attached. Its handle travels in the id argument,
            // which InsertMenu checks against the table.
            AppendMenu(menu, flags, reinterpret_cast<UINT_PTR>(submenu), item.text);
        } else {
            AppendMenu(menu, flags, item.id, item.text);
        }
        if (last)
            return true;
    }
    return true; // a template without MF_END ends with its items
}

} // namespace

HMENU LoadMenu(HINSTANCE hInstance, LPCTSTR lpMenuName) {
    std::size_t count = 0;
    const auto* items =
        platform::ui::FindMenuTemplate(hInstance, platform::ui::ResourceId(lpMenuName), &count);
    if (!items)
        return nullptr;
    // Each load builds a new menu, so changing one does not affect the template or menus loaded
    // earlier. The caller owns the result.
    HMENU menu = CreateMenu();
    std::size_t at = 0;
    if (!buildLevel(menu, items, count, at)) {
        DestroyMenu(menu);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return menu;
}

BOOL AppendMenu(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCTSTR lpNewItem) {
    // The largest position is cut down to the item count by InsertMenu, which puts the item at the
    // end.
    return InsertMenu(hMenu, 0xFFFFFFFFu, uFlags | MF_BYPOSITION, uIDNewItem, lpNewItem);
}

BOOL InsertMenu(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCTSTR lpNewItem) {
    auto& all = menus();
    std::scoped_lock guard(all.lock);
    MenuData* data = findLocked(all, hMenu);
    // A pop-up item is accepted only with a submenu that exists now, so the table takes in no item
    // pointing at an unknown menu.
    if (!data || ((uFlags & MF_POPUP) && !findLocked(all, reinterpret_cast<HMENU>(uIDNewItem)))) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    if (uFlags & MF_BYPOSITION) {
        // A position past the end appends: 9 in a menu of three items becomes 3.
        const std::size_t at = std::min<std::size_t>(uPosition, data->items.size());
        data->items.insert(data->items.begin() + static_cast<std::ptrdiff_t>(at),
                           makeItem(uFlags, uIDNewItem, lpNewItem));
        return TRUE;
    }
    MenuData* owner = nullptr;
    std::size_t index = 0;
    if (!itemLocked(all, hMenu, uPosition, uFlags, &owner, &index)) {
        // An unknown command appends, as the handheld does.
        data->items.push_back(makeItem(uFlags, uIDNewItem, lpNewItem));
        return TRUE;
    }
    // The command may have been found in a submenu, so the new item goes in front of it in that
    // submenu's list, not in hMenu's own.
    owner->items.insert(owner->items.begin() + static_cast<std::ptrdiff_t>(index),
                        makeItem(uFlags, uIDNewItem, lpNewItem));
    return TRUE;
}

BOOL ModifyMenu(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCTSTR lpNewItem) {
    auto& all = menus();
    std::scoped_lock guard(all.lock);
    // The item found is replaced as a whole, its old flags included: a check mark or greying stays
    // only when uFlags repeats it. By command, the item may lie in a submenu.
    MenuItem* item = itemLocked(all, hMenu, uPosition, uFlags);
    if (!item) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    *item = makeItem(uFlags, uIDNewItem, lpNewItem);
    return TRUE;
}

namespace {

BOOL removeItem(HMENU hMenu, UINT uPosition, UINT uFlags, bool destroySubmenu) {
    auto& all = menus();
    std::scoped_lock guard(all.lock);
    MenuData* owner = nullptr;
    std::size_t index = 0;
    // By command, a submenu's handle names the item too.
    if (!itemLocked(all, hMenu, uPosition, uFlags, &owner, &index)) {
        if (!(uFlags & MF_BYPOSITION)) {
            // itemLocked does not match items that open submenus by command, so they are looked
            // for here by handle. Only hMenu's own items are compared, not those of its submenus.
            MenuData* data = findLocked(all, hMenu);
            for (std::size_t i = 0; data && i < data->items.size(); ++i) {
                if (reinterpret_cast<UINT_PTR>(data->items[i].submenu) == uPosition) {
                    owner = data;
                    index = i;
                }
            }
        }
        if (!owner) {
            SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
            return FALSE;
        }
    }
    // Copied before the erase, which destroys the item. Whether the submenu lives on is the
    // difference between the two callers: RemoveMenu leaves it in the table for further use,
    // DeleteMenu destroys it with everything under it.
    HMENU submenu = owner->items[index].submenu;
    owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
    if (submenu && destroySubmenu)
        destroyLocked(all, submenu);
    return TRUE;
}

} // namespace

BOOL RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags) {
    return removeItem(hMenu, uPosition, uFlags, false);
}

BOOL DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags) {
    return removeItem(hMenu, uPosition, uFlags, true);
}

DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck) {
    auto& all = menus();
    std::scoped_lock guard(all.lock);
    // uCheck serves twice: its MF_BYPOSITION bit says how to find the item and its MF_CHECKED bit
    // is the new state, so leaving that bit out unchecks. An unknown item gives 0xFFFFFFFF, which
    // differs from both possible earlier states.
    MenuItem* item = itemLocked(all, hMenu, uIDCheckItem, uCheck);
    if (!item)
        return static_cast<DWORD>(-1);
    const DWORD previous = item->flags & MF_CHECKED;
    item->flags = (item->flags & ~MF_CHECKED) | (uCheck & MF_CHECKED);
    return previous;
}

BOOL CheckMenuRadioItem(HMENU hMenu, UINT idFirst, UINT idLast, UINT idCheck, UINT uFlags) {
    auto& all = menus();
    std::scoped_lock guard(all.lock);
    MenuData* data = findLocked(all, hMenu);
    if (!data)
        return FALSE;
    bool found = false;
    // Walks this menu only, not its submenus. With idFirst 10, idLast 12 and idCheck 11, items 10
    // and 12 lose their mark and 11 gets it. If idCheck matches nothing, the range is left without
    // a mark and the result is FALSE.
    for (std::size_t i = 0; i < data->items.size(); ++i) {
        auto& item = data->items[i];
        const UINT key =
            (uFlags & MF_BYPOSITION) ? static_cast<UINT>(i) : static_cast<UINT>(item.id);
        if (key < idFirst || key > idLast || item.submenu || (item.flags & MF_SEPARATOR))
            continue;
        if (key == idCheck) {
            item.flags |= MF_CHECKED | MFT_RADIOCHECK;
            found = true;
        } else {
            item.flags &= ~MF_CHECKED;
        }
    }
    return found ? TRUE : FALSE;
}

BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
    auto& all = menus();
    std::scoped_lock guard(all.lock);
    MenuItem* item = itemLocked(all, hMenu, uIDEnableItem, uEnable);
    if (!item)
        return -1;
    const UINT previous = item->flags & (MF_GRAYED | MF_DISABLED);
    // Both bits are replaced together, so passing neither enables the item, whichever of the two
    // had disabled it. The earlier pair is returned, or -1 when there is no such item.
    item->flags =
        (item->flags & ~(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
    return static_cast<BOOL>(previous);
}

int GetMenuItemCount(HMENU hMenu) {
    auto& all = menus();
    std::scoped_lock guard(all.lock);
    MenuData* data = findLocked(all, hMenu);
    if (!data) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return -1;
    }
    return static_cast<int>(data->items.size());
}

UINT GetMenuItemID(HMENU hMenu, int nPos) {
    auto& all = menus();
    std::scoped_lock guard(all.lock);
    // A negative position is refused before the cast, which would turn it into a large unsigned
    // one.
    MenuItem* item =
        nPos < 0 ? nullptr : itemLocked(all, hMenu, static_cast<UINT>(nPos), MF_BYPOSITION);
    // A missing item and one that opens a submenu give the same answer, 0xFFFFFFFF; a separator
    // gives 0. menuBarButtons relies on the first case.
    if (!item || item->submenu)
        return static_cast<UINT>(-1);
    return (item->flags & MF_SEPARATOR) ? 0 : static_cast<UINT>(item->id);
}

UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags) {
    auto& all = menus();
    std::scoped_lock guard(all.lock);
    MenuItem* item = itemLocked(all, hMenu, uId, uFlags);
    if (!item)
        return static_cast<UINT>(-1);
    UINT state = item->flags & (stateBits | MF_SEPARATOR | MF_POPUP);
    if (item->submenu) {
        MenuData* sub = findLocked(all, item->submenu);
        // The submenu's item count sits above the low byte: three items add 0x300 to the state.
        state |= static_cast<UINT>(sub ? sub->items.size() : 0) << 8;
    }
    return state;
}

int GetMenuString(HMENU hMenu, UINT uIDItem, LPTSTR lpString, int nMaxCount, UINT uFlag) {
    auto& all = menus();
    std::scoped_lock guard(all.lock);
    MenuItem* item = itemLocked(all, hMenu, uIDItem, uFlag);
    if (!item) {
        if (lpString && nMaxCount > 0)
            lpString[0] = L'\0';
        return 0;
    }
    // Without a buffer the full length is returned, not counting the terminator, so callers can
    // size a buffer of length + 1 and ask again.
    if (!lpString || nMaxCount <= 0)
        return static_cast<int>(item->text.size());
    // One place is kept for the terminator: ten characters into a buffer of five copies four, ends
    // the string and returns 4.
    const int count = std::min(static_cast<int>(item->text.size()), nMaxCount - 1);
    std::copy_n(item->text.data(), count, lpString);
    lpString[count] = L'\0';
    return count;
}

HMENU GetSubMenu(HMENU hMenu, int nPos) {
    auto& all = menus();
    std::scoped_lock guard(all.lock);
    MenuItem* item =
        nPos < 0 ? nullptr : itemLocked(all, hMenu, static_cast<UINT>(nPos), MF_BYPOSITION);
    return item ? item->submenu : nullptr;
}

// Tracking.

namespace {

// TrackedMenuWindow in Input.cpp compares the capture window's class with this same text to send
// keys to the menu. Change both together, or keys go to the focus window instead.
constexpr wchar_t popupClassName[] = L"KvPopupMenu";
constexpr int itemHeight = 18;
constexpr int separatorHeight = 7;
// Column left of the text, where paintPopup draws the check mark.
constexpr int markWidth = 14;
// Kept free right of the text; paintPopup draws the submenu arrow in it.
constexpr int textPadding = 10;
constexpr int minimumWidth = 60;

// One menu on the screen: the tracked menu, or a submenu opened from an item of the level below.
struct Level {
    HWND window = nullptr;
    HMENU menu = nullptr;
    std::vector<MenuItem> items; // a copy, as shown
    // Runs parallel to items, index for index. layOut fills it by appending, so it must be called
    // once per level, with rects still empty.
    std::vector<RECT> rects;     // client pixels
    int hot = -1;
    int opened = -1; // the item whose submenu is the next level
};

// State of one tracking run, living on the stack of TrackPopupMenuEx. Levels are held by pointer
// so that a reference to one stays good when another is added: openSubmenu keeps its parent across
// showLevel.
struct Tracking {
    HWND owner = nullptr;
    UINT flags = 0;
    std::vector<std::unique_ptr<Level>> levels; // the tracked menu first
    bool penDownInside = false;
    bool penOpenedSubmenu = false; // its pen-up chooses nothing, wherever the submenu lies
    bool done = false;
    UINT chosen = 0;
    Level& Top() { return *levels.back(); }
};
// Each thread can track one menu at a time. Null while none is up; popupProc, EndMenu and
// GetMenuItemRect reach the running state through it.
thread_local Tracking* tracking = nullptr;

struct ShownHook {
    std::mutex lock; // guards hook
    std::function<void(HWND, HMENU)> hook;
};
ShownHook& shownHook() {
    static auto* instance = new ShownHook;
    return *instance;
}

int itemAt(const Level& level, POINT client) {
    // Separators and disabled items are found as well; callers test the item. PtInRect leaves out
    // the right and bottom edges, so a point on the border of two rows belongs to the lower one.
    for (std::size_t i = 0; i < level.rects.size(); ++i)
        if (PtInRect(&level.rects[i], client))
            return static_cast<int>(i);
    return -1;
}

bool enabled(const MenuItem& item) {
    return !(item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED));
}

bool selectable(const MenuItem& item) {
    return enabled(item) && !item.submenu;
}

bool opensSubmenu(const MenuItem& item) {
    return enabled(item) && item.submenu;
}

void paintPopup(HWND hwnd, Level& level) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    if (!dc)
        return;
    RECT client{};
    GetClientRect(hwnd, &client);
    // Covers the whole client area, which is why popupProc can answer WM_ERASEBKGND without
    // drawing and setHot can ask for no erase.
    FillRect(dc, &client, GetSysColorBrush(COLOR_MENU));
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    for (std::size_t i = 0; i < level.items.size(); ++i) {
        const auto& item = level.items[i];
        RECT rect = level.rects[i];
        if (item.flags & MF_SEPARATOR) {
            // One pixel high, in the middle of the row: a separator from 18 to 25 gets its line at
            // 21.
            RECT line{rect.left + 2, (rect.top + rect.bottom) / 2, rect.right - 2,
                      (rect.top + rect.bottom) / 2 + 1};
            FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
            continue;
        }
        // The pen can make a disabled item hot, but it is not shown highlighted.
        const bool hot = static_cast<int>(i) == level.hot && enabled(item);
        if (hot)
            FillRect(dc, &rect, GetSysColorBrush(COLOR_HIGHLIGHT));
        const COLORREF colour = (item.flags & (MF_GRAYED | MF_DISABLED))
                                    ? GetSysColor(COLOR_GRAYTEXT)
                                    : GetSysColor(hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
        SetTextColor(dc, colour);
        if (item.flags & MF_CHECKED) {
            // Drawn in the text's colour so that the mark stays visible on the highlight. This
            // brush is created here and must be deleted; the system colour brushes are not.
            HBRUSH mark = CreateSolidBrush(colour);
            const int cy = (rect.top + rect.bottom) / 2;
            RECT box{rect.left + 4, cy - 3, rect.left + 10, cy + 3};
            FillRect(dc, &box, mark);
            DeleteObject(mark);
        }
        RECT text{rect.left + markWidth, rect.top, rect.right - textPadding, rect.bottom};
        DrawText(dc, item.text.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        if (item.submenu) {
            RECT arrow{rect.right - textPadding, rect.top, rect.right, rect.bottom};
            DrawText(dc, L">", 1, &arrow, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    }
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &paint);
}

Level* levelOf(HWND hwnd) {
    if (!tracking)
        return nullptr;
    for (auto& level : tracking->levels)
        if (level->window == hwnd)
            return level.get();
    return nullptr;
}

LRESULT CALLBACK popupProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The level's window is stored only after CreateWindowEx returns, so messages sent during
    // creation find no level and take the default handling. The same holds for messages that come
    // once tracking has been cleared.
    Level* level = levelOf(hwnd);
    if (!level)
        return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        paintPopup(hwnd, *level);
        return 0;
    case WM_ERASEBKGND:
        return TRUE;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

void registerPopupClass() {
    static std::once_flag once;
    // Several threads may track menus, while the class needs registering only once.
    std::call_once(once, [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = &popupProc;
        wc.lpszClassName = popupClassName;
        RegisterClass(&wc);
    });
}

SIZE layOut(Level& level) {
    int width = minimumWidth;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFont = dc ? SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT)) : nullptr;
    for (const auto& item : level.items) {
        SIZE extent{0, 0};
        if (dc && !item.text.empty())
            GetTextExtentPoint32(dc, item.text.c_str(), static_cast<int>(item.text.size()),
                                 &extent);
        // A widest text of 80 pixels gives 80 + 14 + 2 * 10 = 114; short texts get the minimum of
        // 60. Without a device context texts count as 0 wide and the minimum is used.
        width = std::max(width, static_cast<int>(extent.cx) + markWidth + 2 * textPadding);
    }
    if (dc) {
        SelectObject(dc, oldFont);
        DeleteDC(dc);
    }
    int y = 0;
    for (const auto& item : level.items) {
        const int height = (item.flags & MF_SEPARATOR) ? separatorHeight : itemHeight;
        // Rows are stacked without gaps: item, separator, item gives 0 to 18, 18 to 25 and 25 to
        // 43, and the height returned is 43.
        level.rects.push_back({0, y, width, y + height});
        y += height;
    }
    return {width, y};
}

std::vector<MenuItem> itemsOf(HMENU menu) {
    auto& all = menus();
    std::scoped_lock guard(all.lock);
    MenuData* data = findLocked(all, menu);
    // A copy, so that painting and hit tests need no lock, and changes made to the menu while it
    // is up do not upset the indexes of the level shown.
    return data ? data->items : std::vector<MenuItem>{};
}

// Shows `level` with its corner at (x, y) as `uFlags` aligns it; `beside`, for a submenu, is the
// screen rectangle of the item that opened it, which the submenu does not cover when it fits.
bool showLevel(Tracking& t, std::unique_ptr<Level> level, int x, int y, const RECT* beside) {
    const SIZE client = layOut(*level);
    const DWORD style = WS_POPUP | WS_BORDER;
    const RECT insets = platform::detail::FrameInsets(style, WS_EX_TOPMOST);
    const int width = client.cx + insets.left + insets.right;
    const int height = client.cy + insets.top + insets.bottom;
    const SIZE screen = platform::ui::ScreenSize();
    int left = x;
    int top = y;
    if (beside) {
        left = beside->right;
        // Moved up by the frame's top edge so that the submenu's first row lines up with the item
        // that opened it.
        top = beside->top - insets.top;
        // On a screen 240 wide, an item from 100 to 200 and a submenu 90 wide would reach 290, so
        // the submenu starts at 100 - 90 = 10.
        if (left + width > screen.cx)
            left = beside->left - width; // to the left of the item when the right is too narrow
    } else {
        // The flags say which edge or centre of the menu the point (x, y) stands for; without them
        // it is the top left corner.
        if (t.flags & TPM_RIGHTALIGN)
            left = x - width;
        else if (t.flags & TPM_CENTERALIGN)
            left = x - width / 2;
        if (t.flags & TPM_BOTTOMALIGN)
            top = y - height;
        else if (t.flags & TPM_VCENTERALIGN)
            top = y - height / 2;
    }
    // Kept on the screen, above the input panel.
    const RECT free = platform::ui::FreeArea();
    // The inner max keeps the upper bound from falling below 0, since std::clamp requires its
    // bounds in order. A menu larger than the space starts at 0 and runs over the far edge.
    left = std::clamp(left, 0, std::max(0, static_cast<int>(screen.cx) - width));
    top = std::clamp(top, 0, std::max(0, static_cast<int>(free.bottom) - height));
    registerPopupClass();
    Level* shown = level.get();
    // The level must be in the list before the window is painted, because UpdateWindow below
    // reaches paintPopup through levelOf, which searches that list.
    t.levels.push_back(std::move(level));
    // Never activated by a tap: the window the menu came from keeps the focus (and the input
    // panel it raised).
    shown->window = CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, popupClassName, L"", style,
                                   left, top, width, height, t.owner, nullptr, nullptr, nullptr);
    if (!shown->window) {
        t.levels.pop_back();
        return false;
    }
    ShowWindow(shown->window, SW_SHOWNOACTIVATE);
    // On the one screen every tap and key goes to the menu from before its first text shows.
    if (platform::ui::detail::SharedScreenOn())
        platform::ui::detail::SharedScreenPublishNow();
    // Paints now instead of waiting for the loop, so the menu is drawn before the shown hook runs.
    UpdateWindow(shown->window);
    return true;
}

void runShownHook(HWND window, HMENU menu) {
    std::function<void(HWND, HMENU)> hook;
    {
        auto& shown = shownHook();
        std::scoped_lock guard(shown.lock);
        // Copied under the lock and called after it is released, so a hook may set another hook
        // without waiting on itself.
        hook = shown.hook;
    }
    if (hook)
        hook(window, menu);
}

// Closes the levels above `keep` (0: only the tracked menu stays).
void closeAbove(Tracking& t, std::size_t keep) {
    while (t.levels.size() > keep + 1) {
        // The window may have gone already, for instance with its owner, so it is tested first.
        // The deepest level goes first.
        if (IsWindow(t.Top().window))
            DestroyWindow(t.Top().window);
        t.levels.pop_back();
    }
    // Forgotten so that openSubmenu does not take the item's submenu for still open.
    t.levels[keep]->opened = -1;
}

// Opens the submenu of item `at` of level `index` beside it, closing deeper levels first.
void openSubmenu(Tracking& t, std::size_t index, int at) {
    Level& parent = *t.levels[index];
    // A second tap on the item whose submenu is up leaves everything as it is.
    if (parent.opened == at && t.levels.size() > index + 1)
        return;
    closeAbove(t, index);
    const MenuItem item = parent.items[static_cast<std::size_t>(at)];
    // Sent before the items are copied, so changes the owner makes in answer, such as greying or
    // adding items, are in what is shown.
    if (!(t.flags & TPM_NONOTIFY) && IsWindow(t.owner))
        SendMessage(t.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(item.submenu),
                    MAKELONG(at, FALSE));
    auto level = std::make_unique<Level>();
    level->menu = item.submenu;
    level->items = itemsOf(item.submenu);
    // An empty submenu opens no window; parent.opened stays -1, so the next attempt asks the owner
    // again.
    if (level->items.empty())
        return;
    RECT beside = parent.rects[static_cast<std::size_t>(at)];
    // The rectangle's two corners are converted as two points: left and top, then right and
    // bottom.
    ClientToScreen(parent.window, reinterpret_cast<POINT*>(&beside.left));
    ClientToScreen(parent.window, reinterpret_cast<POINT*>(&beside.right));
    if (!showLevel(t, std::move(level), 0, 0, &beside))
        return;
    parent.opened = at;
    runShownHook(t.Top().window, item.submenu);
}

void setHot(Level& level, int at) {
    if (level.hot == at)
        return;
    level.hot = at;
    InvalidateRect(level.window, nullptr, FALSE);
}

void moveHot(Level& level, int step) {
    const int count = static_cast<int>(level.items.size());
    for (int tries = 0, at = level.hot; tries < count; ++tries) {
        // Wraps at both ends. With four items and nothing hot, step -1 gives (4 - 1 + 4) % 4 = 3,
        // the last, and step 1 gives (-1 + 1 + 4) % 4 = 0, the first. The count of tries ends the
        // search when no item is enabled.
        at = ((at < 0 && step < 0 ? count : at) + step + count) % count;
        if (enabled(level.items[static_cast<std::size_t>(at)])) {
            setHot(level, at);
            return;
        }
    }
}

void choose(Tracking& t, const MenuItem& item) {
    t.chosen = static_cast<UINT>(item.id);
    // Only marks the end; the loop in TrackPopupMenuEx sees it after the current message and does
    // the closing.
    t.done = true;
}

bool handleKey(Tracking& t, WPARAM key) {
    Level& level = t.Top();
    const std::size_t index = t.levels.size() - 1;
    const MenuItem* hot =
        level.hot >= 0 ? &level.items[static_cast<std::size_t>(level.hot)] : nullptr;
    switch (key) {
    case VK_ESCAPE:
    case VK_LEFT:
        // Back to the menu below; from the tracked menu, Escape ends tracking.
        if (index > 0)
            closeAbove(t, index - 1);
        else if (key == VK_ESCAPE) {
            // The key is usually still down here. UseUpKeyRelease makes DeliverKey drop its
            // release, which would otherwise go to the window behind the closed menu.
            t.done = true;
            platform::ui::detail::UseUpKeyRelease(VK_ESCAPE);
        }
        break;
    case VK_UP:
        moveHot(level, -1);
        break;
    case VK_DOWN:
        moveHot(level, 1);
        break;
    case VK_RIGHT:
    case VK_RETURN:
        // Right and Return both open a submenu, but only Return chooses a command.
        if (hot && opensSubmenu(*hot)) {
            openSubmenu(t, index, level.hot);
            // openSubmenu may have opened nothing, as for an empty submenu; then Top() is still
            // this level and its highlight must not move.
            if (t.levels.size() > index + 1)
                moveHot(t.Top(), 1);
        } else if (hot && key == VK_RETURN && selectable(*hot)) {
            choose(t, *hot);
            // The release belongs to the choice, not to the window behind the menu.
            platform::ui::detail::UseUpKeyRelease(VK_RETURN);
        }
        break;
    default:
        break;
    }
    return true;
}

// Handles one input message during tracking; true when it was for the menu.
bool handleInput(Tracking& t, const MSG& msg) {
    const bool mouse = msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST;
    const bool key = msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST;
    if (!mouse && !key)
        return false;
    // Key messages other than WM_KEYDOWN are swallowed, so no release or character is dispatched
    // to a window during tracking.
    if (key)
        return msg.message != WM_KEYDOWN || handleKey(t, msg.wParam);
    // The cast to short keeps the sign: a pen left of the window arrives as 0xFFFB and must become
    // -5, not 65531. Screen coordinates are needed because the message is relative to one window,
    // while the pen may be over another level.
    POINT screen{static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam))};
    if (msg.hwnd)
        ClientToScreen(msg.hwnd, &screen);
    // The deepest level under the pen: submenus lie over the menus they came from.
    int levelIndex = -1;
    int at = -1;
    for (int i = static_cast<int>(t.levels.size()) - 1; i >= 0 && levelIndex < 0; --i) {
        Level& level = *t.levels[static_cast<std::size_t>(i)];
        POINT client = screen;
        ScreenToClient(level.window, &client);
        const int found = itemAt(level, client);
        if (found >= 0) {
            levelIndex = i;
            at = found;
        }
    }
    Level* level = levelIndex >= 0 ? t.levels[static_cast<std::size_t>(levelIndex)].get() : nullptr;
    const MenuItem* item = level ? &level->items[static_cast<std::size_t>(at)] : nullptr;
    switch (msg.message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (!level) {
            t.done = true; // a tap outside every level
            return true;
        }
        t.penDownInside = true;
        t.penOpenedSubmenu = false;
        // Tapping a disabled item or a separator also lands here: it closes deeper levels, but the
        // menu stays up.
        setHot(*level, at);
        if (opensSubmenu(*item)) {
            const std::size_t before = t.levels.size();
            openSubmenu(t, static_cast<std::size_t>(levelIndex), at);
            t.penOpenedSubmenu = t.levels.size() != before;
        } else
            closeAbove(t, static_cast<std::size_t>(levelIndex));
        break;
    case WM_MOUSEMOVE:
        // Dragging moves the highlight between items and levels but opens no submenu; that takes a
        // new tap or a key.
        if (t.penDownInside && level && at != level->hot)
            setHot(*level, at);
        break;
    case WM_LBUTTONUP:
        // The stroke must have begun inside the menu. If the menu came up while the pen was
        // already down, as with tap and hold, lifting the pen chooses nothing and leaves the menu
        // open.
        if (t.penDownInside && !t.penOpenedSubmenu && item && selectable(*item))
            choose(t, *item);
        t.penDownInside = false;
        t.penOpenedSubmenu = false;
        break;
    default:
        break;
    }
    return true;
}

} // namespace

BOOL TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hWnd, LPTPMPARAMS) {
    if (!IsMenu(hMenu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (tracking) {
        SetLastError(ERROR_POPUP_ALREADY_ACTIVE);
        return FALSE;
    }
    if (!(uFlags & TPM_NONOTIFY)) {
        SendMessage(hWnd, WM_ENTERMENULOOP, TRUE, 0);
        // Comes before itemsOf below, so the owner can still fill or change the menu. High word
        // FALSE: this is not a window's system menu.
        SendMessage(hWnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(hMenu), MAKELONG(0, FALSE));
    }
    Tracking t;
    t.owner = hWnd;
    t.flags = uFlags;
    auto root = std::make_unique<Level>();
    root->menu = hMenu;
    root->items = itemsOf(hMenu);
    if (root->items.empty()) {
        if (!(uFlags & TPM_NONOTIFY))
            SendMessage(hWnd, WM_EXITMENULOOP, TRUE, 0);
        return FALSE;
    }
    // Set before showLevel, which paints the window at once; without it popupProc would find no
    // level and the items would not be drawn.
    tracking = &t;
    if (!showLevel(t, std::move(root), x, y, nullptr)) {
        tracking = nullptr;
        return FALSE;
    }
    HWND rootWindow = t.levels.front()->window;
    // Every tap comes to the menu while it is up, so that one outside it ends it. The window
    // that held the capture (a list tapped and held for its context menu) loses it for good:
    // given back, it would take the first tap after the menu.
    SetCapture(rootWindow);
    runShownHook(rootWindow, hMenu);

    MSG msg{};
    while (!t.done) {
        const BOOL got = GetMessage(&msg, nullptr, 0, 0);
        if (got == 0) {
            // The quit message was meant for the program's own loop, so it is posted again with
            // the same exit code and the choice is dropped.
            PostQuitMessage(static_cast<int>(msg.wParam));
            t.chosen = 0;
            break;
        }
        if (got < 0)
            continue;
        if (handleInput(t, msg))
            continue;
        // Other messages are handled as usual, so windows of this thread keep painting while the
        // menu is up.
        TranslateMessage(&msg);
        DispatchMessage(&msg);
        // A dispatched message may have destroyed the owner or the menu; tracking then ends with
        // nothing chosen.
        if (!IsWindow(rootWindow) || !IsWindow(hWnd))
            break;
    }
    // Cleared before the windows are destroyed and the owner is told, so the owner can already
    // track another menu when it handles WM_EXITMENULOOP.
    tracking = nullptr;
    // Something may have taken the capture in the meantime; it is released only while still the
    // menu's.
    if (GetCapture() == rootWindow)
        ReleaseCapture();
    for (auto it = t.levels.rbegin(); it != t.levels.rend(); ++it)
        if (IsWindow((*it)->window))
            DestroyWindow((*it)->window);
    if (platform::ui::detail::SharedScreenOn())
        platform::ui::detail::SharedScreenPublishNow();
    if (!(uFlags & TPM_NONOTIFY) && IsWindow(hWnd))
        SendMessage(hWnd, WM_EXITMENULOOP, TRUE, 0);
    // With TPM_RETURNCMD the caller gets the command id, or 0 when nothing was chosen, and no
    // WM_COMMAND is posted.
    if (uFlags & TPM_RETURNCMD)
        return static_cast<BOOL>(t.chosen);
    // Posted, not sent, so the command is handled after this call has returned. TRUE here does not
    // tell whether anything was chosen.
    if (t.chosen && IsWindow(hWnd))
        PostMessage(hWnd, WM_COMMAND, MAKELONG(t.chosen, 0), 0);
    return TRUE;
}

BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int, HWND hWnd, const RECT*) {
    return TrackPopupMenuEx(hMenu, uFlags, x, y, hWnd, nullptr);
}

BOOL GetMenuItemRect(HWND, HMENU hMenu, UINT uItem, LPRECT lprcItem) {
    if (!tracking || !lprcItem)
        return FALSE;
    // Answers only for menus this thread has on the screen, in screen coordinates.
    for (const auto& level : tracking->levels) {
        if (level->menu != hMenu || uItem >= level->rects.size())
            continue;
        *lprcItem = level->rects[uItem];
        ClientToScreen(level->window, reinterpret_cast<POINT*>(&lprcItem->left));
        ClientToScreen(level->window, reinterpret_cast<POINT*>(&lprcItem->right));
        return TRUE;
    }
    return FALSE;
}

BOOL EndMenu() {
    if (!tracking)
        return FALSE;
    tracking->done = true;
    tracking->chosen = 0;
    // The loop tests done only between messages, and GetMessage may be waiting; this empty message
    // wakes it.
    PostMessage(tracking->levels.front()->window, WM_NULL, 0, 0);
    return TRUE;
}

void platform::ui::SetPopupMenuShownHook(std::function<void(HWND popup, HMENU menu)> hook) {
    auto& shown = shownHook();
    std::scoped_lock guard(shown.lock);
    // One hook serves the menus of all threads. Setting an empty function turns it off.
    shown.hook = std::move(hook);
}

// CMenu.

IMPLEMENT_DYNCREATE(CMenu, CObject)

namespace {
// Wrappers handed out by FromHandle, owned here and kept apart for each thread.
thread_local std::map<HMENU, std::unique_ptr<CMenu>> tempMenus;
}

CMenu::~CMenu() {
    // A wrapper made by FromHandle does not own its menu and leaves it alone.
    if (!m_temporary && m_hMenu)
        ::DestroyMenu(m_hMenu);
}

HMENU CMenu::GetSafeHmenu() const {
    // Allows the call through a null pointer: the volatile copy keeps the compiler from assuming
    // `this` is not null and dropping the test.
    volatile std::uintptr_t self = reinterpret_cast<std::uintptr_t>(this);
    return self == 0 ? nullptr : m_hMenu;
}

CMenu* CMenu::FromHandle(HMENU hMenu) {
    if (!hMenu)
        return nullptr;
    for (auto it = tempMenus.begin(); it != tempMenus.end();) {
        // Drops wrappers whose menu has been destroyed, or that were detached or attached to
        // another. So a pointer from FromHandle should not be kept past the life of its menu; a
        // later call on this thread deletes it.
        if (!::IsMenu(it->first) || it->second->m_hMenu != it->first)
            it = tempMenus.erase(it);
        else
            ++it;
    }
    auto& slot = tempMenus[hMenu];
    if (!slot) {
        slot = std::make_unique<CMenu>();
        slot->m_hMenu = hMenu;
        slot->m_temporary = true;
    }
    return slot.get();
}

BOOL CMenu::Attach(HMENU hMenu) {
    // One object holds one menu: the old one must be detached or destroyed before another is
    // attached.
    if (m_hMenu || !::IsMenu(hMenu))
        return FALSE;
    m_hMenu = hMenu;
    return TRUE;
}

HMENU CMenu::Detach() {
    return std::exchange(m_hMenu, nullptr);
}

BOOL CMenu::CreateMenu() {
    return Attach(::CreateMenu());
}

BOOL CMenu::CreatePopupMenu() {
    return Attach(::CreatePopupMenu());
}

BOOL CMenu::LoadMenu(UINT nIDResource) {
    return LoadMenu(MAKEINTRESOURCE(nIDResource));
}

BOOL CMenu::LoadMenu(LPCTSTR lpszResourceName) {
    return Attach(::LoadMenu(nullptr, lpszResourceName));
}

BOOL CMenu::DestroyMenu() {
    if (!m_hMenu)
        return FALSE;
    // Detached first, so m_hMenu is already null and the destructor does not destroy the menu
    // again.
    return ::DestroyMenu(Detach());
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem) {
    return ::AppendMenu(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
}

BOOL CMenu::InsertMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem) {
    return ::InsertMenu(m_hMenu, nPosition, nFlags, nIDNewItem, lpszNewItem);
}

BOOL CMenu::ModifyMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem) {
    return ::ModifyMenu(m_hMenu, nPosition, nFlags, nIDNewItem, lpszNewItem);
}

BOOL CMenu::RemoveMenu(UINT nPosition, UINT nFlags) {
    return ::RemoveMenu(m_hMenu, nPosition, nFlags);
}

BOOL CMenu::DeleteMenu(UINT nPosition, UINT nFlags) {
    return ::DeleteMenu(m_hMenu, nPosition, nFlags);
}

UINT CMenu::CheckMenuItem(UINT nIDCheckItem, UINT nCheck) {
    return static_cast<UINT>(::CheckMenuItem(m_hMenu, nIDCheckItem, nCheck));
}

BOOL CMenu::CheckMenuRadioItem(UINT nIDFirst, UINT nIDLast, UINT nIDItem, UINT nFlags) {
    return ::CheckMenuRadioItem(m_hMenu, nIDFirst, nIDLast, nIDItem, nFlags);
}

UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable) {
    return static_cast<UINT>(::EnableMenuItem(m_hMenu, nIDEnableItem, nEnable));
}

UINT CMenu::GetMenuItemCount() const {
    return static_cast<UINT>(::GetMenuItemCount(m_hMenu));
}

UINT CMenu::GetMenuItemID(int nPos) const {
    return ::GetMenuItemID(m_hMenu, nPos);
}

UINT CMenu::GetMenuState(UINT nID, UINT nFlags) const {
    return ::GetMenuState(m_hMenu, nID, nFlags);
}

int CMenu::GetMenuString(UINT nIDItem, LPTSTR lpString, int nMaxCount, UINT nFlags) const {
    return ::GetMenuString(m_hMenu, nIDItem, lpString, nMaxCount, nFlags);
}

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const {
    const int length = ::GetMenuString(m_hMenu, nIDItem, nullptr, 0, nFlags);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = ::GetMenuString(m_hMenu, nIDItem, text.data(), length + 1, nFlags);
    // Cut to what was copied, which drops the terminator's place and also fits if the text became
    // shorter between the two calls.
    text.resize(static_cast<std::size_t>(copied));
    rString = CString(std::move(text));
    return copied;
}

CMenu* CMenu::GetSubMenu(int nPos) const {
    // The wrapper belongs to FromHandle's map, so callers must not delete it. An item without a
    // submenu gives null.
    return FromHandle(::GetSubMenu(m_hMenu, nPos));
}

BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect) {
    return ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, platform::ui::HwndOf(pWnd), lpRect);
}

BOOL CMenu::TrackPopupMenuEx(UINT nFlags, int x, int y, CWnd* pWnd, LPTPMPARAMS lptpm) {
    return ::TrackPopupMenuEx(m_hMenu, nFlags, x, y, platform::ui::HwndOf(pWnd), lptpm);
}

// The shell's menu bars take their buttons from the module's menu resources: a top-level item
// is a button, its submenu the button's pop-up, tracked above the button for the bar's owner.

namespace {

bool menuBarButtons(HINSTANCE instance, UINT id,
                    std::vector<platform::ui::MenuBarButton>* buttons) {
    HMENU menu = LoadMenu(instance, MAKEINTRESOURCE(id));
    // Falls back to a lookup without a module when the given one has no such menu.
    if (!menu && instance)
        menu = LoadMenu(nullptr, MAKEINTRESOURCE(id));
    if (!menu || !buttons)
        return false;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        platform::ui::MenuBarButton button;
        const UINT itemId = GetMenuItemID(menu, i);
        // GetMenuItemID answers -1 for an item with a submenu; the button then has id 0 and is
        // known by its popup.
        button.id = itemId == static_cast<UINT>(-1) ? 0 : itemId;
        const int length = GetMenuString(menu, static_cast<UINT>(i), nullptr, 0, MF_BYPOSITION);
        button.text.assign(static_cast<std::size_t>(length) + 1, L'\0');
        GetMenuString(menu, static_cast<UINT>(i), button.text.data(), length + 1, MF_BYPOSITION);
        button.text.resize(static_cast<std::size_t>(length));
        button.popup = GetSubMenu(menu, i);
        buttons->push_back(std::move(button));
    }
    // The bar keeps the pop-ups; only the top level goes.
    while (GetMenuItemCount(menu) > 0)
        RemoveMenu(menu, 0, MF_BYPOSITION);
    // By now the menu is empty, so destroyLocked finds no submenus to take along and the handles
    // in the buttons stay valid.
    DestroyMenu(menu);
    return true;
}

void trackMenuBarPopup(HWND owner, HMENU popup, int x, int y) {
    // With bottom alignment y is the menu's lower edge, so it opens upwards from the bar. As
    // TPM_RETURNCMD is not given, the choice reaches the owner as WM_COMMAND.
    TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_BOTTOMALIGN, x, y, 0, owner, nullptr);
}

// Registers both functions while static objects are being constructed, so no explicit set-up call
// is needed.
const struct MenuBarInstaller {
    MenuBarInstaller() {
        platform::ui::SetMenuBarLookup(&menuBarButtons);
        platform::ui::SetMenuBarPopupHandler(&trackMenuBarPopup);
    }
} menuBarInstaller;

} // namespace
