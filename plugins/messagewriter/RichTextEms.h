#pragma once

// The composer's body in rich text turned into EMS text formatting: the plain text trimmed of
// its closing line breaks, the body's RTF with merged style runs and without its closing
// paragraph marks, and the formatting items built from it.
//
// Positions count characters of the message text: each "\'" escape counts one and each word
// beginning "par" two (a carriage return and a line feed); nothing else advances them. The
// rich-ink control writes every character as an escape, so these positions are the text's.

#include "platform/base/String.h"

class CEmsMessage;

class CRichTextEms {
public:
    // Removes the run of "\r\n" pairs that ends the text.
    static CString StripText(const CString& text);
    // Merges an "off" word directly followed by the "on" word of the same style and cuts the
    // paragraph marks after the last character.
    static CString StripRichInkText(const CString& rtf);
    // Appends a formatting item for every run with a style or a size and a length.
    static void CreateEmsFromRichIncText(CEmsMessage& message, const CString& rtf);
};
