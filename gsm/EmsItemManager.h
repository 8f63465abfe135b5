#pragma once

// Readers and writers of EMS information elements, one handler per element identifier, and the
// manager that maps identifiers to them.

#include "platform/base/Map.h"
#include "platform/base/String.h"
#include "platform/base/Types.h"

class CEmsItemUnknown;

class CEmsItemHandler {
public:
    explicit CEmsItemHandler(WORD identifier) : m_identifier(identifier) {}
    CEmsItemHandler(const CEmsItemHandler&) = delete;
    CEmsItemHandler& operator=(const CEmsItemHandler&) = delete;
    virtual ~CEmsItemHandler() = default;

    // `element` starts at the element's length octet; null when it is too short.
    virtual CEmsItemUnknown* ExtractPdu(const CString& element) = 0;
    // The element text from its identifier octet on; empty for an item of another kind.
    virtual CString CreatePdu(CEmsItemUnknown* item) = 0;

    WORD GetIdentifier() const { return m_identifier; }

protected:
    // Octets of a length-prefixed element text, or -1 after tracing a refusal when the text
    // holds fewer than `minimumOctets` data octets or fewer than its length octet announces.
    int CheckElement(const CString& element, int minimumCharacters, int minimumOctets);
    CString Remember(CString element, int dataLength);

    WORD m_identifier;
    // The last element written: writing is not re-entrant, callers encode on one thread.
    WORD m_dataLength = 0;
    CString m_element;
};

class CEmsConcatenatedShortMessageHandler : public CEmsItemHandler {
public:
    CEmsConcatenatedShortMessageHandler();
    CEmsItemUnknown* ExtractPdu(const CString& element) override;
    CString CreatePdu(CEmsItemUnknown* item) override;
};

class CEmsFormatTextHandler : public CEmsItemHandler {
public:
    CEmsFormatTextHandler();
    CEmsItemUnknown* ExtractPdu(const CString& element) override;
    CString CreatePdu(CEmsItemUnknown* item) override;
};

class CEmsLargePictureHandler : public CEmsItemHandler {
public:
    CEmsLargePictureHandler();
    CEmsItemUnknown* ExtractPdu(const CString& element) override;
    CString CreatePdu(CEmsItemUnknown* item) override;
};

class CEmsMelodyHandler : public CEmsItemHandler {
public:
    CEmsMelodyHandler();
    CEmsItemUnknown* ExtractPdu(const CString& element) override;
    CString CreatePdu(CEmsItemUnknown* item) override;
};

class CEmsBinaryHandler : public CEmsItemHandler {
public:
    CEmsBinaryHandler();
    CEmsItemUnknown* ExtractPdu(const CString& element) override;
    CString CreatePdu(CEmsItemUnknown* item) override;
};

class CEmsAddressingScheme8BitHandler : public CEmsItemHandler {
public:
    CEmsAddressingScheme8BitHandler();
    CEmsItemUnknown* ExtractPdu(const CString& element) override;
    CString CreatePdu(CEmsItemUnknown* item) override;
};

class CEmsItemManager {
public:
    CEmsItemManager() : m_handlers(10) {}
    CEmsItemManager(const CEmsItemManager&) = delete;
    CEmsItemManager& operator=(const CEmsItemManager&) = delete;
    ~CEmsItemManager();

    // Takes ownership; replaces (and deletes) a handler registered under the same identifier.
    void RegisterHandler(CEmsItemHandler* handler);
    CEmsItemHandler* GetHandler(WORD identifier) const;

    // The session's set, in its order: concatenation, text formatting, large picture, melody
    // and binary data.
    void RegisterEmsHandlers();

private:
    CMapWordToPtr m_handlers;
};
