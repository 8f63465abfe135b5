#pragma once

// A list control with a tap-and-hold menu of added entries, each for every row or only for the
// rows of one image, and two columns kept at the full width.

#include "platform/controls/ListCtrl.h"

#include <vector>

class CMenuListCtrl : public CListCtrl {
    DECLARE_DYNAMIC(CMenuListCtrl)

public:
    // A row tap, to the parent.
    static constexpr UINT kRowTapped = 0;
    static constexpr int kFullWidth = 240;
    static constexpr int kWidthBesideScrollBar = 225;

    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) override;
    // `image` -1: every row; command id 0: a separator.
    void AddMenuOption(UINT id, const CString& text, int image);
    void RemoveMenuOptions();
    bool IsMenuOption(UINT id) const;
    void FitColumns();
    // Header drags reach the list's parent; it hands them here.
    void BeginColumnDrag();
    void EndColumnDrag(int column);

    struct MenuOption {
        CString text;
        UINT id = 0;
        int image = -1;
    };
    const std::vector<MenuOption>& GetMenuOptions() const { return options; }
    // The entries the menu of a row with this image offers, in order.
    std::vector<MenuOption> OptionsForImage(int image) const;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnContextMenu(NMHDR* pNMHDR, LRESULT* pResult);
    BOOL OnClick(NMHDR* pNMHDR, LRESULT* pResult);

    DECLARE_MESSAGE_MAP()

private:
    std::vector<MenuOption> options;
    CPoint lastTap{-1, -1};
    int width0 = 0;
    int width1 = 0;
};
