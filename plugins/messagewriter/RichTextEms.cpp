/*
 * Translates the rich-ink control's RTF into EMS formatting items and tidies such RTF. Both RTF
 * routines find the end of the header and then hop from backslash to backslash, so a character
 * counts only where it is written as a \' escape. One removes style switches that cancel out and
 * trailing paragraphs; the other counts character positions and collects runs of equal style and
 * size. StripText is separate and works on plain text.
 */
#include "plugins/messagewriter/RichTextEms.h"

#include "outside/facadel/PPRichInk.h"

#include "gsm/EmsItem.h"
#include "gsm/EmsMessage.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The index of a word is also its index in Run::styles and its place among the style arguments of
// CEmsFormatText, so the order must not change.
const wchar_t* const kStyleWords[4] = {L"b", L"i", L"ul", L"strike"};
// The EMS size of the rich-ink control's sizes small, normal and large.
constexpr int kEmsSizeOf[3] = {CEmsFormatText::SIZE_SMALL, CEmsFormatText::SIZE_NORMAL,
                               CEmsFormatText::SIZE_LARGE};
// A search finds the blank before \fs, so the first backslash the scans meet is that of \fs itself
// and the opening size word is examined as well.
const wchar_t* const kHeaderEnd = L" \\fs";

bool StartsWith(std::wstring_view text, std::size_t at, std::wstring_view tag) {
    // The length is tested first because compare throws when the start lies beyond the end of the
    // text.
    return text.size() >= at + tag.size() && text.compare(at, tag.size(), tag) == 0;
}

// Which style word stands at `at` (the letters after a backslash): its index, and whether it
// is the "off" form; -1 when none does.
int StyleAt(std::wstring_view text, std::size_t at, bool& off) {
    for (int style = 0; style < 4; ++style) {
        const std::wstring_view tag = kStyleWords[style];
        if (!StartsWith(text, at, tag))
            continue;
        off = text.size() > at + tag.size() && text[at + tag.size()] == L'0';
        return style;
    }
    return -1;
}

int SizeAt(std::wstring_view text, std::size_t at) {
    for (int size = 0; size < 3; ++size) {
        const CString word = CPPRichInk::GetSizeWord(size);
        if (StartsWith(text, at, word.View()))
            return size;
    }
    return -1;
}

struct Run {
    // A start of -1 means no run has been opened yet, and a length of -1 that the run is still
    // open. Both count characters of the message, not of the RTF.
    int start = -1;
    int length = -1;
    int size = CEmsFormatText::SIZE_NORMAL;
    bool styles[4] = {false, false, false, false};

    bool HasStyle() const { return styles[0] || styles[1] || styles[2] || styles[3]; }
};

} // namespace

CString CRichTextEms::StripText(const CString& text) {
    int end = text.GetLength();
    // Removes whole CR LF pairs only: "Hi\r\n\r\n" becomes "Hi", while a lone "\n" at the end
    // stays.
    while (end >= 2 && text.GetAt(end - 2) == L'\r' && text.GetAt(end - 1) == L'\n')
        end -= 2;
    return text.Left(end);
}

CString CRichTextEms::StripRichInkText(const CString& rtf) {
    std::wstring text(rtf.View());
    const std::size_t header = text.find(kHeaderEnd);
    if (header == std::wstring::npos)
        return rtf;
    struct Pending {
        int style;
        std::size_t at; // the off-word's backslash
    };
    std::vector<Pending> pending;
    std::size_t paragraph = std::wstring::npos;
    std::size_t from = header;
    while ((from = text.find(L'\\', from)) != std::wstring::npos) {
        const std::size_t word = from + 1;
        // A character follows, so the off-words seen so far really take effect and the paragraph
        // seen so far is not a trailing one. Both are forgotten.
        if (word < text.size() && text[word] == L'\'') {
            pending.clear();
            paragraph = std::wstring::npos;
            from = word;
            continue;
        }
        // Only the first paragraph word since the last character is remembered, so that the cut at
        // the end removes all that follow it.
        if (StartsWith(text, word, L"par")) {
            if (paragraph == std::wstring::npos)
                paragraph = from;
            from = word;
            continue;
        }
        bool off = false;
        const int style = StyleAt(text, word, off);
        if (style < 0) {
            from = word;
            continue;
        }
        if (off) {
            pending.push_back({style, from});
            from = word;
            continue;
        }
        auto match = std::find_if(pending.begin(), pending.end(),
                                  [&](const Pending& p) { return p.style == style; });
        if (match == pending.end()) {
            from = word;
            continue;
        }
        // "Off" then "on" of the same style: both go and the run goes on. The on-word takes
        // its blank with it, the off-word its "0" and its blank.
        const std::size_t tag = std::wcslen(kStyleWords[style]);
        const std::size_t offAt = match->at;
        if (from + tag + 1 < text.size())
            text.erase(from, tag + 2);
        // The on-word was erased first because it stands further on, so offAt is still right. For
        // bold, "\b0 \b " loses its 3-character on-word, then its 4-character off-word, and the
        // bold text before joins the bold text after.
        text.erase(offAt, std::min(tag + 3, text.size() - offAt));
        // Everything behind offAt has moved, so positions from there on are dropped. The scan
        // resumes at offAt and finds those words again; earlier entries remain valid.
        pending.erase(std::remove_if(pending.begin(), pending.end(),
                                     [&](const Pending& p) { return p.at >= offAt; }),
                      pending.end());
        if (paragraph != std::wstring::npos && paragraph >= offAt)
            paragraph = std::wstring::npos;
        from = offAt;
    }
    if (paragraph != std::wstring::npos) {
        // Cut where the paragraph word begins: the last character's escape stays whole.
        text.erase(paragraph);
        // The cut also took the brace that closes the RTF group, so it is put back.
        text += L"}";
    }
    return CString(std::move(text));
}

void CRichTextEms::CreateEmsFromRichIncText(CEmsMessage& message, const CString& rtf) {
    const std::wstring_view text = rtf.View();
    std::size_t from = text.find(kHeaderEnd);
    if (from == std::wstring_view::npos)
        return;
    std::vector<Run> kept;
    Run current;
    int position = 0;
    // Ends the open run at the present position and starts the next one there. A run with start -1
    // was never opened and is not kept.
    auto closeAndOpen = [&](Run next) {
        current.length = position - current.start;
        if (current.start >= 0)
            kept.push_back(current);
        next.start = position;
        next.length = -1;
        current = next;
    };
    while ((from = text.find(L'\\', from)) != std::wstring_view::npos) {
        const std::size_t word = from + 1;
        // Stepping past the backslash before any branch ensures that each continue makes progress.
        from = word;
        if (word < text.size() && text[word] == L'\'') {
            ++position;
            continue;
        }
        if (StartsWith(text, word, L"par")) {
            // A paragraph counts as two characters, the CR LF it stands for in the message text.
            position += 2;
            continue;
        }
        bool off = false;
        if (const int style = StyleAt(text, word, off); style >= 0) {
            if (off) {
                Run next = current;
                next.styles[style] = false;
                closeAndOpen(next);
            } else if (current.start < 0) {
                current.start = position;
                current.styles[style] = true;
            } else if (current.start == position) {
                // The open run is still empty, so the style is added in place; "\b\i" before a
                // character thus gives one run with both styles.
                current.styles[style] = true;
            } else {
                Run next = current;
                next.styles[style] = true;
                closeAndOpen(next);
            }
            continue;
        }
        const int size = SizeAt(text, word);
        if (size < 0)
            continue;
        const int emsSize = kEmsSizeOf[size];
        if (current.start >= 0 && current.start != position) {
            Run next = current;
            next.size = emsSize;
            closeAndOpen(next);
        } else if (current.start == position) {
            current.size = emsSize;
        } else if (size != CPPRichInk::kNormal) {
            current.start = position;
            current.size = emsSize;
        }
    }
    // The last run has no closing word and extends to the end of the text.
    if (current.start >= 0) {
        current.length = position - current.start;
        kept.push_back(current);
    }
    for (const Run& run : kept) {
        // Drops the plain stretches between formatted ones and the empty runs left by adjacent
        // words. With normal size, "\b \'41\'42\b0 \'43" yields a bold run at 0 of length 2 and a
        // plain one at 2 of length 1; only the first becomes an item.
        if ((!run.HasStyle() && run.size == CEmsFormatText::SIZE_NORMAL) || run.length <= 0)
            continue;
        message.m_items.Add(new CEmsFormatText(
            static_cast<WORD>(run.start), static_cast<WORD>(run.length), run.size, run.styles[0],
            run.styles[1], run.styles[2], run.styles[3]));
    }
}
