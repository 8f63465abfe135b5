/*
 * Turns a stored PDU text into a message object. KindForFlags gets the direction from an item's
 * flags, and Decode picks the class for it, sets the alphabet and extracts the contents. What
 * can't be decoded gives false or null, so callers test the result.
 */
#include "plugins/sms/SmsCodec.h"

#include "plugins/sms/SmsItem.h"

#include "gsm/CharacterSet.h"
#include "gsm/EmsItemManager.h"
#include "gsm/GSMPreferences.h"
#include "gsm/GsmDialect.h"
#include "gsm/Sms.h"

namespace textwell {

namespace {
constexpr int kTypeDeliver = 0;
constexpr int kTypeStatusReport = 2;
} // namespace

CEmsItemManager& ItemManager() {
    // The handlers keep no state of a message, so the threads share one set.
    static CEmsItemManager* manager = [] {
        // The handlers are registered before the pointer is published, and the language runs this
        // initialisation once even when several threads arrive together. The manager is not
        // deleted.
        auto* made = new CEmsItemManager;
        made->RegisterEmsHandlers();
        return made;
    }();
    return *manager;
}

bool UsesModifiedCharacterSet() {
    return gsmpref != nullptr && gsmpref->m_dwDeviceType == DEVICETYPE_FALCOM;
}

bool KindForFlags(unsigned flags, PduKind& kind) {
    // Received is tested first and wins over the outgoing flags. When no flag matches, kind is
    // left unset.
    if (flags & kSmsReceived) {
        kind = PduKind::Incoming;
        return true;
    }
    if (flags & (kSmsSent | kSmsInOutbox | kSmsNotSent)) {
        kind = PduKind::Outgoing;
        return true;
    }
    return false;
}

std::unique_ptr<CSms> Decode(const CString& pdu, PduKind kind) {
    if (pdu.IsEmpty())
        return nullptr;
    std::unique_ptr<CSms> message;
    if (kind == PduKind::Outgoing) {
        message = std::make_unique<CSmsOut>();
    } else {
        const int type = CSmsHelper::GetMessageType(pdu);
        if (type == kTypeStatusReport)
            message = std::make_unique<CSmsStatusReport>();
        else if (type == kTypeDeliver)
            message = std::make_unique<CSmsIn>();
        else
            return nullptr;
    }
    // The alphabet has to be in place before Extract, which turns the PDU into text.
    if (UsesModifiedCharacterSet())
        message->SetCharacterSet(new CCharacterSetDefaultModified);
    if (!message->Extract(pdu, &ItemManager()))
        return nullptr;
    message->m_pdu = pdu;
    return message;
}

} // namespace textwell
