#pragma once

// The skinned contact list: the handheld's contacts as one alphabetical list with letter tabs
// or a search bar above it. Every list of the process shares one set of records (loaded at once
// from the cache file by the first list, re-read in the background, written back by the last),
// the lists filtered by number type, and the number-to-name table of the whole suite.

#include "plugins/addressbook/ContactRecord.h"
#include "plugins/addressbook/SkinableFlatContactList.h"

#include "outside/wkf/SkinButton.h"
#include "outside/wkf/SkinRepository.h"
#include "outside/wkf/SkinScrollList.h"

#include "platform/base/List.h"
#include "platform/base/Map.h"
#include "platform/controls/Edit.h"
#include "platform/controls/Static.h"
#include "platform/store/CeDBDatabase.h"
#include "platform/ui/Wnd.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// Records in name order; only the all-contacts list (filter 4095) owns its records.
class CFilteredList {
public:
    explicit CFilteredList(int filter = namestow::kAllEntries) : filter(filter) {}
    int GetSize() const { return static_cast<int>(records.size()); }
    tagCONTACT* GetAt(int index) const {
        return index >= 0 && index < GetSize() ? records[static_cast<std::size_t>(index)] : nullptr;
    }

    int filter;
    std::vector<tagCONTACT*> records;
};

class CSkinableContactList;

// What the background reader works on: the list that hears the result and the list it fills.
struct CSCLThreadObject {
    HWND owner = nullptr;
    CFilteredList* target = nullptr;
    std::atomic<bool> abort{false};
    std::thread thread;
};

class CContactSearchBar : public CWnd {
public:
    static constexpr UINT kEditId = 1;
    static constexpr UINT kIconId = 0xFFFF;
    static constexpr UINT kClearButtonId = 310;

    explicit CContactSearchBar(CSkinableContactList* owner) : owner(owner) {}
    BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    void FocusEdit();
    CString GetText() const;
    void SetText(const CString& text);

protected:
    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    BOOL OnEraseBkgnd(CDC* pDC);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

private:
    CSkinableContactList* owner;
    CEdit edit;
    CStatic icon;
    CSkinButton clearButton;
};

class CSkinableContactList : public CWnd, public CSkinInterface {
public:
    static constexpr UINT kReaderFinished = 25003;
    static constexpr UINT kRefreshRequest = 25002;
    static constexpr UINT kFlatListId = 25002;
    static constexpr UINT kSearchBarId = 309;
    static constexpr UINT kFirstTab = 300;
    static constexpr int kTabCount = 9;

    CSkinableContactList();
    ~CSkinableContactList() override;

    BOOL Create(CWnd* parent, const RECT& rect, UINT id, DWORD style, DWORD listStyle,
                DWORD extendedListStyle, const CString& cacheFile, int filter, bool readContacts,
                bool phoneBox);

    BOOL RefreshList(bool silent);
    BOOL OnRefreshList() { return RefreshList(false); }
    void ChangeFilter(int mask);

    void GetSelected(CString& name, CString& number);
    void GetSelected(CString& name, CMapStringToString& numbers);
    void ClearChecks();
    void GetChecked(CString& text, bool names);
    void AddMenuOption(UINT id, const CString& text, int image);
    void RemoveMenuOptions();
    unsigned long GetSelectedOID() const;
    void ScrollToChars(const CString& text);

    BOOL ShowWindow(int nCmdShow);
    void HidePhoneBox();
    void ShowSearch();
    void ShowTabs();
    bool IsSearchShown() const;

    bool GetNameFromNumber(const CString& number, CString& name);
    bool GetNameListFromNumber(const CString& number, CStringList& names);

    static bool CompactNumber(CString& number);

    CSkinableFlatContactList& GetFlatList() { return flatList; }
    static bool IsRefreshing() { return m_bRefreshing; }
    // The records every list shows, in name order (element 0 of the shared lists).
    static const CFilteredList* GetAllContacts();

    // CSkinInterface
    void Unload() override;
    void Update() override {}
    void OnUpdate() override;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnSetFocus(CWnd* pOldWnd);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnSize(UINT nType, int cx, int cy);

    DECLARE_MESSAGE_MAP()

private:
    static int GetCountryCodeLength(const CString& text);
    void StartReader();
    void ReaderFinished();
    // Waits for the running reader (or stops it when `abort`), then takes or drops its result.
    void FinishReader(bool abort);
    void OnButtonClick(UINT id);
    void LayOut();

    static void FillNumberTable();
    static void UpdateFilteredLists(CFilteredList* newList);
    static void SetFilteredList(CFilteredList* list);
    static CFilteredList* GetFilteredList(int mask);
    static void FillFilteredList(CFilteredList* list, int mask);
    static void FreeAllLists();

    CSkinableFlatContactList flatList;
    CSkinScrollList scrollList;
    CSkinButton tabs[kTabCount];
    CContactSearchBar searchBar;
    CFont font;
    CString selectedName;
    CString selectedNumber;
    int lastTab = -1;
    int pressCount = 0;
    bool readContacts = true;
    CString cacheFile;
    bool unloaded = false;
    bool created = false;
    bool searchShown = false;
    int filter = namestow::kAllEntries;

    static CFilteredListArray m_pAllFilteredLists;
    static std::vector<CSkinableFlatContactList*> m_Lists;
    static std::vector<CSkinableContactList*> m_Owners;
    static CMapStringToString m_NumberTable;
    static bool m_bRefreshing;
    // A store change came while a read ran: read again when it ends.
    static bool m_bRefreshPending;
    static std::unique_ptr<CSCLThreadObject> m_pReader;
    static CSkinableContactList* m_pReaderOwner;
    static std::unique_ptr<CCeDBDatabase> m_ContactDb;
    static CString m_strCacheFile;
};
