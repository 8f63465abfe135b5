#pragma once

// Phone-book extractors: one phone book of the attached phone, the SIM's or the phone's own, read
// and written entry by entry over "+CPBS", "+CPBR" and "+CPBW". CNumberExtractor is the
// interface the address book and the SIM manager hold, so that a simulated one can stand in when
// no phone is attached.

#include "gsm/GSMDevice.h"

#include "platform/base/Array.h"
#include "platform/base/String.h"

#include <memory>

class CCharacterSet;

enum MEMORYTYPE {
    MEMORYTYPE_SIM = 0,
    MEMORYTYPE_PHONE = 1,
};

class CExtractorContact {
public:
    CExtractorContact(const CString& name, const CString& number, int index, MEMORYTYPE memory);
    virtual ~CExtractorContact();

    CString m_strName; // UTF-16
    CString m_strNumber;
    int m_nIndex = 0; // the location in its phone book
    MEMORYTYPE m_memoryType = MEMORYTYPE_SIM;
};

using CExtractorContactArray = CTypedPtrArray<CPtrArray, CExtractorContact*>;

class CNumberExtractor {
public:
    CNumberExtractor() = default;
    virtual ~CNumberExtractor();

    virtual bool Init() = 0;
    virtual bool Uninit() = 0;
    virtual bool IsOk() = 0;
    virtual bool GetAll(CExtractorContactArray& contacts) = 0;
    virtual bool GetRange(int first, int last, CExtractorContactArray& contacts) = 0;
    virtual bool Get(unsigned index, CString& name, CString& number) = 0;
    virtual bool Delete(unsigned index) = 0;
    virtual bool Add(unsigned index, CString& name, CString& number) = 0;
    virtual bool Modify(unsigned index, CString& name, CString& number) = 0;
    virtual bool InitSize() = 0;
    virtual int GetMemorySize() = 0;
    virtual int GetFirstIndex() = 0;
    virtual int GetMaxNameSize() = 0;
    virtual int GetMaxNumberSize() = 0;

    void EnableErrorMessages() { m_bErrorMessages = true; }
    void DisableErrorMessages() { m_bErrorMessages = false; }

protected:
    bool m_bErrorMessages = true;
};

class CSIMExtractor : public CNumberExtractor {
public:
    CSIMExtractor();
    explicit CSIMExtractor(MEMORYTYPE memory);
    // A copy takes its own device reference and shares the character set.
    CSIMExtractor(const CSIMExtractor& other);
    CSIMExtractor& operator=(const CSIMExtractor& other);
    ~CSIMExtractor() override;

    bool SetDevice(Ptr<CGSMDevice> device);

    bool Init() override;
    bool Uninit() override;
    bool IsOk() override;
    bool GetAll(CExtractorContactArray& contacts) override;
    bool GetRange(int first, int last, CExtractorContactArray& contacts) override;
    bool Get(unsigned index, CString& name, CString& number) override;
    bool Delete(unsigned index) override;
    bool Add(unsigned index, CString& name, CString& number) override;
    bool Modify(unsigned index, CString& name, CString& number) override;
    bool InitSize() override;
    int GetMemorySize() override;
    int GetFirstIndex() override { return m_nFirstIndex; }
    int GetMaxNameSize() override { return m_nMaxNameLength; }
    int GetMaxNumberSize() override { return m_nMaxNumberLength; }

    MEMORYTYPE GetMemoryType() const { return m_memoryType; }

    // Forgets the memory last selected with "+CPBS" (a log-off: the next phone may differ).
    static void ForgetSelectedMemory(CGSMCorePref* preferences);

protected:
    bool SetMemoryType();
    bool InterpretLine(const CString& line, CExtractorContact*& contact);
    bool ReadLines(const CString& command, int timeout, CExtractorContactArray& contacts);
    bool ShowError(const CString& command, const CString& text);

private:
    Ptr<CGSMDevice> m_device;
    MEMORYTYPE m_memoryType = MEMORYTYPE_SIM;
    int m_nFirstIndex = 0;
    int m_nLastIndex = 0;
    int m_nMaxNameLength = 0;
    int m_nMaxNumberLength = 0;
    std::shared_ptr<CCharacterSet> m_characterSet; // made by Init, dropped by Uninit
};

// Answers with made-up entries; needs no phone.
class CSimulatedExtractor : public CNumberExtractor {
public:
    explicit CSimulatedExtractor(MEMORYTYPE memory = MEMORYTYPE_SIM) : m_memoryType(memory) {}

    bool Init() override { return true; }
    bool Uninit() override { return true; }
    bool IsOk() override { return true; }
    bool GetAll(CExtractorContactArray& contacts) override;
    bool GetRange(int first, int last, CExtractorContactArray& contacts) override;
    bool Get(unsigned, CString&, CString&) override { return true; }
    bool Delete(unsigned) override { return true; }
    bool Add(unsigned, CString&, CString&) override { return true; }
    bool Modify(unsigned, CString&, CString&) override { return true; }
    bool InitSize() override { return true; }
    int GetMemorySize() override { return kMemorySize; }
    int GetFirstIndex() override { return 1; }
    int GetMaxNameSize() override { return 16; }
    int GetMaxNumberSize() override { return 20; }

    static constexpr int kMemorySize = 30;

private:
    MEMORYTYPE m_memoryType;
};

// A copy of the number keeping only "0"-"9", "#", "*", "+" and "p".
CString filterdialdigits(const CString& number);
// 145 for a number that begins with "+" (after white space), else 129.
int numbertype(const CString& number);
