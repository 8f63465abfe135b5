#pragma once

// Named trace parts. Each part writes the types its mask lets through to the one sink of the
// process; the mask is read from the registry on the part's first line after a sink exists.

#include "platform/base/Format.h"
#include "platform/base/String.h"
#include "platform/base/Types.h"

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

enum TRACETYPE {
    TRACE_INFO = 1,
    TRACE_WARNING = 2,
    TRACE_ERROR = 4,
    TRACE_TIME = 8,
    TRACE_CTORDTOR = 16,
    TRACE_MEMORY = 32,
    // Always passed on, whatever the mask, to the sink's WriteCritical.
    TRACE_CRITICAL = 128,
};

class CPartTrace;

class CTraceSink {
public:
    virtual ~CTraceSink() = default;
    virtual void Write(CPartTrace* part, const CString& typeText, const CString& message) = 0;
    virtual void WriteCritical(CPartTrace* part, const CString& message) = 0;

protected:
    // Runs `firstUse` exactly once for the sink's lifetime, even when several threads bring
    // their first line at the same moment; the others wait until it has finished. A sink that
    // opens its file on the first line does it through here, so the file is never opened twice.
    template <typename Function> void OnFirstUse(Function&& firstUse) {
        std::call_once(firstUseDone, std::forward<Function>(firstUse));
    }

private:
    std::once_flag firstUseDone;
};

class CPartTrace {
public:
    explicit CPartTrace(const CString& name);
    CPartTrace(const CPartTrace& other);
    CPartTrace& operator=(const CPartTrace& other);
    ~CPartTrace();

    // The arguments are formatted with the layer's checked formatter, so a CString may be
    // passed for %s. Nothing is formatted when the line does not pass.
    template <typename... Args>
    void Output(TRACETYPE type, const wchar_t* format, const Args&... args) {
        if (!Passes(type))
            return;
        Emit(type, platform::FormatChecked(format != nullptr ? format : L"", args...));
    }
    // For callers that forward their own variable arguments.
    void OutputV(TRACETYPE type, const wchar_t* format, va_list args);

    void Enable(TRACETYPE type);
    void Disable(TRACETYPE type);

    CString GetPartName() const { return partName; }
    int GetCurrentTypes() const { return currentTypes.load(std::memory_order_relaxed); }
    void SetCurrentTypes(int types);

    static CString FormatType(TRACETYPE type);

private:
    // Loads the mask on the first call after a sink exists; true when `type` is to be written.
    bool Passes(TRACETYPE type);
    void LoadMask();
    void Emit(TRACETYPE type, const std::wstring& message);

    CString partName;
    std::atomic<int> currentTypes{0};
    std::atomic<bool> loaded{false};
};

class CTraceManager {
public:
    CTraceManager() = default;
    // Deletes the sink (and any sink it replaced).
    ~CTraceManager();
    CTraceManager(const CTraceManager&) = delete;
    CTraceManager& operator=(const CTraceManager&) = delete;

    void AddPart(CPartTrace* part);
    // A part leaves the list when it is destroyed, so a part of an unloaded library is never
    // handed out again.
    void RemovePart(CPartTrace* part);
    int GetPartCount() const;
    CPartTrace* GetPart(int index) const;

    // Takes ownership. A replaced sink is kept until the manager goes, since another thread
    // may still be writing through it.
    void SetSink(CTraceSink* sink);
    CTraceSink* GetSink() const { return sink.load(std::memory_order_acquire); }

    void SetRegPath(HKEY root, const CString& path);
    HKEY GetRegRoot() const;
    CString GetRegPath() const;

private:
    mutable std::mutex lock; // guards parts, retiredSinks, regRoot, regPath
    std::vector<CPartTrace*> parts;
    std::atomic<CTraceSink*> sink{nullptr};
    std::vector<CTraceSink*> retiredSinks;
    HKEY regRoot = nullptr;
    CString regPath;
};

// The process's manager, created on first use. It is never destroyed, so parts and objects
// that trace from static destructors of any library stay safe at process exit.
CTraceManager* GetTraceManager();

// The library's own parts: "Common" for the registry, timer, file and system helpers, "Base"
// for the rest of the small building blocks.
CPartTrace& GetCommonTrace();
CPartTrace& GetBaseTrace();
