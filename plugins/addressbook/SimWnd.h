#pragma once

// The SIM cache as a two-column list of names and numbers (SIM only, or SIM and phone memory),
// with a bar of nine letter tabs above it, sorting by a tap on a column header, and headers
// blinking "Reading"/"Data" while the reader runs.

#include "plugins/addressbook/MenuListCtrl.h"

#include "platform/base/List.h"
#include "platform/gdi/GdiObject.h"
#include "platform/gdi/ImageList.h"
#include "platform/ui/Wnd.h"

class CExtractorContact;
class CSimData;

class CSimWnd : public CWnd {
public:
    static constexpr UINT kListId = 1212;
    static constexpr int kTabBarHeight = 17;
    static constexpr int kTabCount = 9;
    // Commands of the list's menu that its parent carries out.
    static constexpr UINT kRefreshCommand = 40002;
    static constexpr UINT kSwitchToSimCommand = 40004;
    static constexpr UINT kSwitchToContactsCommand = 40005;
    static constexpr UINT kSwitchToSimPhoneCommand = 40006;

    CSimWnd();
    ~CSimWnd() override;

    BOOL Create(CWnd* parent, const RECT& rect, UINT id, DWORD style, DWORD listStyle,
                DWORD extendedListStyle, bool tabs);
    void ReInit(bool showSim, bool showPhone);
    void ShowPhone(bool show);
    bool IsPhoneShown() const { return showPhone; }
    void Refresh();
    void GetSelected(CString& name, CString& number);
    // Numbers are compared compacted on both sides, so "+46 70..." finds "070...".
    bool GetNameFromNumber(const CString& number, CString& name);
    bool GetNameListFromNumber(const CString& number, CStringList& names);
    void ScrollToLetter(int tab, int press);

    // The tab a point of the letter bar lies in, by the drawn cells; -1 outside the bar.
    static int TabAt(CPoint point);
    // The cache entry a row shows, -1 for none.
    int TranslateVirtualIndex(int row) const;
    CMenuListCtrl& GetList() { return list; }
    bool IsSortedByName() const { return sortByName; }
    bool IsAscending() const { return ascending; }
    // The header texts now shown.
    CString GetHeaderText(int column);

protected:
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnPaint();
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

private:
    CExtractorContact* EntryOfRow(int row) const;
    void BuildMenu();
    void SetHeaders(const wchar_t* first, const wchar_t* second);
    void HeaderClick(int column);
    void NotifyParent();
    void DrawTabBar(CDC* dc);

    bool showPhone = true;
    bool showSim = true;
    bool sortByName = true;
    bool ascending = true;
    bool tabs = false;
    CMenuListCtrl list;
    CImageList images;
    CFont font;
    int blinkCount = 0;
    bool pressed = false;
    int lastTab = -1;
    int pressCount = 0;
    CSimData* registeredWith = nullptr;
};
