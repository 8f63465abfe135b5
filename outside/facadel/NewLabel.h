/*
 * Holds the label's state in members, so colours, font, alignment and text can be set before the
 * window exists and take effect when it is painted. Border, sunken edge and disabled state are the
 * exception: they live in the window's styles and need a window. Text exists twice, as the logical
 * text in m_strText and as the window text that is drawn, and m_bGuard tells the message handlers
 * which of the two a message concerns.
 */
#pragma once

// A static text control with its own colours, font, alignment, flashing text or background, a
// temporary text, a background bitmap and a link look. Setters answer the label, so calls chain.

#include "platform/controls/Static.h"
#include "platform/gdi/GdiObject.h"

class CNewLabel : public CStatic {
    DECLARE_DYNAMIC(CNewLabel)
public:
    // Alignment flags.
    static constexpr int kLeft = 1;
    static constexpr int kCenter = 2;
    static constexpr int kRight = 4;
    static constexpr int kTop = 8;
    static constexpr int kVCenter = 16;
    static constexpr int kBottom = 32;
    // Each flag is one bit and each mask covers one direction, so both fit in one int: 18 &
    // kHorzMask is 2 (centre) and 18 & kVertMask is 16 (vertical centre).
    static constexpr int kHorzMask = kLeft | kCenter | kRight;
    static constexpr int kVertMask = kTop | kVCenter | kBottom;

    // Timers.
    static constexpr UINT_PTR kFlashTextTimer = 1;
    // The ids differ so that text flashing, background flashing and a temporary text can run at
    // the same time.
    static constexpr UINT_PTR kFlashBackgroundTimer = 2;
    static constexpr UINT_PTR kTempTextTimer = 3;

    // Drawn instead of a multi-line text that is not aligned to the top.
    static constexpr const wchar_t* kMultiLinePlaceholder = L"**********";

    CNewLabel();
    ~CNewLabel() override;

    BOOL Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                UINT nID = 0xffff);

    // Also ends a temporary text that is still showing, so the saved one does not return.
    CNewLabel& SetText(const CString& text);
    // Answers the logical text even while the window is blank from flashing or holds the vertical
    // form.
    CString GetText() const { return m_strText; }
    // After ms milliseconds the text that was set before comes back.
    CNewLabel& SetTempText(const CString& text, UINT ms);
    CNewLabel& FlashText(bool on, UINT ms = 500);
    CNewLabel& FlashBackground(bool on, UINT ms = 500);
    CNewLabel& SetBkColor(COLORREF colour);
    CNewLabel& SetDefaultBkColor();
    CNewLabel& SetTextBackColor(COLORREF colour);
    CNewLabel& SetDefaultTextBackColor();
    CNewLabel& SetTextColor(COLORREF colour);
    CNewLabel& SetDefaultTextColor();
    CNewLabel& SetHighLightColor(COLORREF colour);
    CNewLabel& SetFontBold(bool on);
    CNewLabel& SetFontItalic(bool on);
    CNewLabel& SetFontUnderline(bool on);
    CNewLabel& SetFontName(const CString& name);
    CNewLabel& SetFontSize(int size);
    CNewLabel& SetAlignment(int flags);
    CNewLabel& SetAngle(int angle);
    CNewLabel& SetVerticalText(bool on);
    // Affects drawing only; GetText keeps the original case.
    CNewLabel& SetLowerCase(bool on);
    CNewLabel& SetUpperCase(bool on);
    // -1 only removes the bitmap shown before.
    CNewLabel& SetBackImage(UINT resourceId);
    CNewLabel& StretchBitmap(bool on);
    CNewLabel& SetBorder(bool on);
    CNewLabel& SetSunken(bool on);
    CNewLabel& SetDisabled(bool on);
    CNewLabel& SetLink(bool on);
    CNewLabel& SetLinkCursor(HCURSOR cursor);
    CNewLabel& UseBevelLine(bool on);
    CNewLabel& UseHighLighting(bool on);
    CNewLabel& UseHighLightingOnlyWithToolTip(bool on);

    COLORREF GetBkColor() const { return m_crBackground; }
    COLORREF GetTextBackColor() const { return m_crTextBackground; }
    // The normal colour, even while the label is drawn highlighted or greyed.
    COLORREF GetTextColor() const { return m_crText; }
    COLORREF GetHighLightColor() const { return m_crHighlight; }
    bool IsDefaultBkColor() const { return m_bDefaultBackground; }
    bool IsDefaultTextBackColor() const { return m_bDefaultTextBackground; }
    bool IsDefaultTextColor() const { return m_bDefaultText; }
    // Every weight from 700 up is bold (800 and 900 included).
    bool GetFontBold() const { return m_lf.lfWeight >= FW_BOLD; }
    bool GetFontItalic() const { return m_lf.lfItalic != 0; }
    bool GetFontUnderline() const { return m_lf.lfUnderline != 0; }
    CString GetFontName() const { return CString(m_lf.lfFaceName); }
    // The raw LOGFONT height, which is negative if it was set as a character height.
    int GetFontSize() const { return m_lf.lfHeight; }
    int GetAlignment() const { return m_nAlignment; }
    int GetHorzAlignment() const { return m_nAlignment & kHorzMask; }
    int GetHorzAlignmentIndex() const;
    int GetVertAlignment() const { return m_nAlignment & kVertMask; }
    int GetVertAlignmentIndex() const;
    int GetAngle() const { return m_nAngle; }
    // Read from the window's style, so the answer is false while there is no window.
    bool GetBorder() const;
    bool IsDisabled() const;
    bool GetLink() const { return m_bLink; }
    bool GetBevelLine() const { return m_bBevelLine; }
    bool GetVerticalText() const { return m_bVerticalText; }
    bool IsBitmapStretched() const { return m_bStretchBitmap; }
    bool IsLowerCase() const { return m_bLowerCase; }
    bool IsUpperCase() const { return m_bUpperCase; }
    bool IsMouseOver() const { return m_bMouseOver; }
    // The text the window shows now (empty during the off phase of flashing text).
    CString GetShownText() const;

    // The characters of the text separated by line feeds.
    static CString VerticalForm(const CString& text);

protected:
    void PreSubclassWindow() override;
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnTimer(UINT_PTR nIDEvent);
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnEnable(BOOL bEnable);
    LRESULT OnSetTextMessage(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetTextMessage(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetTextLengthMessage(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetFontMessage(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

private:
    void Adopt();
    void SetWindowTextGuarded(const CString& text);
    void RebuildFont();
    void RebuildBrush();
    void Redraw(bool erase = false);
    CString DisplayText() const;

    COLORREF m_crBackground;
    COLORREF m_crTextBackground;
    COLORREF m_crText;
    COLORREF m_crHighlight;
    // Copy of the normal text colour, restored when highlighting is switched off.
    COLORREF m_crSavedText;
    CBrush m_brush;
    bool m_bDefaultBackground = true;
    // While true the text is drawn transparently and m_crTextBackground is not used.
    bool m_bDefaultTextBackground = true;
    bool m_bDefaultText = true;
    bool m_bLink = false;
    bool m_bBevelLine = false;
    bool m_bUseHighlighting = false;
    bool m_bVerticalText = false;
    bool m_bMouseOver = false;
    bool m_bFlashText = false;
    bool m_bFlashBackground = false;
    // True while the window text is blanked.
    bool m_bFlashTextPhase = false;
    // True while the background is filled with the highlight colour.
    bool m_bFlashBackgroundPhase = false;
    bool m_bHighlightOnlyWithToolTip = false;
    // Set only around the label's own text and font calls to its window. It is a plain flag, not a
    // counter, so guarded sections must not be nested.
    bool m_bGuard = false;
    bool m_bLowerCase = false;
    bool m_bUpperCase = false;
    bool m_bStretchBitmap = false;
    // Tells a tick of the temporary text's timer whether m_strSavedText is still wanted.
    bool m_bTempText = false;
    // The master copy of the font settings: setters change it and m_font is rebuilt from it, so
    // changing m_font alone would be lost at the next rebuild.
    LOGFONT m_lf{};
    CFont m_font;
    // Not owned: the label uses the cursor but does not destroy it, so it must stay valid while
    // set.
    HCURSOR m_hLinkCursor = nullptr;
    // An empty handle here means that there is no image and the background colour is used.
    CBitmap m_backBitmap;
    int m_nAlignment = kLeft | kTop;
    int m_nAngle = 0;
    // The logical text, without the line feeds of the vertical form or a case change.
    CString m_strText;
    CString m_strSavedText;
};
