#pragma once

// The serial and modem ports the drivers have loaded, with their friendly names, and the real
// port the port switch program owns.

#include "platform/base/Array.h"
#include "platform/base/String.h"

class CSerialDeviceSupport {
public:
    CSerialDeviceSupport() = default;
    CSerialDeviceSupport(const CSerialDeviceSupport&) = delete;
    CSerialDeviceSupport& operator=(const CSerialDeviceSupport&) = delete;

    // False only when "Drivers\Active" cannot be opened; the lists are then unchanged.
    bool identifyports();
    bool isportsidentified() const { return identified; }
    CString findport(const CString& friendlyName);
    bool getrealport(CString& friendlyName, CString& port);
    CString underscore2space(const CString& text);
    int convertport2int(const CString& port);

    int getcount() const { return ports.GetSize(); }
    CString getport(int i) const { return i >= 0 && i < ports.GetSize() ? ports[i] : CString(); }
    CString getfriendlyname(int i) const {
        return i >= 0 && i < friendlyNames.GetSize() ? friendlyNames[i] : CString();
    }
    bool isvirtual(int i) const {
        return i >= 0 && i < virtualFlags.GetSize() && virtualFlags[i] != 0;
    }

private:
    CStringArray ports;
    CStringArray friendlyNames;
    CByteArray virtualFlags;
    bool identified = false;
};
