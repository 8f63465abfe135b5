#pragma once

// Skinned buttons: push buttons, check boxes and radio buttons of a group. Each sends its
// parent WM_COMMAND with its id (code BN_CLICKED) when tapped.
//
// Properties: "Filename" (the image at rest), "Pressed" (while the pen is down), "Disabled",
// "Checked" (check box and radio button when checked), "Text", "TextColor", "TransparentColor"
// (image pixels of this colour are left out; magenta when missing). Without images the control
// draws a plain frame with its text.

#include "outside/wkf/SkinObject.h"

#include <vector>

class CSkinButton : public CSkinObject {
    DECLARE_DYNAMIC(CSkinButton)
public:
    void SetText(LPCTSTR text);

protected:
    void Draw(CDC* dc, const RECT& client) override;
    // The image of the current state, null when the skin has none.
    virtual HBITMAP StateBitmap();
    void DrawImageOrFrame(CDC* dc, const RECT& client, HBITMAP image, bool checked);
    void OnEnable(BOOL bEnable);

    DECLARE_MESSAGE_MAP()
};

class CSkinCheckBox : public CSkinButton {
    DECLARE_DYNAMIC(CSkinCheckBox)
public:
    void SetChecked(BOOL checked);
    BOOL GetChecked() const { return m_bChecked; }

protected:
    HBITMAP StateBitmap() override;
    void Draw(CDC* dc, const RECT& client) override;
    void OnTap(CPoint point) override;

    BOOL m_bChecked = FALSE;
};

class CSkinRadioButton;

// Keeps one button of its group checked. The group does not own its buttons.
class CSkinRadioGroup {
public:
    void Add(CSkinRadioButton* button);
    void Remove(CSkinRadioButton* button);
    void Check(CSkinRadioButton* button);
    // The checked button's id, 0 when the group is empty.
    UINT GetCheckedID() const;
    BOOL SetCheckedID(UINT id);

private:
    std::vector<CSkinRadioButton*> m_buttons;
};

class CSkinRadioButton : public CSkinCheckBox {
    DECLARE_DYNAMIC(CSkinRadioButton)
public:
    ~CSkinRadioButton() override;
    // Joins `group` (which may be null); the first button of a group starts checked.
    BOOL Create(CWnd* pParent, LPCTSTR section, UINT id, CSkinRepository* repository,
                CSkinRadioGroup* group);
    BOOL Create(CWnd* pParent, LPCTSTR section, UINT id,
                CSkinRepository* repository = nullptr) override {
        return Create(pParent, section, id, repository, nullptr);
    }

protected:
    void OnTap(CPoint point) override;
    friend class CSkinRadioGroup;

    CSkinRadioGroup* m_pGroup = nullptr;
};
