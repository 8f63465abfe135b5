#pragma once

// Key-to-text tables loaded from ".lan" language files. Untranslated keys show as they are.

#include "platform/base/Map.h"
#include "platform/base/String.h"

#include <string_view>

class CTranslator {
public:
    CTranslator();
    explicit CTranslator(const CString& path);
    virtual ~CTranslator() = default;
    CTranslator(const CTranslator&) = delete;
    CTranslator& operator=(const CTranslator&) = delete;

    virtual CString Translate(const CString& key);
    // False, with the table as it was, when the file cannot be opened; otherwise the table is
    // replaced by the file's entries.
    virtual bool Open(const CString& path);

    // Fills the table from a file's contents (UTF-16LE after the byte-order mark FF FE, else
    // the ANSI code page); lines end with CR LF, LF, CR or NUL.
    void Parse(std::string_view fileBytes);

protected:
    bool Lookup(const CString& key, CString& text) const;

private:
    CMapStringToString table;
};

// A plug-in's own table, falling back to the global translator.
class CServiceTranslator : public CTranslator {
public:
    CServiceTranslator() = default;
    CString Translate(const CString& key) override;
};

extern CTranslator translator;
