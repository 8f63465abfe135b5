#pragma once

// The list inside every contact list: one row per contact record of its data source, the name
// on the left and the short type name of the contact's chosen number on the right in blue,
// optional check boxes, and a number box listing all of a contact's numbers that pass the
// filter. Reports the chosen contact, number and object id to its command parent.

#include "plugins/addressbook/ContactRecord.h"

#include "framework/PIMContacts.h"
#include "outside/facadel/FlatPhoneBox.h"
#include "outside/wkf/SkinListCtrl.h"

#include "platform/base/Array.h"
#include "platform/base/Map.h"
#include "platform/gdi/GdiObject.h"

#include <memory>
#include <set>
#include <vector>

class CFilteredList;
using CFilteredListArray = std::vector<CFilteredList*>;

class CSkinableFlatContactList : public CSkinListCtrl {
    DECLARE_DYNCREATE(CSkinableFlatContactList)

public:
    static constexpr UINT kPhoneBoxId = 25002;
    static constexpr UINT kRefreshCommand = 1404;
    // The list's own notification to its command parent after a change of the selection.
    static constexpr UINT kSelectionChanged = 0;

    CSkinableFlatContactList();
    ~CSkinableFlatContactList() override;

    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID, bool phoneBox);
    void SetFilter(int filter);
    int GetFilter() const { return filter; }
    void SetDataSource(const CFilteredListArray& lists);
    void SetCmdParent(CWnd* parent);
    void UpdateFromSource();

    void GetSelected(CString& name, CString& number) const;
    unsigned long GetSelectedOID() const { return selectedOid; }
    tagCONTACT* GetItemAt(int index) const;

    void ClearChecks();
    void GetChecked(CString& text, bool names);
    bool IsChecked(int row) const;

    void AddMenuOption(UINT id, const CString& text, int image);
    void RemoveMenuOptions();
    bool MenuCommand(UINT id) const;

    void OpenPhoneBox(int row);
    void ClosePhoneBox();

    void ScrollToLetter(int tab, int press);
    void ScrollToChars(const CString& text);

    virtual void ChangeFont(CFont* font);
    void ClipDraw(CDC* dc, const CString& text, const RECT& rect);

    // The x where the type tags begin.
    int NumberColumnLeft();
    // The entry a row shows (after the filter fix-up), -1 for none.
    int ShownEntry(int row);

    void OnUpdate() override;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    BOOL OnClick(NMHDR* pNMHDR, LRESULT* pResult);
    void OnContextMenu(NMHDR* pNMHDR, LRESULT* pResult);
    void OnGetDispInfo(NMHDR* pNMHDR, LRESULT* pResult);
    void OnPhoneBoxClick(NMHDR* pNMHDR, LRESULT* pResult);
    void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnLButtonDown(UINT nFlags, CPoint point);
    BOOL OnEraseBkgnd(CDC* pDC);

    DECLARE_MESSAGE_MAP()

private:
    struct MenuOption {
        CString text;
        UINT id = 0;
        int image = -1;
    };

    int SelectedRow() const;
    // The row showing that contact, -1 when none does.
    int RowOfOid(DWORD oid) const;
    // The row's chosen entry, moved to the first one that passes the filter when it does not.
    int FixChosenEntry(tagCONTACT* record);
    int EntryOfShortName(const CString& shortName) const;
    void Report(int row, int entry);
    void DrawRow(CDC* dc, int row, const RECT& rect, UINT state);
    void ScrollToKey(const CString& key, bool takeFocus);

    CStringArray shortNames;
    CMapStringToString longNames;
    std::unique_ptr<TeleContacts> contacts;
    int filter = namestow::kAllEntries;
    CFilteredList* source = nullptr;
    CFlatPhoneBox phoneBox;
    std::vector<MenuOption> menuOptions;
    CFont normalFont;
    CFont boldFont;
    CWnd* cmdParent = nullptr;
    CString selectedName;
    CString selectedNumber;
    unsigned long selectedOid = 0;
    // The ticked contacts by object id.
    std::set<DWORD> checkedOids;
    CPoint lastPenDown;
};
