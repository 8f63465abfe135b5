#pragma once

// The framework's archive: typed values, strings and objects stored to and loaded from a CFile
// in the framework's byte layout, so that files written on the handheld read back here:
//  - numbers little-endian, in the size of the handheld's type (a wchar_t is 16 bits there);
//  - a CString as 0xFF, the u16 0xFFFE, its length in UTF-16 units (one byte below 255; else
//    0xFF and a u16 below 0xFFFE; else 0xFF, 0xFFFF and a u32), then UTF-16LE, no terminator.
//    Loading also takes the older 8-bit form (a length with no 0xFFFE marker, then
//    Windows-1252 bytes);
//  - counts as a u16 below 0xFFFF, else 0xFFFF and a u32;
//  - objects with their class name and schema the first time a class or an object appears,
//    and as a back reference after that.
// A C++ `long` is 64 bits on Linux and is archived as 8 bytes; use LONG (or int) for the
// handheld's 4-byte long.
//
// A short or damaged archive throws CArchiveException (endOfFile, or badIndex, badClass,
// badSchema, generic); failures of the file throw CFileException. Nothing is read past the
// data, and a length is checked against what the file still holds before memory is taken
// for it. Objects nest at most kMaxLoadDepth deep (deeper is a damaged archive, generic). A
// load that fails deletes every object it made, none of which has reached the caller, so a
// class whose destructor deletes what it holds must let go of what its own failed Serialize
// loaded before rethrowing.

#include "platform/base/Exception.h"
#include "platform/base/Object.h"
#include "platform/base/String.h"

#include <cstddef>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

class CFile;

class CArchive {
public:
    enum Mode { store = 0, load = 1, bNoFlushOnDelete = 2, bNoByteSwap = 4 };

    // The file must stay open while the archive is used; the archive does not close it.
    // The archive keeps a buffer of its own; lpBuf is accepted for the framework's signature.
    CArchive(CFile* pFile, UINT nMode, int nBufSize = 4096, void* lpBuf = nullptr);
    // Flushes what is stored unless closed, aborted or made with bNoFlushOnDelete; a failure
    // of that last flush is lost, so call Close to learn of it.
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    BOOL IsLoading() const { return (m_nMode & load) != 0; }
    BOOL IsStoring() const { return (m_nMode & load) == 0; }
    BOOL IsByteSwapping() const { return FALSE; }
    BOOL IsBufferEmpty() const { return m_nBufPos == m_nBufEnd; }
    CFile* GetFile() const { return m_pFile; }

    // The schema of the object being loaded, once; -1 after that and outside loading.
    UINT GetObjectSchema();
    void SetObjectSchema(UINT nSchema) { m_nObjectSchema = nSchema; }

    // Raw bytes. Read returns fewer than asked only at the end of the data.
    UINT Read(void* lpBuf, UINT nMax);
    void Write(const void* lpBuf, UINT nMax);
    // Storing: hands the buffer to the file. Loading: gives the unread part of the buffer back
    // to the file, so its position is where loading stopped.
    void Flush();
    void Close();
    void Abort();

    // Text lines in UTF-16LE: WriteString writes the text as it is; ReadString reads up to and
    // without the next "\n" (a "\r" before it is dropped) and is false at the end of the data.
    void WriteString(LPCTSTR lpsz);
    BOOL ReadString(CString& rString);
    LPTSTR ReadString(LPTSTR lpsz, UINT nMax);

    void WriteCount(DWORD dwCount);
    DWORD ReadCount();

    // Objects and classes with the framework's tags.
    void WriteObject(const CObject* pOb);
    CObject* ReadObject(const CRuntimeClass* pClass);
    void WriteClass(const CRuntimeClass* pClassRef);
    CRuntimeClass* ReadClass(const CRuntimeClass* pClassRefRequested = nullptr,
                             UINT* pSchema = nullptr, DWORD* pObTag = nullptr);
    void SerializeClass(const CRuntimeClass* pClassRef);

    CArchive& operator<<(BYTE by) { return Put(by); }
    CArchive& operator<<(char ch) { return Put(static_cast<BYTE>(ch)); }
    CArchive& operator<<(signed char ch) { return Put(static_cast<BYTE>(ch)); }
    CArchive& operator<<(bool b) { return Put(static_cast<BYTE>(b ? 1 : 0)); }
    CArchive& operator<<(WORD w) { return Put(w); }
    CArchive& operator<<(short s) { return Put(static_cast<WORD>(s)); }
    CArchive& operator<<(wchar_t ch);
    CArchive& operator<<(unsigned int u) { return Put(static_cast<DWORD>(u)); }
    CArchive& operator<<(int i) { return Put(static_cast<DWORD>(i)); }
    CArchive& operator<<(long l) { return Put(static_cast<ULONGLONG>(l)); }
    CArchive& operator<<(unsigned long l) { return Put(static_cast<ULONGLONG>(l)); }
    CArchive& operator<<(long long l) { return Put(static_cast<ULONGLONG>(l)); }
    CArchive& operator<<(unsigned long long l) { return Put(static_cast<ULONGLONG>(l)); }
    CArchive& operator<<(float f) { return Put(f); }
    CArchive& operator<<(double d) { return Put(d); }
    CArchive& operator<<(const CString& s);
    CArchive& operator<<(LPCTSTR lpsz) { return *this << CString(lpsz); }
    CArchive& operator<<(LPCSTR lpsz) { return *this << CString(lpsz); }

    CArchive& operator>>(BYTE& by) { return Get(by); }
    CArchive& operator>>(char& ch) { return GetAs<BYTE>(ch); }
    CArchive& operator>>(signed char& ch) { return GetAs<BYTE>(ch); }
    CArchive& operator>>(bool& b);
    CArchive& operator>>(WORD& w) { return Get(w); }
    CArchive& operator>>(short& s) { return GetAs<WORD>(s); }
    CArchive& operator>>(wchar_t& ch) { return GetAs<WORD>(ch); }
    CArchive& operator>>(unsigned int& u) { return GetAs<DWORD>(u); }
    CArchive& operator>>(int& i) { return GetAs<DWORD>(i); }
    CArchive& operator>>(long& l) { return GetAs<ULONGLONG>(l); }
    CArchive& operator>>(unsigned long& l) { return GetAs<ULONGLONG>(l); }
    CArchive& operator>>(long long& l) { return GetAs<ULONGLONG>(l); }
    CArchive& operator>>(unsigned long long& l) { return GetAs<ULONGLONG>(l); }
    CArchive& operator>>(float& f) { return Get(f); }
    CArchive& operator>>(double& d) { return Get(d); }
    CArchive& operator>>(CString& s);

    UINT m_nObjectSchema;
    CString m_strFileName;

    static constexpr int kMaxLoadDepth = 256;

private:
    template <class T> CArchive& Put(T value) {
        BYTE bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T)); // Linux targets are little-endian, as the format
        Write(bytes, sizeof(T));
        return *this;
    }
    template <class T> CArchive& Get(T& value) {
        BYTE bytes[sizeof(T)];
        ReadExactly(bytes, sizeof(T));
        std::memcpy(&value, bytes, sizeof(T));
        return *this;
    }
    template <class Stored, class T> CArchive& GetAs(T& value) {
        Stored stored{};
        Get(stored);
        value = static_cast<T>(stored);
        return *this;
    }

    CObject* LoadObject(const CRuntimeClass* pClass);
    void CheckLoading();
    void CheckStoring();
    // Reads nBytes or throws endOfFile.
    void ReadExactly(void* lpBuf, std::size_t nBytes);
    bool FillBuffer();
    void FlushStored();
    // What is left to load, when the file can tell.
    std::optional<unsigned long long> RemainingBytes() const;
    // Throws endOfFile when the file tells it holds fewer than nBytes more.
    void RequireRemaining(unsigned long long nBytes);
    DWORD ReadStringLength(bool& wide);
    void WriteStringLength(std::size_t units);
    [[noreturn]] void Fail(int cause) const;
    void CheckMapCount() const;

    struct LoadedEntry {
        CObject* object;
        CRuntimeClass* runtimeClass;
    };

    CFile* m_pFile;
    UINT m_nMode;
    std::vector<BYTE> m_buffer;
    std::size_t m_nBufPos = 0;
    std::size_t m_nBufEnd = 0; // loading: end of the bytes read; storing: unused
    bool m_bEndOfFile = false;

    // Objects and classes already stored, by their tag number; tag 0 is the null object.
    std::unordered_map<const void*, DWORD> m_storedTags;
    // Objects and classes already loaded, indexed by tag number.
    std::vector<LoadedEntry> m_loaded;
    // Schemas found in the archive for versionable classes.
    std::unordered_map<const CRuntimeClass*, UINT> m_loadedSchemas;
    DWORD m_nMapCount = 1;
    int m_nLoadDepth = 0; // objects being loaded, one inside the other
};

namespace platform::detail {

// A count of elements to load; a count no container can hold throws CArchiveException.
int ReadElementCount(CArchive& ar);

} // namespace platform::detail

CArchive& operator<<(CArchive& ar, const CObject* pOb);
CArchive& operator>>(CArchive& ar, CObject*& pOb);
CArchive& operator>>(CArchive& ar, const CObject*& pOb);
