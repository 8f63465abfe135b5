#pragma once

// The rich-ink editor: multi-line text the user types, selects with the pen or the keys and
// formats (bold, italic, underline, strike; small, normal, large; paragraph alignment). Qt
// lays the text out; the caret, selection, keys, clipboard and the control's RTF are ours.
//
// Positions (selection, formatting) count UTF-16 units with one for each paragraph break.
// GetText joins paragraphs with "\r\n".
//
// The control's RTF, which the message writer and the SMS display read and edit by position:
//   - a header that ends with the first " \fs" word: "{\rtf1\ansi\ansicpg1252\deff0
//     {\fonttbl{\f0 Tahoma;}}\uc1\f0 \fs20 ";
//   - every character as "\'hh" (Windows-1252) or "\uN\'3f" (any other UTF-16 unit, N signed);
//   - a paragraph break as "\par ";
//   - effects "\b", "\b0", "\i", "\i0", "\ul", "\ul0", "\strike", "\strike0", written where the
//     effect changes, before the next character;
//   - sizes as the words of GetSizeWord (small, normal, large), none a prefix of another;
//   - alignment "\ql", "\qc", "\qr" at the start of a paragraph whose alignment changes;
//   - one blank after every control word, and the closing "}".
// After the header no other word begins "b", "i", "ul", "strike", "par" or a size word, so a
// reader counts a position as one per "\'" and two per word beginning "par".
// StreamIn reads that form and the words others insert into it; groups are kept, unknown
// words and destinations skipped, and broken input shows what it can.

#include "platform/base/String.h"
#include "platform/ui/Wnd.h"

#include <memory>

class QString;
class QTextDocument;
class QTextCursor;

#ifndef SF_TEXT
#define SF_TEXT 0x0001
#define SF_RTF 0x0002
#endif

class CPPRichInk : public CWnd {
    DECLARE_DYNAMIC(CPPRichInk)
public:
    enum Effect { kBold = 1, kItalic = 2, kUnderline = 4, kStrike = 8 };
    enum Size { kSmall = 0, kNormal = 1, kLarge = 2, kMixedSize = 3 };
    enum Alignment { kLeft = 0, kCenter = 1, kRight = 2 };
    // Pixel heights of the three sizes.
    static constexpr int kSizePixels[3] = {10, 13, 17};

    CPPRichInk();
    ~CPPRichInk() override;

    BOOL Create(CWnd* pParentWnd, const RECT& rect, DWORD dwStyle, UINT nID);

    // The size control word for index 0 (small), 1 (normal) or 2 (large), without the
    // backslash; empty for another index.
    static CString GetSizeWord(int index);

    CString GetText() const;
    // Replaces the text with plain text ("\r\n", "\n" or "\r" start paragraphs); clears undo.
    void SetText(const CString& text);
    // SF_RTF gives the control's RTF, SF_TEXT the plain text.
    CString StreamOut(int streamType) const;
    // Replaces the contents with RTF (SF_RTF) or plain text (SF_TEXT); clears undo. False
    // only for an unknown stream type.
    bool StreamIn(int streamType, const CString& text);

    // -1 and -1 when nothing is selected.
    void GetSelText(int& start, int& end) const;
    void SetSel(int start, int end);
    int GetTextLength() const;

    // Effects set on every character of the range (at the caret: of the typing format), and
    // the range's size, kMixedSize when it differs. A range of -1 takes the selection.
    void GetFontAndSize(int start, int end, int& effects, int& size) const;
    // Sets the effect bits on the range; with toggle, clears them where the whole range has
    // them. An empty range changes the typing format at the caret.
    void SetFont(int start, int end, int effect, bool toggle);
    void SetSize(int start, int end, int size, bool redraw = true);
    void SetAlignment(int start, int end, int alignment);
    int GetAlignment(int position) const;

    void Cut();
    void Copy();
    void Paste();
    void Undo();
    bool CanUndo() const;
    bool IsFocused() const;
    bool IsReadOnly() const;
    void SetReadOnly(bool readOnly);

    // Moves the control's top by dy and, with moveBottom, its bottom too.
    void MoveRichInkWindowY(int dy, bool moveBottom);

    // First visible pixel row of the text; the caret's rectangle in client pixels.
    int GetScrollY() const { return m_nScrollY; }
    CRect GetCaretRect() const;
    // The position under a client point.
    int PositionFromPoint(CPoint point) const;

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnSize(UINT nType, int cx, int cy);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonDblClk(UINT nFlags, CPoint point);
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnSetFocus(CWnd* pOldWnd);
    void OnKillFocus(CWnd* pNewWnd);
    void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    UINT OnGetDlgCode();

    DECLARE_MESSAGE_MAP()

private:
    void Layout();
    void UpdateScrollBar();
    void EnsureCaretVisible();
    void ScrollTo(int y);
    void InsertTyped(const QString& text);
    void DeleteOne(bool forward);
    void MoveCaret(int operation, bool extend);
    void AfterEdit(bool notify);
    void Notify(UINT code);
    void ResetUndo();
    QTextCursor RangeCursor(int start, int end) const;

    std::unique_ptr<QTextDocument> m_document;
    std::unique_ptr<QTextCursor> m_cursor;
    int m_nScrollY = 0;
    bool m_bFocused = false;
    bool m_bPenDown = false;
    bool m_bReadOnly = false;
};
