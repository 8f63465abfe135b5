// libFuzzer target: PDU decoding of every message type, text-mode headers, element readers
// and a split-and-encode round trip. Run by `make fuzz`; a crash found here becomes a test.

#include "gsm/EmsItemManager.h"
#include "gsm/EmsMessage.h"
#include "gsm/Sms.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

CEmsItemManager& Manager() {
    static CEmsItemManager* manager = [] {
        auto* created = new CEmsItemManager();
        created->RegisterEmsHandlers();
        created->RegisterHandler(new CEmsAddressingScheme8BitHandler());
        return created;
    }();
    return *manager;
}

// Mostly well-formed hexadecimal, so the fuzzer reaches the fields behind the lengths; with the
// high bit of the selector the bytes are taken as characters as they are.
CString TextOf(const std::uint8_t* data, std::size_t size, bool raw) {
    std::wstring text;
    static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
    for (std::size_t i = 0; i < size; ++i) {
        if (raw) {
            text.push_back(static_cast<wchar_t>(data[i]));
        } else {
            text.push_back(kDigits[data[i] >> 4]);
            text.push_back(kDigits[data[i] & 0xF]);
        }
    }
    return CString(std::move(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t selector = data[0];
    const CString text = TextOf(data + 1, size - 1, (selector & 0x80) != 0);
    CEmsItemManager& manager = Manager();
    switch (selector & 0x07) {
    case 0: {
        CSmsIn sms;
        if (sms.Extract(text, &manager))
            sms.Create(&manager);
        break;
    }
    case 1: {
        CSmsOut sms;
        if (sms.Extract(text, &manager)) {
            CSmsOut again;
            again.Extract(sms.Create(&manager), &manager);
        }
        break;
    }
    case 2: {
        CSmsStatusReport report;
        report.Extract(text, &manager);
        break;
    }
    case 3: {
        CSmsText sms;
        sms.Extract(text);
        CSmsHelper::GetMessageType(text);
        break;
    }
    case 4: {
        for (WORD identifier : {0x00, 0x04, 0x0A, 0x0C, 0x10, 0x1A})
            delete manager.GetHandler(identifier)->ExtractPdu(text);
        break;
    }
    default: {
        // Any received text split again and encoded part by part.
        CSmsIn received;
        received.Extract(text, &manager);
        CEmsMessage message;
        message.m_text = received.m_text + received.m_text + received.m_text;
        message.m_dataCoding = received.m_dataCoding;
        for (int i = 0; i < received.m_items.GetSize(); ++i)
            message.m_items.Add(received.m_items[i]->Clone());
        CSmsOutArray parts;
        message.GetSmsArray(parts);
        for (int i = 0; i < parts.GetSize(); ++i) {
            CSmsOut back;
            back.Extract(parts[i]->Create(&manager), &manager);
            delete parts[i];
        }
        break;
    }
    }
    return 0;
}
