#pragma once

// The applet's data connections in the platform: the connection manager's destination and
// entries in the registry, the web proxy entry, the dialling location "Mobile", the data modem's
// device configuration (its dial modifier carries the GPRS context command) and the phone-book
// entry with its dial parameters.

#include "platform/base/Array.h"
#include "platform/base/String.h"
#include "platform/base/Types.h"

#include <vector>

class CConnectionSettings {
public:
    enum Type { GPRS = 0, GSM = 1 };

    CString m_strName;
    int m_nType = GPRS;
    CString m_strAdditionalCommands;
    CString m_strAccessPointName;
    CString m_strDialNumber;
    CString m_strUserName;
    CString m_strPassword;
    CString m_strDNS = L"0.0.0.0";
    CString m_strIPAddress;
    CString m_strAlternateDNS = L"0.0.0.0";
    bool m_bIPHeaderCompression = true;
    bool m_bSoftwareCompression = true;
    bool m_bPasswordRequired = false;
};

class CConnectionEntry {
public:
    CString m_strDisplayName;
    CString m_strEntryName;
    CString m_strDeviceName;
    CString m_strPort;
    int m_nFlags = 0;
};

class CDialOverrides {
public:
    CString m_strGPRSDialNumber;
};

class CConnectionSetup {
public:
    CConnectionSettings* m_pSettings = nullptr;
    CConnectionEntry* m_pEntry = nullptr;
    CDialOverrides* m_pOverrides = nullptr;
};

class CConnection {
public:
    // The dial modifier's longest text, without its terminator.
    static constexpr int kMaxDialModifier = 255;
    // The line-shutdown calls made before giving up on the TAPI instance going away.
    static constexpr int kShutdownTries = 3;

    CConnection() = default;

    bool SetDestination(const CString& name, const CString& identifier);
    bool SetProxyDestination(const CString& identifier, DWORD proxyType);
    bool SetupModem(HINSTANCE instance, const CConnectionSetup& setup, const CString& deviceName);
    bool SetModemToDestination(const CString& entryName, bool passwordRequired, bool enabled,
                               const CString& identifier);
    bool SetActiveConnection(const CString& entryName, const CString& identifier);
    bool DeleteConnection(const CString& entryName);
    bool GetConnections(const CString& filter, CStringArray& names);
    bool SetDialPattern();

    // The dial modifier for a connection.
    static CString BuildDialModifier(const CConnectionSettings& settings);
    // The dotted text as an address, the first part in the most significant byte.
    static DWORD DottedToAddress(const CString& text);
    static CString AddressToDotted(DWORD address);
    // Writes the dial modifier into a modem configuration record of `size` bytes: the text at
    // byte 22, cut to what the record holds; the baud rate and the blind-dial option.
    static void StoreDialModifier(BYTE* record, std::size_t size, const CString& modifier);
    static CString ReadDialModifier(const BYTE* record, std::size_t size);

    // How long SetupModem waits between shutdown calls (tests shorten it).
    DWORD m_dwShutdownRetryMs = 2000;

private:
    // The data modem's configuration read in SetupModem, empty when no line matched.
    bool ReadModemConfig(HINSTANCE instance, const CString& deviceName, const CString& modifier,
                         std::vector<BYTE>& config);

    void* m_hConnection = nullptr;
};

// Reads a stored connection into the records (the Connections page's edit): the entry's phone
// number, options, addresses, its device configuration's dial modifier, and "RequirePw".
bool LoadConnection(const CString& name, CConnectionSetup& setup);
