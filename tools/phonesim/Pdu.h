#pragma once

// Octet-level handling of the three short message TPDUs a phone meets: SUBMIT from the
// terminal, DELIVER to it and STATUS-REPORT. Just enough to turn a SUBMIT into a DELIVER, make a
// report, and show stored messages in text mode; it is no general codec.

#include "tools/phonesim/Text.h"

#include <ctime>
#include <optional>

namespace phonesim {

constexpr std::uint8_t kTypeInternational = 145;
constexpr std::uint8_t kTypeUnknown = 129;
constexpr std::uint8_t kTypeAlphanumeric = 0xD0;

struct Address {
    std::string number; // "+" in front for the international type
    std::uint8_t type = kTypeUnknown;
};
Address MakeAddress(std::string_view number, std::optional<int> type = std::nullopt);
bool SameNumber(const Address& a, const Address& b);

enum class Alphabet { Default, EightBit, Ucs2 };
Alphabet DcsAlphabet(std::uint8_t dcs);

// TP address (length in digits) and service centre address (length in octets).
Bytes EncodeAddress(const Address& address);
Bytes EncodeSca(const Address& address);
bool DecodeAddress(const Bytes& pdu, size_t& pos, Address& address);
bool DecodeSca(const Bytes& pdu, size_t& pos, Address& address);

// Seven semi-octets with the time zone in quarters of an hour.
Bytes EncodeTimestamp(std::time_t when);
std::string FormatTimestamp(const Bytes& stamp); // yy/MM/dd,hh:mm:ss+zz

constexpr std::uint8_t kMtiDeliver = 0;
constexpr std::uint8_t kMtiSubmit = 1;
constexpr std::uint8_t kMtiStatusReport = 2;
constexpr std::uint8_t kFoStatusReportRequest = 0x20;
constexpr std::uint8_t kFoUserDataHeader = 0x40;
constexpr std::uint8_t kFoReplyPath = 0x80;
constexpr std::uint8_t kFoMoreMessages = 0x04; // set: no more messages (DELIVER, REPORT)

struct Submit {
    std::uint8_t firstOctet = 0x11; // SUBMIT, relative validity
    std::uint8_t reference = 0;
    Address destination;
    std::uint8_t pid = 0;
    std::uint8_t dcs = 0;
    Bytes validity;
    std::uint8_t udl = 0;
    Bytes userData;
};
std::optional<Submit> ParseSubmit(const Bytes& tpdu);
Bytes EncodeSubmit(const Submit& submit);

struct Deliver {
    std::uint8_t firstOctet = kFoMoreMessages;
    Address originator;
    std::uint8_t pid = 0;
    std::uint8_t dcs = 0;
    Bytes timestamp;
    std::uint8_t udl = 0;
    Bytes userData;
};
std::optional<Deliver> ParseDeliver(const Bytes& tpdu);
Bytes EncodeDeliver(const Deliver& deliver);
Deliver DeliverFromSubmit(const Submit& submit, const Address& originator, std::time_t when);

struct StatusReport {
    std::uint8_t firstOctet = kMtiStatusReport | kFoMoreMessages;
    std::uint8_t reference = 0;
    Address recipient;
    Bytes timestamp;
    Bytes discharge;
    std::uint8_t status = 0;
};
std::optional<StatusReport> ParseStatusReport(const Bytes& tpdu);
Bytes EncodeStatusReport(const StatusReport& report);

// User data as characters, without the user data header.
std::u32string DecodeUserData(std::uint8_t dcs, std::uint8_t firstOctet, std::uint8_t udl,
                              const Bytes& userData);
// Text into user data of the alphabet of dcs; false when it does not fit one message.
bool EncodeUserData(std::u32string_view text, std::uint8_t dcs, std::uint8_t& udl, Bytes& ud);

Bytes PackSeptets(const Bytes& septets);
Bytes UnpackSeptets(const Bytes& octets, size_t count);

} // namespace phonesim
