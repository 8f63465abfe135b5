#pragma once
// Decoding of stored PDU texts for the store, the items and the detail view: one EMS item
// manager for the whole library, and the modified default alphabet where the phone needs it.

#include "platform/base/String.h"

#include <memory>

class CSms;
class CEmsItemManager;

namespace textwell {

enum class PduKind { Incoming, Outgoing };

CEmsItemManager& ItemManager();
// A new decoded message (CSmsIn, CSmsStatusReport or CSmsOut), or null when it does not decode.
std::unique_ptr<CSms> Decode(const CString& pdu, PduKind kind);
// The kind that item flags ask for; false when such a message is not decoded.
bool KindForFlags(unsigned flags, PduKind& kind);
// 12: the modified default alphabet.
bool UsesModifiedCharacterSet();

} // namespace textwell
