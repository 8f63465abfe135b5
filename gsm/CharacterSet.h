#pragma once

// Conversions between the suite's UTF-16 text and the device alphabets: the GSM 7-bit default
// alphabet, a variant for phones that place '@' and the euro sign elsewhere, and PC code page 437.

#include "platform/base/String.h"

#include <string>
#include <string_view>

class CCharacterSet {
public:
    CCharacterSet() = default;
    CCharacterSet(const CCharacterSet&) {}
    CCharacterSet& operator=(const CCharacterSet&) { return *this; }
    virtual ~CCharacterSet() = default;

    // One character each way; one unit always gives one code, no escapes.
    unsigned short ConvertFromUnicode(unsigned short ch) { return Convert(ch, false); }
    unsigned short ConvertToUnicode(unsigned short ch) { return Convert(ch, true); }
    CString ConvertFromUnicode(const CString& text) { return StringConvertHelper(text, false); }
    CString ConvertToUnicode(const CString& text) { return StringConvertHelper(text, true); }

    // Septet form of user data: characters of the extension table take the escape 0x1B and a
    // second code, so brackets, braces and the euro sign survive instead of becoming spaces.
    void TextToSeptets(std::wstring_view text, std::string& septets);
    // Septets (one per byte, 0x00-0x7F) back to text; an escape reads the extension table.
    void SeptetsToText(const unsigned char* septets, std::size_t count, std::wstring& text);
    // Septets a character takes in user data: 1, or 2 for an extension character.
    int SeptetCount(wchar_t ch);
    // SeptetCount of every character of `text`, into `counts` (one entry per character).
    void SeptetCounts(std::wstring_view text, int* counts);

protected:
    CString StringConvertHelper(const CString& text, bool toUnicode);

private:
    virtual unsigned short Convert(unsigned short ch, bool toUnicode) = 0;
    // The code behind an escape (from UTF-16) or the character it stands for (towards UTF-16);
    // kNoExtension when the set has none.
    virtual unsigned short ConvertExtension(unsigned short ch, bool toUnicode);
    // Fixed tables of a set whose conversions are lookups, so that the user-data codec asks
    // once per message instead of once per character; null: ask Convert each time.
    // Septet code (128 entries) to UTF-16, as Convert(code, true) answers.
    virtual const unsigned short* SeptetTable() const { return nullptr; }
    // UTF-16 below 0x100 (256 entries) to its septet form in user data: the code, or
    // kEscaped plus the extension code.
    virtual const unsigned short* UserDataTable() const { return nullptr; }

public:
    // A new set of the same kind; a copied message needs a set of its own. Last in the slot
    // order, behind the conversions.
    virtual CCharacterSet* Clone() const = 0;

    static constexpr unsigned short kNoExtension = 0xFFFF;
    static constexpr unsigned short kEscape = 0x1B;
    static constexpr unsigned short kEscaped = 0x100;
};

class CCharacterSetDefault : public CCharacterSet {
public:
    CCharacterSet* Clone() const override { return new CCharacterSetDefault; }

private:
    unsigned short Convert(unsigned short ch, bool toUnicode) override;
    unsigned short ConvertExtension(unsigned short ch, bool toUnicode) override;
    const unsigned short* SeptetTable() const override;
    const unsigned short* UserDataTable() const override;
};

class CCharacterSetDefaultModified : public CCharacterSet {
public:
    CCharacterSet* Clone() const override { return new CCharacterSetDefaultModified; }

private:
    unsigned short Convert(unsigned short ch, bool toUnicode) override;
    unsigned short ConvertExtension(unsigned short ch, bool toUnicode) override;
    const unsigned short* SeptetTable() const override;
    const unsigned short* UserDataTable() const override;
};

class CCharacterSetPCCP437 : public CCharacterSet {
public:
    CCharacterSet* Clone() const override { return new CCharacterSetPCCP437; }

private:
    unsigned short Convert(unsigned short ch, bool toUnicode) override;
};
