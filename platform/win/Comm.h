#pragma once

// The handheld's serial ports on Linux character devices (a USB serial adapter, a UART, a
// pseudo-terminal).
//
// Port names stay the handheld's ("COM1:" ... "COM9:"); the device registry maps each to a
// Linux path: HKEY_LOCAL_MACHINE "Drivers\BuiltIn\Serial<n>" holds "Prefix" = "COM",
// "Index" = n (REG_DWORD) and "LinuxDevice" = the Linux path (REG_SZ), e.g. "/dev/ttyUSB0".
// SetSerialPortDevice writes such a key. A port whose key or device is missing fails to open
// with ERROR_FILE_NOT_FOUND; a port is opened by one handle at a time (ERROR_ACCESS_DENIED).
//
// Once a port exists, ReadFile, WriteFile, FlushFileBuffers and DeviceIoControl work on its
// handle through FileApi.h. Reads and writes follow the port's COMMTIMEOUTS as on the handheld:
//   ReadIntervalTimeout MAXDWORD with both read totals 0     returns at once with what is there;
//   ReadIntervalTimeout MAXDWORD, multiplier MAXDWORD,
//   0 < constant < MAXDWORD                                 waits up to constant for one byte;
//   all read values 0                                       waits until the buffer is full;
//   otherwise                                               total = multiplier * n + constant
//                                                           (0: none), interval between bytes.
// Waits sleep in poll() together with an eventfd, so SetCommMask, PurgeComm and CloseHandle
// wake them at once and an idle port uses no processor time.
//
// When the device goes away (the other end of a pseudo-terminal closes, a USB adapter is
// unplugged) a pending or next WaitCommEvent reports EV_DISC when the mask holds it, else EV_ERR;
// after that report waits, reads and writes fail with ERROR_DEV_NOT_EXIST and ClearCommError
// with ERROR_INVALID_HANDLE, so a comm-event thread ends instead of spinning.
//
// Line errors (framing, parity, overrun, break) come from the driver's error counters where the
// device keeps them (TIOCGICOUNT); pseudo-terminals keep none. Modem-line events (EV_CTS,
// EV_DSR, EV_RLSD, EV_RING) are noticed when a wait wakes and the lines have changed since the
// last look. A pseudo-terminal answers CTS, DSR and RLSD on while its other end is open; its ring
// line is the one its far end publishes (see TerminalLinesPath), if any.

#include "platform/base/Types.h"

#include <cstdint>
#include <string>
#include <string_view>

#ifndef MAXDWORD
#define MAXDWORD 0xFFFFFFFFu
#endif

// Events of SetCommMask / WaitCommEvent.
#define EV_RXCHAR 0x0001u
#define EV_RXFLAG 0x0002u
#define EV_TXEMPTY 0x0004u
#define EV_CTS 0x0008u
#define EV_DSR 0x0010u
#define EV_RLSD 0x0020u
#define EV_BREAK 0x0040u
#define EV_ERR 0x0080u
#define EV_RING 0x0100u
// The multiplexer's channel-disconnect event; a plain port reports it when its device vanishes.
#define EV_DISC 0x10000u

// ClearCommError's error word.
#define CE_RXOVER 0x0001u
#define CE_OVERRUN 0x0002u
#define CE_RXPARITY 0x0004u
#define CE_FRAME 0x0008u
#define CE_BREAK 0x0010u
#define CE_TXFULL 0x0100u
#define CE_IOE 0x0400u
#define CE_MODE 0x8000u

#define PURGE_TXABORT 0x0001u
#define PURGE_RXABORT 0x0002u
#define PURGE_TXCLEAR 0x0004u
#define PURGE_RXCLEAR 0x0008u

#define MS_CTS_ON 0x0010u
#define MS_DSR_ON 0x0020u
#define MS_RING_ON 0x0040u
#define MS_RLSD_ON 0x0080u

#define SETXOFF 1u
#define SETXON 2u
#define SETRTS 3u
#define CLRRTS 4u
#define SETDTR 5u
#define CLRDTR 6u
#define SETBREAK 8u
#define CLRBREAK 9u

#define NOPARITY 0u
#define ODDPARITY 1u
#define EVENPARITY 2u
#define MARKPARITY 3u
#define SPACEPARITY 4u

#define ONESTOPBIT 0u
#define ONE5STOPBITS 1u
#define TWOSTOPBITS 2u

#define DTR_CONTROL_DISABLE 0u
#define DTR_CONTROL_ENABLE 1u
#define DTR_CONTROL_HANDSHAKE 2u
#define RTS_CONTROL_DISABLE 0u
#define RTS_CONTROL_ENABLE 1u
#define RTS_CONTROL_HANDSHAKE 2u
#define RTS_CONTROL_TOGGLE 3u

#define CBR_300 300u
#define CBR_1200 1200u
#define CBR_2400 2400u
#define CBR_4800 4800u
#define CBR_9600 9600u
#define CBR_19200 19200u
#define CBR_38400 38400u
#define CBR_57600 57600u
#define CBR_115200 115200u

// The serial driver's device control codes: device type 0x1B, function n, buffered, any access
// (0x1B0000 + 4n). The comm calls on a handle that is not a plain serial port (a multiplexer
// port) become these codes; a plain port answers them through DeviceIoControl too.
#define IOCTL_SERIAL_SET_BREAK_ON 0x001B0004u
#define IOCTL_SERIAL_SET_BREAK_OFF 0x001B0008u
#define IOCTL_SERIAL_SET_DTR 0x001B000Cu
#define IOCTL_SERIAL_CLR_DTR 0x001B0010u
#define IOCTL_SERIAL_SET_RTS 0x001B0014u
#define IOCTL_SERIAL_CLR_RTS 0x001B0018u
#define IOCTL_SERIAL_SET_XOFF 0x001B001Cu
#define IOCTL_SERIAL_SET_XON 0x001B0020u
#define IOCTL_SERIAL_GET_WAIT_MASK 0x001B0024u
#define IOCTL_SERIAL_SET_WAIT_MASK 0x001B0028u
#define IOCTL_SERIAL_WAIT_ON_MASK 0x001B002Cu
#define IOCTL_SERIAL_GET_COMMSTATUS 0x001B0030u
#define IOCTL_SERIAL_GET_MODEMSTATUS 0x001B0034u
#define IOCTL_SERIAL_GET_PROPERTIES 0x001B0038u
#define IOCTL_SERIAL_SET_TIMEOUTS 0x001B003Cu
#define IOCTL_SERIAL_GET_TIMEOUTS 0x001B0040u
#define IOCTL_SERIAL_PURGE 0x001B0044u
#define IOCTL_SERIAL_SET_QUEUE_SIZE 0x001B0048u
#define IOCTL_SERIAL_IMMEDIATE_CHAR 0x001B004Cu
#define IOCTL_SERIAL_GET_DCB 0x001B0050u
#define IOCTL_SERIAL_SET_DCB 0x001B0054u
#define IOCTL_SERIAL_ENABLE_IR 0x001B0058u
#define IOCTL_SERIAL_DISABLE_IR 0x001B005Cu

struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
using LPDCB = DCB*;

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};
using LPCOMMTIMEOUTS = COMMTIMEOUTS*;

struct COMSTAT {
    DWORD fCtsHold : 1;
    DWORD fDsrHold : 1;
    DWORD fRlsdHold : 1;
    DWORD fXoffHold : 1;
    DWORD fXoffSent : 1;
    DWORD fEof : 1;
    DWORD fTxim : 1;
    DWORD fReserved : 25;
    DWORD cbInQue;
    DWORD cbOutQue;
};
using LPCOMSTAT = COMSTAT*;

// The output of IOCTL_SERIAL_GET_COMMSTATUS.
struct SERIAL_DEV_STATUS {
    DWORD Errors;
    COMSTAT ComStat;
};

// The input of IOCTL_SERIAL_SET_QUEUE_SIZE.
struct SERIAL_QUEUE_SIZES {
    DWORD cbInQueue;
    DWORD cbOutQueue;
};

// The output of IOCTL_SERIAL_GET_PROPERTIES (GetCommProperties).
struct COMMPROP {
    WORD wPacketLength;
    WORD wPacketVersion;
    DWORD dwServiceMask;
    DWORD dwReserved1;
    DWORD dwMaxTxQueue;
    DWORD dwMaxRxQueue;
    DWORD dwMaxBaud;
    DWORD dwProvSubType;
    DWORD dwProvCapabilities;
    DWORD dwSettableParams;
    DWORD dwSettableBaud;
    WORD wSettableData;
    WORD wSettableStopParity;
    DWORD dwCurrentTxQueue;
    DWORD dwCurrentRxQueue;
    DWORD dwProvSpec1;
    DWORD dwProvSpec2;
    WCHAR wcProvChar[1];
};
using LPCOMMPROP = COMMPROP*;

struct OVERLAPPED;

namespace platform {

// Maps a port name ("COM3:", any case, the ':' optional) to a Linux device path in the device
// registry; an empty path removes the mapping. False for a name that is not COM<n>.
bool SetSerialPortDevice(std::wstring_view portName, std::string_view linuxPath);

// A pseudo-terminal has no modem lines, so the program on its far end (the phone simulator) may
// publish the ones a modem would drive: a file at this path, named by the terminal's device
// numbers, holding a TerminalLines record. Its ring line (MS_RING_ON) then shows in
// GetCommModemStatus, and each rise, counted in the record, is an EV_RING, also one that came and
// went while no wait was looking. A record whose publisher is gone counts as all lines off.
struct TerminalLines {
    std::uint32_t lines;    // MS_* bits
    std::int32_t publisher; // process id of the far end
    std::uint32_t rises;    // times the ring line went on
};
std::string TerminalLinesPath(unsigned major, unsigned minor);

// Raises line errors (CE_* bits) on an open port as its driver would on a damaged line: a
// pending WaitCommEvent with EV_ERR in its mask wakes, and ClearCommError reports them. For
// devices that report errors out of band, and for tests on pseudo-terminals, which have none.
bool RaiseCommErrors(HANDLE port, DWORD errors);

} // namespace platform

BOOL GetCommState(HANDLE file, LPDCB dcb);
// Baud rate, byte size (5..8), parity (none, odd, even; mark and space where the device has
// them), stop bits (1 or 2), CTS/RTS handshake and XON/XOFF go to termios; a value the device
// refuses fails with ERROR_INVALID_PARAMETER and changes nothing.
BOOL SetCommState(HANDLE file, LPDCB dcb);
BOOL GetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts);
BOOL SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts);
// Any SetCommMask releases a pending WaitCommEvent, which then reports the mask 0.
BOOL SetCommMask(HANDLE file, DWORD eventMask);
BOOL GetCommMask(HANDLE file, LPDWORD eventMask);
// Blocks until an event of the mask happens. The overlapped argument must be null.
BOOL WaitCommEvent(HANDLE file, LPDWORD eventMask, OVERLAPPED* overlapped);
BOOL PurgeComm(HANDLE file, DWORD flags);
// Hands back and clears the line errors seen since the last call; cbInQue is the count of
// received bytes not yet read.
BOOL ClearCommError(HANDLE file, LPDWORD errors, LPCOMSTAT status);
BOOL GetCommModemStatus(HANDLE file, LPDWORD modemStatus);
BOOL EscapeCommFunction(HANDLE file, DWORD function);
// The kernel's buffers are sized by the kernel; the call only checks its handle.
BOOL SetupComm(HANDLE file, DWORD inQueue, DWORD outQueue);
