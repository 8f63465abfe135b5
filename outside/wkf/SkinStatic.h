#pragma once

// Skinned text and images.
//
// CSkinStatic shows one line of text over the skin: "TextColor", "FontSize" (pixel height,
// 12 when missing), "Bold", "Align" ("left", "center", "right"). CSkinImage shows one of the
// equally wide pictures side by side in its "Filename" image; "Count" says how many there are
// (the image's width over the object's width when missing). Both send WM_COMMAND with their id
// to the parent when tapped.

#include "outside/wkf/SkinObject.h"
#include "platform/gdi/GdiObject.h"

class CSkinStatic : public CSkinObject {
    DECLARE_DYNAMIC(CSkinStatic)
public:
    void SetText(LPCTSTR text);
    CString GetText() const { return m_strText; }

    void Unload() override;

protected:
    void Draw(CDC* dc, const RECT& client) override;

    CString m_strText;
    CFont m_font;
};

class CSkinImage : public CSkinObject {
    DECLARE_DYNAMIC(CSkinImage)
public:
    // False, showing what it showed, when the index does not exist.
    BOOL SetImage(int index);
    int GetImage() const { return m_nImage; }
    int GetImageCount();

protected:
    void Draw(CDC* dc, const RECT& client) override;

    int m_nImage = 0;
};
