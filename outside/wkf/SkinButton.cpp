/*
 * Draws push buttons, check boxes and radio buttons and keeps their checked state. Draw asks the
 * virtual StateBitmap for an image and passes it to DrawImageOrFrame, which falls back to a plain
 * frame; a check box without an image draws its own small box instead. A tap changes the checked
 * state first and is reported afterwards, a grouped radio button leaving the change to its group.
 * Group and buttons hold plain pointers to each other, and a button's destructor calls its group,
 * so the group must outlive its buttons.
 */
#include "outside/wkf/SkinButton.h"

#include "platform/gdi/DC.h"

#include <algorithm>

using namespace wkf::detail;

namespace {

constexpr COLORREF defaultTextColour = RGB(0, 0, 0);
constexpr COLORREF pressedShade = RGB(128, 128, 128);
constexpr int checkBoxSize = 11;

COLORREF KeyColour(const CSkinObject& object) {
    // Preset because the result of GetProperty is not looked at: without the property the default
    // key stays.
    COLORREF key = transparentKey;
    object.GetProperty(L"TransparentColor", key);
    return key;
}

} // namespace

IMPLEMENT_DYNAMIC(CSkinButton, CSkinObject)

BEGIN_MESSAGE_MAP(CSkinButton, CSkinObject)
ON_WM_ENABLE()
END_MESSAGE_MAP()

void CSkinButton::SetText(LPCTSTR text) {
    SetWindowText(text ? text : L"");
    Invalidate(FALSE);
}

void CSkinButton::OnEnable(BOOL) {
    Invalidate(FALSE);
}

// Disabled wins over pressed. A state without an image of its own shows the resting one, so a skin
// may supply "Filename" alone.
HBITMAP CSkinButton::StateBitmap() {
    HBITMAP image = nullptr;
    if (!IsWindowEnabled())
        image = SkinBitmap(L"Disabled");
    else if (m_bPressed)
        image = SkinBitmap(L"Pressed");
    return image ? image : SkinBitmap(L"Filename");
}

void CSkinButton::DrawImageOrFrame(CDC* dc, const RECT& client, HBITMAP image, bool checked) {
    CString text;
    GetWindowText(text);
    // The window text comes before the skin's "Text", so setting an empty text brings the skin's
    // back.
    if (text.IsEmpty())
        GetProperty(L"Text", text);
    COLORREF textColour = defaultTextColour;
    GetProperty(L"TextColor", textColour);
    if (image) {
        const SIZE size = BitmapSize(image);
        // The drawn size is limited to the client area: an image 60 wide on a button 40 wide is
        // drawn 40 wide.
        DrawBitmap(dc, image, client.left, client.top, std::min<int>(size.cx, client.right),
                   std::min<int>(size.cy, client.bottom), 0, 0, KeyColour(*this));
    } else {
        CBrush frame(m_bPressed || checked ? pressedShade : textColour);
        dc->FrameRect(&client, &frame);
    }
    if (!text.IsEmpty()) {
        RECT box = client;
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(IsWindowEnabled() ? textColour : pressedShade);
        HGDIOBJ oldFont = m_hTextFont ? dc->SelectObject(m_hTextFont) : nullptr;
        dc->DrawText(text, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        if (oldFont)
            dc->SelectObject(oldFont);
    }
}

void CSkinButton::Draw(CDC* dc, const RECT& client) {
    DrawImageOrFrame(dc, client, StateBitmap(), false);
}

IMPLEMENT_DYNAMIC(CSkinCheckBox, CSkinButton)

void CSkinCheckBox::SetChecked(BOOL checked) {
    m_bChecked = checked ? TRUE : FALSE;
    // The state may be set before the window exists; there is nothing to repaint then.
    if (m_hWnd)
        Invalidate(FALSE);
}

HBITMAP CSkinCheckBox::StateBitmap() {
    // The "Checked" image takes precedence over the disabled and pressed ones, which show only
    // when it is missing or the box is unchecked.
    HBITMAP image = m_bChecked ? SkinBitmap(L"Checked") : nullptr;
    return image ? image : CSkinButton::StateBitmap();
}

void CSkinCheckBox::Draw(CDC* dc, const RECT& client) {
    HBITMAP image = StateBitmap();
    if (image) {
        DrawImageOrFrame(dc, client, image, m_bChecked);
        return;
    }
    // Drawn box at the left, the text beside it.
    COLORREF textColour = defaultTextColour;
    GetProperty(L"TextColor", textColour);
    // Centred vertically: a client height of 20 gives (20 - 11) / 2 = 4, so the box runs from 4 to
    // 15.
    const int top = (client.top + client.bottom - checkBoxSize) / 2;
    RECT box{client.left + 1, top, client.left + 1 + checkBoxSize, top + checkBoxSize};
    CBrush frame(textColour);
    dc->FillSolidRect(&box, RGB(255, 255, 255));
    dc->FrameRect(&box, &frame);
    // An inset of 3 on each side leaves a mark of 5 by 5 pixels.
    if (m_bChecked)
        dc->FillSolidRect(box.left + 3, box.top + 3, checkBoxSize - 6, checkBoxSize - 6,
                          textColour);
    CString text;
    GetWindowText(text);
    if (text.IsEmpty())
        GetProperty(L"Text", text);
    RECT label{box.right + 4, client.top, client.right, client.bottom};
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(textColour);
    dc->DrawText(text, &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void CSkinCheckBox::OnTap(CPoint point) {
    SetChecked(!m_bChecked);
    CSkinButton::OnTap(point);
}

void CSkinRadioGroup::Add(CSkinRadioButton* button) {
    if (!button || std::find(m_buttons.begin(), m_buttons.end(), button) != m_buttons.end())
        return;
    m_buttons.push_back(button);
    button->m_pGroup = this;
    // Sets the state either way: a button that was checked before joining a group with members
    // loses its check.
    button->SetChecked(m_buttons.size() == 1);
}

void CSkinRadioGroup::Remove(CSkinRadioButton* button) {
    // Read before the erase; when the checked button leaves, the first remaining one takes over.
    const bool wasChecked = button && button->GetChecked();
    m_buttons.erase(std::remove(m_buttons.begin(), m_buttons.end(), button), m_buttons.end());
    if (wasChecked && !m_buttons.empty())
        m_buttons.front()->SetChecked(TRUE);
}

void CSkinRadioGroup::Check(CSkinRadioButton* button) {
    // A button outside the group, or null, would leave no member checked.
    for (CSkinRadioButton* member : m_buttons)
        member->SetChecked(member == button);
}

UINT CSkinRadioGroup::GetCheckedID() const {
    for (CSkinRadioButton* member : m_buttons)
        if (member->GetChecked())
            return member->GetID();
    return 0;
}

BOOL CSkinRadioGroup::SetCheckedID(UINT id) {
    for (CSkinRadioButton* member : m_buttons) {
        if (member->GetID() == id) {
            Check(member);
            return TRUE;
        }
    }
    return FALSE;
}

IMPLEMENT_DYNAMIC(CSkinRadioButton, CSkinCheckBox)

CSkinRadioButton::~CSkinRadioButton() {
    if (m_pGroup)
        m_pGroup->Remove(this);
}

BOOL CSkinRadioButton::Create(CWnd* pParent, LPCTSTR section, UINT id, CSkinRepository* repository,
                              CSkinRadioGroup* group) {
    if (!CSkinCheckBox::Create(pParent, section, id, repository))
        return FALSE;
    // Joined only once the window exists, so a failed Create leaves the group unchanged.
    if (group)
        group->Add(this);
    return TRUE;
}

// Does not go through the check box's OnTap, which would uncheck a checked button. Tapping the
// checked button again keeps it checked and still notifies the parent.
void CSkinRadioButton::OnTap(CPoint) {
    if (m_pGroup)
        m_pGroup->Check(this);
    else
        SetChecked(TRUE);
    NotifyParentCommand(m_nID, BN_CLICKED);
}
