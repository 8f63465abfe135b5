/*
 * Supplies the defaults for folders in the box view: a folder that overrides nothing ignores taps,
 * adds nothing to menus, handles no command, has no icon and allows several rows to be selected.
 * The one piece of real work is ClipDraw, which derived folders can use to paint the text fields
 * of a row.
 */
#include "plugins/boxes/BaseItem.h"

#include "platform/gdi/DC.h"

IMPLEMENT_SERIAL(CBaseItem, CObject, VERSIONABLE_SCHEMA | 2)

CBaseItem::CBaseItem() = default;

CBaseItem::~CBaseItem() = default;

CBaseItemFolder::CBaseItemFolder() = default;

CBaseItemFolder::~CBaseItemFolder() {
    // Drops the pointers only; the sub-folders themselves live on.
    m_subFolders.RemoveAll();
}

void CBaseItemFolder::OnTapAndHold(CWnd*, const POINT&) {}

void CBaseItemFolder::OnClick(CWnd*, const POINT&) {}

void CBaseItemFolder::OnDoubleClick(CWnd*, const POINT&) {}

bool CBaseItemFolder::OnCommand(CWnd*, UINT, LPARAM) {
    return false;
}

bool CBaseItemFolder::IsMultiSelectable() {
    return true;
}

bool CBaseItemFolder::GetBoxImage(CBitmap&, CBitmap&) {
    return false;
}

void CBaseItemFolder::AddSubItemFolder(CBaseItemFolder* folder) {
    m_subFolders.Add(folder);
}

void CBaseItemFolder::AppendMenuW(CMenu*) {}

void CBaseItemFolder::OnOK() {}

void CBaseItemFolder::Refresh() {}

// `text` and `rect` are copies, so changing them here does not touch the caller's.
void CBaseItemFolder::ClipDraw(CDC* dc, CString text, CRect rect) {
    for (wchar_t breaking : {L'\f', L'\n', L'\r', L'\t'})
        text.Replace(breaking, L' ');
    const int width = rect.Width();
    if (dc->GetTextExtent(text).cx <= width) {
        dc->DrawText(text, &rect, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
        return;
    }
    // The longest prefix that fits, then shorter until "..." fits behind it too.
    int length = text.GetLength();
    while (length > 0 && dc->GetTextExtent(text.Left(length)).cx > width)
        --length;
    CString clipped = text.Left(length);
    // With 10 pixels a letter, 12 for the dots and a width of 45, "Subject" is first cut to "Subj"
    // (40), but 52 is too wide, so "Sub..." (42) is drawn. If the dots alone are too wide, they
    // are drawn all the same.
    while (!clipped.IsEmpty() && dc->GetTextExtent(clipped + L"...").cx > width)
        clipped = clipped.Left(clipped.GetLength() - 1);
    clipped += L"...";
    dc->DrawText(clipped, &rect, DT_NOPREFIX | DT_NOCLIP);
}
