/*
 * Implements a rich text edit window whose content is a Qt text document and whose caret and
 * selection are a single text cursor on it. Edits change the document through that cursor or a
 * temporary range cursor, then go through AfterEdit(), which updates the scroll bar, brings the
 * caret into view, repaints and tells the parent. Loading and saving use a small RTF reader and
 * writer that share the same effect bits and three size indexes with the formatting methods.
 * Positions are document positions, where a paragraph break counts as one character. Painting
 * draws the document into an image, shifted by the scroll offset, and copies it to the window.
 */
#include "outside/facadel/PPRichInk.h"

#include "platform/controls/Edit.h"
#include "platform/controls/ScrollBar.h"
#include "platform/gdi/DC.h"
#include "platform/gdi/Surface.h"
#include "platform/gdi/TextLog.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/WindowDC.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <string>
#include <vector>

IMPLEMENT_DYNAMIC(CPPRichInk, CWnd)

BEGIN_MESSAGE_MAP(CPPRichInk, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_KEYDOWN()
ON_WM_CHAR()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_VSCROLL()
ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

namespace {

// The size index a character carries; text without one is normal.
constexpr int kSizeProperty = QTextFormat::UserProperty + 1;
// Serves as the document margin, and EnsureCaretVisible() uses it to recognise a caret on the
// first line.
constexpr int kMargin = 2;
// Pixels scrolled for one line up or down on the scroll bar.
constexpr int kLineStep = 14;
// Deeper groups are read but their formatting is not kept apart any more.
constexpr std::size_t kMostGroupDepth = 256;

// Indexed by size index. RtfReader::Word() must map each of these back to the same index: 16 falls
// under its limit of 17, 20 under its limit of 24, and 28 lies above both.
const wchar_t* const kSizeWords[3] = {L"fs16", L"fs20", L"fs28"};
// It ends at size 20, the normal size, with no effects on. RtfWriter starts its own record of the
// format from exactly that, so a change here needs the same change there.
const wchar_t* const kHeader = L"{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Tahoma;}}"
                               L"\\uc1\\f0 \\fs20 ";

// Windows-1252 bytes 0x80 to 0x9F; 0 where the code page has no character.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The Windows-1252 byte of a UTF-16 unit, or -1.
int Cp1252Byte(char16_t unit) {
    // ASCII and 0xA0 to 0xFF have the same value in both encodings. Only the range between them
    // needs the table.
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return unit;
    // The position in the table gives the byte: the euro sign U+20AC sits at index 0 and becomes
    // 0x80. A unit from 0x80 to 0x9F that is not in the table ends up as -1.
    for (int index = 0; index < 32; ++index)
        if (kCp1252High[index] == unit && unit != 0)
            return 0x80 + index;
    return -1;
}

char16_t FromCp1252(int byte) {
    // A byte with no character in the code page, such as 0x81, shows as a question mark.
    if (byte >= 0x80 && byte < 0xA0)
        return kCp1252High[byte - 0x80] ? kCp1252High[byte - 0x80] : u'?';
    return static_cast<char16_t>(byte);
}

QString ToQString(const CString& text) {
    // The length is passed along, so the conversion does not depend on a terminating zero.
    return QString::fromWCharArray(static_cast<LPCTSTR>(text), text.GetLength());
}

CString FromQString(const QString& text) {
    return CString(text.toStdWString());
}

QColor ToQColor(COLORREF colour) {
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

// The clamp keeps the result a valid index for kSizeWords, whatever number the property holds. The
// pixel size is not consulted.
int SizeOf(const QTextCharFormat& format) {
    return format.hasProperty(kSizeProperty) ? std::clamp(format.intProperty(kSizeProperty), 0, 2)
                                             : static_cast<int>(CPPRichInk::kNormal);
}

int EffectsOf(const QTextCharFormat& format) {
    int effects = 0;
    // Any weight from bold upwards counts as bold.
    if (format.fontWeight() >= QFont::Bold)
        effects |= CPPRichInk::kBold;
    if (format.fontItalic())
        effects |= CPPRichInk::kItalic;
    if (format.fontUnderline())
        effects |= CPPRichInk::kUnderline;
    if (format.fontStrikeOut())
        effects |= CPPRichInk::kStrike;
    return effects;
}

// Only the properties of the given effect bits.
QTextCharFormat EffectFormat(int mask, int effects) {
    QTextCharFormat format;
    if (mask & CPPRichInk::kBold)
        format.setFontWeight((effects & CPPRichInk::kBold) ? QFont::Bold : QFont::Normal);
    if (mask & CPPRichInk::kItalic)
        format.setFontItalic((effects & CPPRichInk::kItalic) != 0);
    if (mask & CPPRichInk::kUnderline)
        format.setFontUnderline((effects & CPPRichInk::kUnderline) != 0);
    if (mask & CPPRichInk::kStrike)
        format.setFontStrikeOut((effects & CPPRichInk::kStrike) != 0);
    return format;
}

// Stores the index for SizeOf() to read back and the pixel size for Qt to draw with. The two must
// be set together, and size must be 0 to 2 because it indexes the pixel table unchecked.
QTextCharFormat SizeFormat(int size) {
    QTextCharFormat format;
    format.setProperty(kSizeProperty, size);
    format.setProperty(QTextFormat::FontPixelSize, CPPRichInk::kSizePixels[size]);
    return format;
}

QTextCharFormat FullFormat(int effects, int size) {
    // The full mask states each effect explicitly, also the ones that are off, so inserted text
    // does not depend on the format around it.
    QTextCharFormat format = EffectFormat(0xF, effects);
    format.merge(SizeFormat(size));
    return format;
}

// A value that is neither centre nor right is treated as left.
Qt::Alignment QtAlignment(int alignment) {
    switch (alignment) {
    case CPPRichInk::kCenter:
        return Qt::AlignHCenter;
    case CPPRichInk::kRight:
        return Qt::AlignRight;
    default:
        return Qt::AlignLeft;
    }
}

// Justified text has no value of its own here and reads as left.
int AlignmentOf(const QTextBlockFormat& format) {
    if (format.alignment() & Qt::AlignHCenter)
        return CPPRichInk::kCenter;
    if (format.alignment() & Qt::AlignRight)
        return CPPRichInk::kRight;
    return CPPRichInk::kLeft;
}

// Writes the document as the control's RTF (see the header).
class RtfWriter {
public:
    // Walks the paragraphs and their runs of equal format, writing a control word only where the
    // format differs from what was last written. The result is moved out and the remembered format
    // is not reset, so a writer serves one call; StreamOut() makes a new one each time.
    std::wstring Write(const QTextDocument& document) {
        out = kHeader;
        bool firstBlock = true;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            if (!firstBlock) {
                // A format ending with the paragraph changes before its break, so the change
                // stands where the text's format changes.
                for (auto it = block.begin(); !it.atEnd(); ++it)
                    if (it.fragment().isValid() && it.fragment().length() > 0) {
                        Change(EffectsOf(it.fragment().charFormat()),
                               SizeOf(it.fragment().charFormat()));
                        break;
                    }
                out += L"\\par ";
            }
            firstBlock = false;
            const int align = AlignmentOf(block.blockFormat());
            // Alignment stays in force across \par, and the reader carries it to the next
            // paragraph too, so it is written only when it changes.
            if (align != alignment) {
                alignment = align;
                out += align == CPPRichInk::kCenter  ? L"\\qc "
                       : align == CPPRichInk::kRight ? L"\\qr "
                                                     : L"\\ql ";
            }
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.isValid())
                    continue;
                const QString text = fragment.text();
                if (text.isEmpty())
                    continue;
                Change(EffectsOf(fragment.charFormat()), SizeOf(fragment.charFormat()));
                for (QChar unit : text)
                    Character(unit.unicode());
            }
        }
        out += L"}";
        return std::move(out);
    }

private:
    // Writes the difference between the remembered format and the new one. Going from bold to bold
    // italic writes only "\i ", and from there to plain writes "\b0 \i0 ". The trailing space ends
    // the control word and is not text.
    void Change(int newEffects, int newSize) {
        // The order must match the bit order of the effect constants, since entry n stands for bit
        // n. The reader's effectWords has the same order.
        static const wchar_t* const words[4] = {L"b", L"i", L"ul", L"strike"};
        for (int bit = 0; bit < 4; ++bit) {
            const int mask = 1 << bit;
            if ((effects & mask) == (newEffects & mask))
                continue;
            out += L'\\';
            out += words[bit];
            out += (newEffects & mask) ? L" " : L"0 ";
        }
        effects = newEffects;
        if (newSize != size) {
            out += L'\\';
            out += kSizeWords[newSize];
            out += L' ';
            size = newSize;
        }
    }

    // Even plain letters are written as hex escapes, so a brace or backslash in the text cannot be
    // mistaken for RTF. The letter A, 0x41, becomes \'41.
    void Character(char16_t unit) {
        static const wchar_t* const hex = L"0123456789abcdef";
        const int byte = Cp1252Byte(unit);
        if (byte < 0) {
            out += L"\\u" + std::to_wstring(static_cast<int16_t>(unit)) + L"\\'3f";
            return;
        }
        out += L"\\'";
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
    }

    std::wstring out;
    // This and the next two fields hold the format already in force at the end of the output.
    // Their starting values are the ones the header leaves behind.
    int effects = 0;
    int size = CPPRichInk::kNormal;
    int alignment = CPPRichInk::kLeft;
};

// Reads RTF into a document: the control's own form, the words others insert into it, groups
// and plain characters. Everything it cannot use is skipped; it never reads past the text.
class RtfReader {
public:
    // The text is only viewed, not copied, so it must outlive the reader.
    RtfReader(QTextDocument& document, std::wstring_view text) : cursor(&document), text(text) {}

    void Read() {
        // Paragraph() copies the block format from one paragraph to the next, so this is the
        // format they all start from until an alignment word changes it.
        cursor.setBlockFormat(QTextBlockFormat());
        while (at < text.size()) {
            const wchar_t c = text[at++];
            switch (c) {
            case L'{':
                OpenGroup();
                break;
            case L'}':
                CloseGroup();
                break;
            case L'\\':
                ControlSymbol();
                break;
            case L'\r':
            case L'\n':
                // A bare line break in RTF source is only layout. With a backslash before it, it
                // is a paragraph break, which ControlSymbol() handles.
                break;
            default:
                // Where wchar_t is wider than 16 bits, a character that does not fit one UTF-16
                // unit becomes a question mark.
                Emit(static_cast<char16_t>(c > 0xFFFF ? u'?' : c));
                break;
            }
        }
        // Text is collected and inserted in runs, so the last run is still waiting when the input
        // ends.
        Flush();
    }

private:
    // What an opening brace saves and its closing brace brings back.
    struct State {
        int effects = 0;
        int size = CPPRichInk::kNormal;
        int skipAfterUnicode = 1;
        bool skip = false;
    };

    void OpenGroup() {
        if (stack.size() >= kMostGroupDepth) {
            // Groups past the limit are only counted, so that their closing braces are used up
            // here and do not pop the state of an outer group.
            ++overflow;
            return;
        }
        stack.push_back(state);
        groupStart = true;
    }

    void CloseGroup() {
        groupStart = false;
        if (overflow > 0) {
            --overflow;
            return;
        }
        if (stack.empty())
            return;
        state = stack.back();
        stack.pop_back();
    }

    // Handles what follows a backslash, which Read() has already consumed: a hex escape, an
    // escaped character, a symbol, or a word with an optional number.
    void ControlSymbol() {
        if (at >= text.size())
            return;
        const wchar_t c = text[at];
        if (c == L'\'') {
            ++at;
            int value = 0;
            for (int digit = 0; digit < 2; ++digit) {
                if (at >= text.size() || !std::iswxdigit(static_cast<wint_t>(text[at])))
                    return; // a cut escape shows nothing
                const wchar_t h = text[at++];
                // Two hex digits make one byte: for \'e9, 14 * 16 + 9 = 233, which is U+00E9. The
                // byte is then looked up as Windows-1252.
                value = value * 16 + (h <= L'9' ? h - L'0' : (std::towlower(h) - L'a' + 10));
            }
            Emit(FromCp1252(value));
            return;
        }
        if (c == L'\\' || c == L'{' || c == L'}') {
            ++at;
            Emit(static_cast<char16_t>(c));
            return;
        }
        if (c == L'*') {
            ++at;
            // Marks an optional destination. The contents are dropped until the group closes and
            // the saved state returns.
            state.skip = true;
            return;
        }
        if (c == L'~') {
            ++at;
            Emit(u'\u00A0');
            return;
        }
        if (c == L'\r' || c == L'\n') {
            ++at;
            Paragraph();
            return;
        }
        if (!std::iswalpha(static_cast<wint_t>(c)) || c > 0x7F) {
            // A symbol that means nothing here is dropped together with its backslash.
            ++at;
            return;
        }
        std::wstring word;
        while (at < text.size() && text[at] < 0x80 &&
               std::iswalpha(static_cast<wint_t>(text[at]))) {
            // Letters past 32 are consumed but not kept. The known words are all shorter, so a cut
            // word matches none of them.
            if (word.size() < 32)
                word += text[at];
            ++at;
        }
        bool hasNumber = false;
        bool negative = false;
        long long number = 0;
        // A minus sign belongs to the word only when a digit follows it. Otherwise it stays in the
        // input and is read as text.
        if (at < text.size() && text[at] == L'-' && at + 1 < text.size() &&
            std::iswdigit(static_cast<wint_t>(text[at + 1]))) {
            negative = true;
            ++at;
        }
        while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') {
            hasNumber = true;
            // Stops the value growing long before it could overflow, while the remaining digits
            // are still consumed. The clamp below then brings it into the range of int.
            if (number < 100000000000LL)
                number = number * 10 + (text[at] - L'0');
            ++at;
        }
        // One space ends a control word and belongs to it. A second space is text.
        if (at < text.size() && text[at] == L' ')
            ++at;
        number = std::clamp<long long>(negative ? -number : number, -2147483647LL, 2147483647LL);
        Word(word, hasNumber, static_cast<int>(number));
    }

    // Applies one control word to the state or the document, and ignores words it does not know.
    void Word(const std::wstring& word, bool hasNumber, int number) {
        const bool first = groupStart;
        groupStart = false;
        static const wchar_t* const destinations[] = {
            L"fonttbl", L"colortbl", L"stylesheet", L"info",      L"pict",      L"object",
            L"header",  L"footer",   L"footnote",   L"listtable", L"generator", L"themedata"};
        // A destination name counts only as the first word after an opening brace. In the
        // control's own header, \fonttbl sets skip, the inner group with the font name inherits
        // it, and so the name does not appear as text.
        if (first)
            for (const wchar_t* name : destinations)
                if (word == name)
                    state.skip = true;
        if (state.skip)
            return;
        static const wchar_t* const effectWords[4] = {L"b", L"i", L"ul", L"strike"};
        for (int bit = 0; bit < 4; ++bit)
            if (word == effectWords[bit]) {
                // Only an explicit zero switches an effect off: \b and \b1 turn bold on, \b0 turns
                // it off.
                SetEffects(hasNumber && number == 0 ? state.effects & ~(1 << bit)
                                                    : state.effects | (1 << bit));
                return;
            }
        if (word == L"ulnone") {
            SetEffects(state.effects & ~CPPRichInk::kUnderline);
        } else if (word == L"plain") {
            SetEffects(0);
            SetSize(CPPRichInk::kNormal);
        } else if (word == L"fs") {
            // Half points: the control's own words and any other size the nearest of three.
            const int halfPoints = hasNumber ? number : 24;
            SetSize(halfPoints <= 17   ? CPPRichInk::kSmall
                    : halfPoints <= 24 ? CPPRichInk::kNormal
                                       : CPPRichInk::kLarge);
        } else if (word == L"par" || word == L"line") {
            Paragraph();
        } else if (word == L"ql" || word == L"qj" || word == L"pard") {
            Align(CPPRichInk::kLeft);
        } else if (word == L"qc") {
            Align(CPPRichInk::kCenter);
        } else if (word == L"qr") {
            Align(CPPRichInk::kRight);
        } else if (word == L"tab") {
            Emit(u'\t');
        } else if (word == L"uc" && hasNumber) {
            // Kept in the state, so a different count inside a group ends with that group.
            state.skipAfterUnicode = std::clamp(number, 0, 4);
        } else if (word == L"u" && hasNumber) {
            // Undoes the signed form: -223 + 65536 = 65313, which is U+FF21. A number still
            // outside 16 bits emits nothing, but its fallback is skipped all the same.
            const int unit = number < 0 ? number + 65536 : number;
            if (unit >= 0 && unit <= 0xFFFF)
                Emit(static_cast<char16_t>(unit));
            pendingSkip = state.skipAfterUnicode;
            return;
        }
    }

    void SetEffects(int effects) {
        // Text already waiting is inserted first. Otherwise the letters after the change would
        // join that run and take its format.
        if (effects != state.effects)
            Flush();
        state.effects = effects;
    }

    void SetSize(int size) {
        if (size != state.size)
            Flush();
        state.size = size;
    }

    // Needs no flush, because alignment belongs to the whole paragraph and the waiting text will
    // land in this same one.
    void Align(int alignment) {
        QTextBlockFormat format = cursor.blockFormat();
        format.setAlignment(QtAlignment(alignment));
        cursor.setBlockFormat(format);
    }

    void Emit(char16_t unit) {
        if (state.skip)
            return;
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        if (pending.isEmpty()) {
            pendingEffects = state.effects;
            pendingSize = state.size;
        }
        pending += QChar(unit);
    }

    void Paragraph() {
        if (state.skip)
            return;
        // The waiting text belongs before the break, so it has to go in first.
        Flush();
        // A fallback count does not reach past a paragraph break.
        pendingSkip = 0;
        // The new paragraph gets the current character format as well, so one that stays empty
        // still has the right size.
        cursor.insertBlock(cursor.blockFormat(), FullFormat(state.effects, state.size));
    }

    void Flush() {
        if (pending.isEmpty())
            return;
        cursor.insertText(pending, FullFormat(pendingEffects, pendingSize));
        pending.clear();
    }

    QTextCursor cursor;
    std::wstring_view text;
    std::size_t at = 0;
    State state;
    std::vector<State> stack;
    std::size_t overflow = 0;
    bool groupStart = false;
    int pendingSkip = 0;
    QString pending;
    int pendingEffects = 0;
    int pendingSize = CPPRichInk::kNormal;
};

} // namespace

CPPRichInk::CPPRichInk() {
    // Qt needs its application object before fonts are used, so this comes first.
    platform::gdi::EnsureGuiApplication();
    m_document = std::make_unique<QTextDocument>();
    QFont font = platform::gdi::TextFont(kSizePixels[kNormal]);
    m_document->setDefaultFont(font);
    m_document->setDocumentMargin(kMargin);
    m_cursor = std::make_unique<QTextCursor>(m_document.get());
    // Setting the margin is an undoable change of its own.
    ResetUndo();
}

CPPRichInk::~CPPRichInk() {
    // The window goes while the document and cursor still exist, because messages sent during its
    // destruction can reach handlers that use them.
    if (m_hWnd)
        DestroyWindow();
}

BOOL CPPRichInk::Create(CWnd* pParentWnd, const RECT& rect, DWORD dwStyle, UINT nID) {
    if (!pParentWnd || !pParentWnd->m_hWnd)
        return FALSE;
    // Taken from the style here and kept as a member, so the editing methods can check it without
    // a window. SetReadOnly() keeps the two in step later.
    m_bReadOnly = (dwStyle & ES_READONLY) != 0;
    if (!CWnd::Create(nullptr, L"", dwStyle | WS_CHILD, rect, pParentWnd, nID))
        return FALSE;
    Layout();
    return TRUE;
}

CString CPPRichInk::GetSizeWord(int index) {
    // An index outside 0 to 2 gives an empty string.
    if (index < 0 || index > 2)
        return CString();
    return kSizeWords[index];
}

// Each paragraph break becomes two characters here but counts as one in GetTextLength(). Two
// paragraphs "ab" and "cd" give a string of 6 and a length of 5, so positions in this string are
// not document positions.
CString CPPRichInk::GetText() const {
    QString text;
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
        if (block != m_document->begin())
            text += QStringLiteral("\r\n");
        text += block.text();
    }
    return FromQString(text);
}

int CPPRichInk::GetTextLength() const {
    // Qt counts the closing paragraph separator as a character, hence the 1 taken off.
    return std::max(0, m_document->characterCount() - 1);
}

// Replaces the content with plain text in the normal format, puts the caret at the start and
// leaves nothing to undo. The parent gets a change notification as it does for typing.
void CPPRichInk::SetText(const CString& text) {
    QString plain = ToQString(text);
    // The pairs must go first. If lone carriage returns were replaced before them, each "\r\n"
    // would turn into two breaks.
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QChar(u'\r'), QChar(u'\n'));
    // With undo off, clearing and filling the document is not recorded. ResetUndo() turns it on
    // again.
    m_document->setUndoRedoEnabled(false);
    m_document->clear();
    QTextCursor cursor(m_document.get());
    cursor.insertText(plain, FullFormat(0, kNormal));
    ResetUndo();
    m_cursor->setPosition(0);
    AfterEdit(true);
}

CString CPPRichInk::StreamOut(int streamType) const {
    // RTF wins when both flags are set. Without the RTF flag the result is plain text.
    if (streamType & SF_RTF)
        return CString(RtfWriter().Write(*m_document));
    return GetText();
}

bool CPPRichInk::StreamIn(int streamType, const CString& text) {
    if (streamType & SF_RTF) {
        m_document->setUndoRedoEnabled(false);
        m_document->clear();
        RtfReader(*m_document, text.View()).Read();
        ResetUndo();
        m_cursor->setPosition(0);
        AfterEdit(true);
        return true;
    }
    if (streamType & SF_TEXT) {
        SetText(text);
        return true;
    }
    // With neither flag the document is left as it was.
    return false;
}

// Qt drops its undo history when undo is switched off, so off and on again leaves an empty one. It
// also restores undo after the loaders have switched it off.
void CPPRichInk::ResetUndo() {
    m_document->setUndoRedoEnabled(false);
    m_document->setUndoRedoEnabled(true);
}

// No selection is reported as -1 for both ends. Otherwise start is the lower position, whichever
// way the selection was made.
void CPPRichInk::GetSelText(int& start, int& end) const {
    if (!m_cursor->hasSelection()) {
        start = end = -1;
        return;
    }
    start = m_cursor->selectionStart();
    end = m_cursor->selectionEnd();
}

void CPPRichInk::SetSel(int start, int end) {
    const int last = GetTextLength();
    if (start < 0) {
        // As an edit control: -1 removes the selection and keeps the caret.
        m_cursor->clearSelection();
    } else {
        // A negative or too large end means the end of the text, so 0 and -1 select everything.
        if (end < 0 || end > last)
            end = last;
        m_cursor->setPosition(std::clamp(start, 0, last));
        // The caret ends up at end and the anchor at start, so that is the side scrolled into
        // view.
        m_cursor->setPosition(end, QTextCursor::KeepAnchor);
    }
    EnsureCaretVisible();
    if (m_hWnd)
        Invalidate(FALSE);
}

// A negative start or end stands for the control's current selection or caret. Other values are
// put in order and clamped, so callers may pass them reversed or too large. The cursor is
// separate, and changing its range does not move the caret.
QTextCursor CPPRichInk::RangeCursor(int start, int end) const {
    if (start < 0 || end < 0) {
        QTextCursor cursor(*m_cursor);
        return cursor;
    }
    const int last = GetTextLength();
    QTextCursor cursor(m_document.get());
    cursor.setPosition(std::clamp(std::min(start, end), 0, last));
    cursor.setPosition(std::clamp(std::max(start, end), 0, last), QTextCursor::KeepAnchor);
    return cursor;
}

// Reports the effects that the whole range has in common, and its size, or kMixedSize when sizes
// differ.
void CPPRichInk::GetFontAndSize(int start, int end, int& effects, int& size) const {
    const QTextCursor range = RangeCursor(start, end);
    if (!range.hasSelection()) {
        // A format chosen at the caret for the next typing lives in m_cursor only. A cursor newly
        // made for the same position would not show it.
        const QTextCharFormat format =
            range.position() == m_cursor->position() && !m_cursor->hasSelection()
                ? m_cursor->charFormat()
                : range.charFormat();
        effects = EffectsOf(format);
        size = SizeOf(format);
        return;
    }
    const int from = range.selectionStart(), to = range.selectionEnd();
    // Starts with all four bits, and each run removes those it lacks. A bold run followed by a
    // bold italic run leaves only bold.
    effects = 0xF;
    size = -1;
    bool any = false;
    for (QTextBlock block = m_document->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Skips runs that merely touch the range: one ending at from or starting at to shares
            // no character with it.
            if (!fragment.isValid() || fragment.position() + fragment.length() <= from ||
                fragment.position() >= to)
                continue;
            any = true;
            effects &= EffectsOf(fragment.charFormat());
            const int fragmentSize = SizeOf(fragment.charFormat());
            // The -1 marks that no run has been seen yet. A mixed result stays mixed as long as
            // kMixedSize is not negative and equals none of the size indexes.
            size = size < 0 || size == fragmentSize ? fragmentSize : kMixedSize;
        }
    }
    if (!any) {
        // Only paragraph breaks: the format they start with.
        effects = EffectsOf(range.charFormat());
        size = SizeOf(range.charFormat());
    }
}

// Sets the given effects on a range, or for the next typing when nothing is selected. With toggle,
// they are removed if the whole range already has them.
void CPPRichInk::SetFont(int start, int end, int effect, bool toggle) {
    effect &= 0xF;
    if (!effect)
        return;
    QTextCursor range = RangeCursor(start, end);
    int current = 0, size = kNormal;
    GetFontAndSize(start, end, current, size);
    // A partly bold range is not bold throughout, so the first toggle makes all of it bold and the
    // second removes it.
    const int wanted = toggle && (current & effect) == effect ? 0 : effect;
    const QTextCharFormat change = EffectFormat(effect, wanted);
    if (!range.hasSelection()) {
        // The typing format at the caret.
        QTextCharFormat format = m_cursor->charFormat();
        format.merge(change);
        // The text itself is unchanged, so there is no AfterEdit() and no notification here.
        m_cursor->setCharFormat(format);
        return;
    }
    range.mergeCharFormat(change);
    AfterEdit(true);
}

void CPPRichInk::SetSize(int start, int end, int size, bool) {
    // The check protects SizeFormat(), which indexes the pixel table with this value.
    if (size < kSmall || size > kLarge)
        return;
    QTextCursor range = RangeCursor(start, end);
    if (!range.hasSelection()) {
        QTextCharFormat format = m_cursor->charFormat();
        format.merge(SizeFormat(size));
        m_cursor->setCharFormat(format);
        return;
    }
    range.mergeCharFormat(SizeFormat(size));
    AfterEdit(true);
}

// Works on whole paragraphs: each one the range touches is aligned, or the caret's own when
// nothing is selected.
void CPPRichInk::SetAlignment(int start, int end, int alignment) {
    QTextCursor range = RangeCursor(start, end);
    QTextBlockFormat format;
    format.setAlignment(QtAlignment(alignment));
    range.mergeBlockFormat(format);
    AfterEdit(true);
}

int CPPRichInk::GetAlignment(int position) const {
    const QTextBlock block = m_document->findBlock(std::max(0, position));
    return block.isValid() ? AlignmentOf(block.blockFormat()) : kLeft;
}

void CPPRichInk::Copy() {
    if (!m_cursor->hasSelection())
        return;
    QString selected = m_cursor->selectedText();
    // Qt separates paragraphs in selected text with U+2029, while plain clipboard text expects
    // "\r\n".
    selected.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    const std::wstring text = selected.toStdWString();
    // Another program holding the clipboard leaves it as it was.
    if (!OpenClipboard(m_hWnd))
        return;
    EmptyClipboard();
    // LPTR zeroes the memory, so the extra element is already the terminator.
    HLOCAL block = LocalAlloc(LPTR, (text.size() + 1) * sizeof(wchar_t));
    if (block) {
        std::copy(text.begin(), text.end(), static_cast<wchar_t*>(block));
        // Once the clipboard accepts the block it owns it. Only when it refuses must the block be
        // freed here.
        if (!SetClipboardData(CF_UNICODETEXT, block))
            LocalFree(block);
    }
    CloseClipboard();
}

void CPPRichInk::Cut() {
    if (m_bReadOnly || !m_cursor->hasSelection())
        return;
    Copy();
    m_cursor->removeSelectedText();
    AfterEdit(true);
}

void CPPRichInk::Paste() {
    if (m_bReadOnly || !OpenClipboard(m_hWnd))
        return;
    std::wstring text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        const auto* chars = static_cast<const wchar_t*>(data);
        // The block's size bounds the search for the terminator, so text without one is still read
        // only up to its end.
        const std::size_t most = LocalSize(data) / sizeof(wchar_t);
        std::size_t length = 0;
        while (length < most && chars[length])
            ++length;
        text.assign(chars, length);
    }
    // Closed before the insert, because AfterEdit() calls into the parent, which may want the
    // clipboard itself.
    CloseClipboard();
    if (text.empty())
        return;
    QString plain = QString::fromStdWString(text);
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QChar(u'\r'), QChar(u'\n'));
    // Pasted text takes the format at the caret, not the clipboard's.
    m_cursor->insertText(plain);
    AfterEdit(true);
}

void CPPRichInk::Undo() {
    if (!m_document->isUndoAvailable())
        return;
    // Passing the cursor moves the caret to where the undone change was.
    m_document->undo(m_cursor.get());
    AfterEdit(true);
}

bool CPPRichInk::CanUndo() const {
    return m_document->isUndoAvailable();
}

bool CPPRichInk::IsFocused() const {
    // GetFocus() returns null when no window of the thread has the focus, and without the first
    // test that would equal the null handle of a control not yet created.
    return m_hWnd && ::GetFocus() == m_hWnd;
}

bool CPPRichInk::IsReadOnly() const {
    return m_bReadOnly;
}

void CPPRichInk::SetReadOnly(bool readOnly) {
    m_bReadOnly = readOnly;
    if (m_hWnd) {
        ModifyStyle(readOnly ? 0 : ES_READONLY, readOnly ? ES_READONLY : 0);
        Invalidate(FALSE);
    }
}

// Moves the window vertically within its parent. With moveBottom the height stays; without it only
// the top edge moves, so a positive dy makes the window shorter.
void CPPRichInk::MoveRichInkWindowY(int dy, bool moveBottom) {
    CWnd* parent = GetParent();
    if (!m_hWnd || !parent)
        return;
    CRect rect;
    GetWindowRect(&rect);
    parent->ScreenToClient(&rect);
    rect.top += dy;
    if (moveBottom)
        rect.bottom += dy;
    MoveWindow(&rect, TRUE);
}

// Wraps the text to the client width. The width is kept at 1 or more, since a negative width would
// switch wrapping off in Qt.
void CPPRichInk::Layout() {
    CRect client(0, 0, 0, 0);
    if (m_hWnd)
        GetClientRect(&client);
    m_document->setTextWidth(std::max<int>(client.Width(), 1));
    UpdateScrollBar();
}

void CPPRichInk::UpdateScrollBar() {
    if (!m_hWnd)
        return;
    CRect client;
    GetClientRect(&client);
    const int height = static_cast<int>(m_document->documentLayout()->documentSize().height());
    // The text may have become shorter or the window taller, so the old offset can lie past the
    // new end.
    m_nScrollY = std::clamp(m_nScrollY, 0, std::max(0, height - client.Height()));
    if (!(GetStyle() & WS_VSCROLL) && !(GetStyle() & ES_AUTOVSCROLL))
        return;
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    // The range includes its last value and Windows stops the thumb a page before it. For a height
    // of 300 and a page of 100, nMax is 299 and the last position is 299 - 100 + 1 = 200, the same
    // limit as the clamp above.
    info.nMax = std::max(0, height - 1);
    info.nPage = static_cast<UINT>(std::max(0, static_cast<int>(client.Height())));
    info.nPos = m_nScrollY;
    ::SetScrollInfo(m_hWnd, SB_VERT, &info, TRUE);
    // The bar coming or going changes the width the text is laid out in.
    CRect after;
    GetClientRect(&after);
    if (after.Width() != client.Width())
        m_document->setTextWidth(std::max<int>(after.Width(), 1));
}

// Gives the caret in client coordinates, one pixel wide and as tall as its line. The scroll offset
// is already taken off, so top is negative when the caret is above the visible part.
CRect CPPRichInk::GetCaretRect() const {
    const QTextBlock block = m_cursor->block();
    QTextLayout* layout = block.layout();
    if (!layout)
        return CRect(0, 0, 0, 0);
    m_document->documentLayout()->documentSize(); // lays the text out when it is not
    const QRectF blockRect = m_document->documentLayout()->blockBoundingRect(block);
    const int relative = m_cursor->position() - block.position();
    // Looks the line up by the position within the paragraph. If there is none, the last line is
    // used, and a paragraph without lines gets a normal-height caret at the margin.
    QTextLine line = layout->lineForTextPosition(relative);
    if (!line.isValid())
        line = layout->lineCount() > 0 ? layout->lineAt(layout->lineCount() - 1) : QTextLine();
    if (!line.isValid())
        return CRect(kMargin, kMargin - m_nScrollY, kMargin + 1,
                     kMargin + kSizePixels[kNormal] - m_nScrollY);
    const int x = static_cast<int>(blockRect.left() + line.cursorToX(relative));
    const int top = static_cast<int>(blockRect.top() + line.y()) - m_nScrollY;
    return CRect(x, top, x + 1, top + static_cast<int>(line.height()));
}

// The scroll offset turns client coordinates into document coordinates. The fuzzy hit test accepts
// points beside the text, and if it still finds nothing the end of the text is used.
int CPPRichInk::PositionFromPoint(CPoint point) const {
    const int position =
        m_document->documentLayout()->hitTest(QPointF(point.x, point.y + m_nScrollY), Qt::FuzzyHit);
    return position < 0 ? GetTextLength() : position;
}

// The single place where scrolling is requested. The target is clamped, so callers may overshoot,
// and an unchanged offset causes no repaint or notification.
void CPPRichInk::ScrollTo(int y) {
    if (!m_hWnd)
        return;
    CRect client;
    GetClientRect(&client);
    const int height = static_cast<int>(m_document->documentLayout()->documentSize().height());
    const int scroll = std::clamp(y, 0, std::max(0, height - client.Height()));
    if (scroll == m_nScrollY)
        return;
    m_nScrollY = scroll;
    UpdateScrollBar();
    Invalidate(FALSE);
    Notify(EN_VSCROLL);
}

// Scrolls just as far as needed. With a client height of 100, an offset of 20 and a caret bottom
// at 114, the new offset is 20 + 114 - 100 = 34.
void CPPRichInk::EnsureCaretVisible() {
    if (!m_hWnd)
        return;
    CRect client;
    GetClientRect(&client);
    const CRect caret = GetCaretRect();
    // The first line shows with the margin above it.
    if (caret.top + m_nScrollY <= kMargin)
        ScrollTo(0);
    else if (caret.top < 0)
        ScrollTo(m_nScrollY + caret.top);
    else if (caret.bottom > client.bottom)
        ScrollTo(m_nScrollY + caret.bottom - client.bottom);
}

// The message is sent, not posted, so the parent's handler has finished when this returns. It may
// call back into the control, so the state must be consistent before the call.
void CPPRichInk::Notify(UINT code) {
    if (!m_hWnd)
        return;
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code),
                            reinterpret_cast<LPARAM>(m_hWnd));
}

// Each change to the content ends here. The scroll bar comes first, because it can clamp the
// offset and change the text width, and the caret's place depends on both. Without a window there
// is nothing to update and no one to notify.
void CPPRichInk::AfterEdit(bool notify) {
    if (!m_hWnd)
        return;
    UpdateScrollBar();
    EnsureCaretVisible();
    Invalidate(FALSE);
    if (notify)
        Notify(EN_CHANGE);
}

void CPPRichInk::InsertTyped(const QString& text) {
    if (m_bReadOnly)
        return;
    m_cursor->insertText(text);
    AfterEdit(true);
}

void CPPRichInk::DeleteOne(bool forward) {
    if (m_bReadOnly)
        return;
    // A selection is deleted as a whole, whichever key was pressed.
    if (m_cursor->hasSelection())
        m_cursor->removeSelectedText();
    else if (forward)
        m_cursor->deleteChar();
    else
        m_cursor->deletePreviousChar();
    AfterEdit(true);
}

// The operation is a Qt move operation passed as an int. With extend the anchor stays, so the
// selection grows or shrinks; without it the selection is dropped.
void CPPRichInk::MoveCaret(int operation, bool extend) {
    m_cursor->movePosition(static_cast<QTextCursor::MoveOperation>(operation),
                           extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    EnsureCaretVisible();
    Invalidate(FALSE);
}

void CPPRichInk::OnKeyDown(UINT nChar, UINT, UINT) {
    // The high bit of the key state says that the key is down.
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    switch (nChar) {
    case VK_LEFT:
        MoveCaret(control ? QTextCursor::PreviousWord : QTextCursor::Left, shift);
        break;
    case VK_RIGHT:
        MoveCaret(control ? QTextCursor::NextWord : QTextCursor::Right, shift);
        break;
    case VK_UP:
        MoveCaret(QTextCursor::Up, shift);
        break;
    case VK_DOWN:
        MoveCaret(QTextCursor::Down, shift);
        break;
    case VK_HOME:
        MoveCaret(control ? QTextCursor::Start : QTextCursor::StartOfLine, shift);
        break;
    case VK_END:
        MoveCaret(control ? QTextCursor::End : QTextCursor::EndOfLine, shift);
        break;
    case VK_DELETE:
        DeleteOne(true);
        break;
    default:
        break;
    }
}

// The shortcuts with Ctrl arrive here as control characters, Ctrl+C being 3 because C is the third
// letter. Other control characters, apart from tab, are dropped before they can become text.
void CPPRichInk::OnChar(UINT nChar, UINT, UINT) {
    switch (nChar) {
    case 3: // Ctrl+C
        Copy();
        return;
    case 22: // Ctrl+V
        Paste();
        return;
    case 24: // Ctrl+X
        Cut();
        return;
    case 26: // Ctrl+Z
        Undo();
        return;
    case VK_BACK:
        DeleteOne(false);
        return;
    case VK_RETURN:
        // A single-line control ignores the Enter key.
        if (m_bReadOnly || !(GetStyle() & ES_MULTILINE))
            return;
        m_cursor->insertBlock();
        AfterEdit(true);
        return;
    default:
        break;
    }
    if (nChar < 0x20 && nChar != L'\t')
        return;
    // A code point above 0xFFFF needs two UTF-16 units and cannot pass through a single QChar.
    if (nChar > 0xFFFF) {
        const char32_t code = static_cast<char32_t>(nChar);
        InsertTyped(QString::fromUcs4(&code, 1));
        return;
    }
    InsertTyped(QString(QChar(static_cast<char16_t>(nChar))));
}

UINT CPPRichInk::OnGetDlgCode() {
    UINT code = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL;
    // Without this flag a dialog would take Enter for its default button.
    if (GetStyle() & ES_WANTRETURN)
        code |= DLGC_WANTALLKEYS;
    return code;
}

void CPPRichInk::OnLButtonDown(UINT, CPoint point) {
    // The scroll bar gets each mouse message first, and one it uses must not move the caret as
    // well.
    if (platform::controls::WindowScrollBarPen(m_hWnd, WM_LBUTTONDOWN,
                                               MAKELPARAM(point.x, point.y)))
        return;
    if (::GetFocus() != m_hWnd)
        SetFocus();
    // With the capture, a drag that leaves the window still extends the selection and its release
    // is still seen.
    SetCapture();
    m_bPenDown = true;
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    m_cursor->setPosition(PositionFromPoint(point),
                          shift ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    Invalidate(FALSE);
}

void CPPRichInk::OnLButtonDblClk(UINT, CPoint point) {
    if (platform::controls::WindowScrollBarPen(m_hWnd, WM_LBUTTONDBLCLK,
                                               MAKELPARAM(point.x, point.y)))
        return;
    m_cursor->setPosition(PositionFromPoint(point));
    m_cursor->select(QTextCursor::WordUnderCursor);
    Invalidate(FALSE);
    // Posted, so the parent acts after the word is selected. The coordinates are not passed on.
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_LBUTTONDBLCLK, 0, 0);
}

void CPPRichInk::OnMouseMove(UINT, CPoint point) {
    if (platform::controls::WindowScrollBarPen(m_hWnd, WM_MOUSEMOVE, MAKELPARAM(point.x, point.y)))
        return;
    if (!m_bPenDown)
        return;
    // The anchor was set when the button went down. Moving only the caret end stretches the
    // selection to the pointer, and the view follows it.
    m_cursor->setPosition(PositionFromPoint(point), QTextCursor::KeepAnchor);
    EnsureCaretVisible();
    Invalidate(FALSE);
}

void CPPRichInk::OnLButtonUp(UINT, CPoint point) {
    if (platform::controls::WindowScrollBarPen(m_hWnd, WM_LBUTTONUP, MAKELPARAM(point.x, point.y)))
        return;
    if (m_bPenDown) {
        m_bPenDown = false;
        if (GetCapture() == this)
            ReleaseCapture();
    }
    // The owner re-evaluates its edit buttons from the selection on a release.
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_LBUTTONUP, 0, 0);
}

void CPPRichInk::OnSetFocus(CWnd*) {
    // Decides whether OnPaint() draws a caret. IsFocused() asks the system instead.
    m_bFocused = true;
    Invalidate(FALSE);
    Notify(EN_SETFOCUS);
}

void CPPRichInk::OnKillFocus(CWnd*) {
    m_bFocused = false;
    // Ends a drag in progress, so later mouse moves do not go on selecting.
    m_bPenDown = false;
    Invalidate(FALSE);
    Notify(EN_KILLFOCUS);
}

void CPPRichInk::OnVScroll(UINT nSBCode, UINT nPos, CScrollBar*) {
    CRect client;
    GetClientRect(&client);
    switch (nSBCode) {
    case SB_LINEUP:
        ScrollTo(m_nScrollY - kLineStep);
        break;
    case SB_LINEDOWN:
        ScrollTo(m_nScrollY + kLineStep);
        break;
    case SB_PAGEUP:
        ScrollTo(m_nScrollY - client.Height());
        break;
    case SB_PAGEDOWN:
        ScrollTo(m_nScrollY + client.Height());
        break;
    case SB_TOP:
        ScrollTo(0);
        break;
    case SB_BOTTOM:
        // Far beyond any real height; ScrollTo() clamps it to the end.
        ScrollTo(1 << 30);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        ScrollTo(static_cast<int>(nPos));
        break;
    default:
        break;
    }
}

void CPPRichInk::OnSize(UINT, int, int) {
    // The new width wraps the text anew, which also changes its height and so the scroll range.
    Layout();
    Invalidate(FALSE);
}

BOOL CPPRichInk::OnEraseBkgnd(CDC*) {
    // Reports the background as done, because OnPaint() covers the whole client area. Erasing
    // first would only make it flicker.
    return TRUE;
}

void CPPRichInk::OnPaint() {
    // Constructed before the early return, since it is what marks the window as painted. Without
    // it Windows would go on sending paint messages.
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    if (client.IsRectEmpty())
        return;
    const bool enabled = IsWindowEnabled() != FALSE;
    QImage image(client.Width(), client.Height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(ToQColor(GetSysColor(COLOR_WINDOW)));
    {
        // The inner block ends the painter before the image is turned into a bitmap.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        // From here on drawing uses document coordinates, which is why the clip below starts at
        // the scroll offset and not at 0.
        painter.translate(0, -m_nScrollY);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(
            QPalette::Text, ToQColor(GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT)));
        context.clip = QRectF(0, m_nScrollY, client.Width(), client.Height());
        if (m_cursor->hasSelection()) {
            QAbstractTextDocumentLayout::Selection selection;
            selection.cursor = *m_cursor;
            selection.format.setBackground(ToQColor(GetSysColor(COLOR_HIGHLIGHT)));
            selection.format.setForeground(ToQColor(GetSysColor(COLOR_HIGHLIGHTTEXT)));
            context.selections.append(selection);
        }
        // A position of -1 draws no caret.
        context.cursorPosition = m_bFocused && !m_bReadOnly ? m_cursor->position() : -1;
        m_document->documentLayout()->draw(&painter, context);
    }
    HBITMAP bitmap = platform::gdi::CreateBitmapFromImage(image);
    if (!bitmap)
        return;
    // The offset is the same as the painter's, so the recorded text lines up with the pixels.
    platform::gdi::RecordDocumentText(bitmap, *m_document, QPoint(0, -m_nScrollY));
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    HGDIOBJ old = memory.SelectObject(static_cast<HGDIOBJ>(bitmap));
    dc.BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    memory.SelectObject(old);
    memory.DeleteDC();
    DeleteObject(bitmap);
}
