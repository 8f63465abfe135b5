/*
 * Converts EMS elements between hexadecimal text and item objects, with one handler class for each
 * kind of element. The manager owns the handlers and finds them by identifier, so they must be
 * registered before GetHandler can return them. The two directions take different text: ExtractPdu
 * expects it to start at the length octet, the identifier having served to choose the handler,
 * while CreatePdu writes the identifier too. A handler also keeps the last element it created and
 * its data length, so that state changes with every successful CreatePdu.
 */
#include "gsm/EmsItemManager.h"

#include "framework/Trace.h"
#include "gsm/EmsItem.h"
#include "gsm/GsmCoreTrace.h"
#include "gsm/PduCodec.h"

#include <algorithm>
#include <initializer_list>

namespace {

// Positioned elements: identifier, length, position, then data; one element never exceeds the
// octet a length can hold.
constexpr int kMaxElementData = 255;

int OctetAt(const CString& element, int index) {
    return CPduCodec::OctetAt(element.View(), static_cast<std::size_t>(index));
}

// "%02X" of each value's low octet.
CString Element(std::initializer_list<unsigned> octets) {
    std::wstring text;
    text.reserve(octets.size() * 2);
    for (unsigned octet : octets)
        CPduCodec::AppendOctet(text, octet & 0xFF);
    return CString(std::move(text));
}

} // namespace

// Returns the announced data length, or -1 after tracing an error. minimumCharacters counts hex
// digits from the length octet on, minimumOctets the data octets behind it. "03070201" with
// minimums 8 and 3 has three octets available and three announced, so 3 is returned. Surplus text
// behind the announced data is accepted. After success, octets 1 up to the returned value are
// present, and the extractors rely on that for their indexes.
int CEmsItemHandler::CheckElement(const CString& element, int minimumCharacters,
                                  int minimumOctets) {
    // The length octet is not part of the data it announces, and the division drops an odd last
    // digit.
    const int available = element.GetLength() / 2 - 1;
    // The -1 for a text without a full length octet lies below every minimum the handlers pass, so
    // such a text is rejected without being read.
    const int announced = element.GetLength() >= 2 ? OctetAt(element, 0) : -1;
    if (element.GetLength() < minimumCharacters || announced < minimumOctets ||
        available < announced) {
        GetGsmCoreTrace().Output(TRACE_ERROR, L"ExtractPdu(): Invalid PDU '%s'\n", element);
        return -1;
    }
    return announced;
}

// dataLength equals the length octet that was written: position included, identifier and length
// octets not. CreatePdu returns early for an item of the wrong type, so both fields then still
// describe the previous element.
CString CEmsItemHandler::Remember(CString element, int dataLength) {
    m_element = element;
    m_dataLength = static_cast<WORD>(dataLength);
    return element;
}

CEmsConcatenatedShortMessageHandler::CEmsConcatenatedShortMessageHandler()
    : CEmsItemHandler(CEmsConcatenatedShortMessage::kIdentifier) {}

CEmsItemUnknown* CEmsConcatenatedShortMessageHandler::ExtractPdu(const CString& element) {
    // Eight digits are the length octet and the three data octets read below.
    if (CheckElement(element, 8, 3) < 0)
        return nullptr;
    return new CEmsConcatenatedShortMessage(static_cast<WORD>(OctetAt(element, 1)),
                                            static_cast<WORD>(OctetAt(element, 2)),
                                            static_cast<WORD>(OctetAt(element, 3)));
}

// The cast yields null for a null item as well as for another item type, and both give an empty
// string. Reference 0x2A, total 3 and sequence 1 give "00032A0301".
CString CEmsConcatenatedShortMessageHandler::CreatePdu(CEmsItemUnknown* item) {
    auto* concatenated = dynamic_cast<CEmsConcatenatedShortMessage*>(item);
    if (concatenated == nullptr)
        return CString();
    return Remember(
        Element({CEmsConcatenatedShortMessage::kIdentifier, 3, concatenated->m_reference,
                 concatenated->m_total, concatenated->m_sequence}),
        3);
}

CEmsFormatTextHandler::CEmsFormatTextHandler() : CEmsItemHandler(CEmsFormatText::kIdentifier) {}

CEmsItemUnknown* CEmsFormatTextHandler::ExtractPdu(const CString& element) {
    // A longer element passes too, but octets behind the format octet are not read into the item.
    if (CheckElement(element, 8, 3) < 0)
        return nullptr;
    auto* format = new CEmsFormatText();
    format->m_pos = static_cast<WORD>(OctetAt(element, 1));
    format->m_length = static_cast<WORD>(OctetAt(element, 2));
    format->SetFormatOctet(static_cast<BYTE>(OctetAt(element, 3)));
    return format;
}

CString CEmsFormatTextHandler::CreatePdu(CEmsItemUnknown* item) {
    auto* format = dynamic_cast<CEmsFormatText*>(item);
    if (format == nullptr)
        return CString();
    // Position 5, length 10 and bold text with the default alignment give "0A03050A13".
    return Remember(Element({CEmsFormatText::kIdentifier, 3, format->m_pos, format->m_length,
                             format->GetFormatOctet()}),
                    3);
}

CEmsLargePictureHandler::CEmsLargePictureHandler()
    : CEmsItemHandler(CEmsLargePicture::kIdentifier) {}

CEmsItemUnknown* CEmsLargePictureHandler::ExtractPdu(const CString& element) {
    // Four digits cover the length and position octets, the least this element needs; the pixel
    // data itself may be short or absent.
    const int length = CheckElement(element, 4, 1);
    if (length < 0)
        return nullptr;
    auto* picture = new CEmsLargePicture();
    picture->m_pos = static_cast<WORD>(OctetAt(element, 1));
    // A large picture is 32 x 32 pixels; octets beyond them have no place.
    const int pixels = std::min(length - 1, CEmsLargePicture::kPixelOctets);
    // Octet 0 is the length and octet 1 the position, so the pixels begin at octet 2.
    for (int i = 0; i < pixels; ++i)
        picture->m_pixels.SetAt(i, static_cast<BYTE>(OctetAt(element, 2 + i)));
    return picture;
}

CString CEmsLargePictureHandler::CreatePdu(CEmsItemUnknown* item) {
    auto* picture = dynamic_cast<CEmsLargePicture*>(item);
    if (picture == nullptr)
        return CString();
    CString text;
    // The length octet is always 129, or 0x81, for the position and 128 pixel octets, however
    // short the element was when read. At position 4 the text begins "108104".
    text.Format(L"%02X%02X%02X", CEmsLargePicture::kIdentifier, CEmsLargePicture::kPixelOctets + 1,
                picture->m_pos & 0xFF);
    std::wstring pixels;
    // Reads 128 octets without asking for the array's size, so m_pixels must keep the size its
    // constructor gave it.
    for (int i = 0; i < CEmsLargePicture::kPixelOctets; ++i)
        CPduCodec::AppendOctet(pixels, picture->m_pixels.GetAt(i));
    text += CString(std::move(pixels));
    return Remember(text, CEmsLargePicture::kPixelOctets + 1);
}

CEmsMelodyHandler::CEmsMelodyHandler() : CEmsItemHandler(CEmsMelody::kIdentifier) {}

CEmsItemUnknown* CEmsMelodyHandler::ExtractPdu(const CString& element) {
    const int length = CheckElement(element, 4, 1);
    if (length < 0)
        return nullptr;
    auto* melody = new CEmsMelody();
    melody->m_pos = static_cast<WORD>(OctetAt(element, 1));
    // An iMelody element holds at most 128 octets.
    const int octets = std::min(length - 1, CEmsMelody::kMelodyOctets);
    for (int i = 0; i < octets; ++i)
        melody->m_melody.SetAt(i, static_cast<BYTE>(OctetAt(element, 2 + i)));
    // Must come after the copy loop, because the notes and header texts are derived from the
    // octets in m_melody.
    melody->ParseMelody();
    return melody;
}

// Writes the raw octets of m_melody, not the parsed notes, so a change to m_notes or the header
// texts does not reach the element. As with pictures, the array must still hold its full 128
// octets.
CString CEmsMelodyHandler::CreatePdu(CEmsItemUnknown* item) {
    auto* melody = dynamic_cast<CEmsMelody*>(item);
    if (melody == nullptr)
        return CString();
    CString text;
    text.Format(L"%02X%02X%02X", CEmsMelody::kIdentifier, CEmsMelody::kMelodyOctets + 1,
                melody->m_pos & 0xFF);
    std::wstring octets;
    for (int i = 0; i < CEmsMelody::kMelodyOctets; ++i)
        CPduCodec::AppendOctet(octets, melody->m_melody.GetAt(i));
    text += CString(std::move(octets));
    return Remember(text, CEmsMelody::kMelodyOctets + 1);
}

CEmsBinaryHandler::CEmsBinaryHandler() : CEmsItemHandler(CEmsBinary::kIdentifier) {}

CEmsItemUnknown* CEmsBinaryHandler::ExtractPdu(const CString& element) {
    const int length = CheckElement(element, 4, 1);
    if (length < 0)
        return nullptr;
    auto* binary = new CEmsBinary();
    binary->m_pos = static_cast<WORD>(OctetAt(element, 1));
    // The length comes from a single octet and includes the position, so at most 254 octets are
    // stored here.
    BYTE data[kMaxElementData];
    for (int i = 0; i < length - 1; ++i)
        data[i] = static_cast<BYTE>(OctetAt(element, 2 + i));
    // An announced length of 1 means a position without data and stores an empty payload;
    // CheckElement has ruled out 0, so the count is never negative.
    binary->SetData(data, length - 1);
    return binary;
}

CString CEmsBinaryHandler::CreatePdu(CEmsItemUnknown* item) {
    auto* binary = dynamic_cast<CEmsBinary*>(item);
    if (binary == nullptr)
        return CString();
    // m_count and m_data can be changed separately, so the smaller one counts. The position takes
    // one of the 255 octets a length can announce: of 300 data octets the first 254 are written,
    // with length octet FF.
    const int count = std::min(
        {static_cast<int>(binary->m_count), binary->m_data.GetSize(), kMaxElementData - 1});
    CString text;
    text.Format(L"%02X%02X%02X", CEmsBinary::kIdentifier, count + 1, binary->m_pos & 0xFF);
    std::wstring octets;
    for (int i = 0; i < count; ++i)
        CPduCodec::AppendOctet(octets, binary->m_data.GetAt(i));
    text += CString(std::move(octets));
    return Remember(text, count + 1);
}

CEmsAddressingScheme8BitHandler::CEmsAddressingScheme8BitHandler()
    : CEmsItemHandler(CEmsAddressingScheme8Bit::kIdentifier) {}

CEmsItemUnknown* CEmsAddressingScheme8BitHandler::ExtractPdu(const CString& element) {
    if (CheckElement(element, 6, 2) < 0)
        return nullptr;
    return new CEmsAddressingScheme8Bit(static_cast<BYTE>(OctetAt(element, 1)),
                                        static_cast<BYTE>(OctetAt(element, 2)));
}

CString CEmsAddressingScheme8BitHandler::CreatePdu(CEmsItemUnknown* item) {
    auto* ports = dynamic_cast<CEmsAddressingScheme8Bit*>(item);
    if (ports == nullptr)
        return CString();
    CString text;
    // Destination port 1 and originator port 2 give "04020102"; there is no position octet in this
    // element.
    text.Format(L"%02X%02X%02X%02X", CEmsAddressingScheme8Bit::kIdentifier, 2,
                ports->m_destinationPort, ports->m_originatorPort);
    return Remember(text, 2);
}

CEmsItemManager::~CEmsItemManager() {
    POSITION position = m_handlers.GetStartPosition();
    // GetNextAssoc moves the position on before the handler is deleted, so the walk does not
    // depend on the deleted object.
    while (position != nullptr) {
        WORD identifier = 0;
        void* handler = nullptr;
        m_handlers.GetNextAssoc(position, identifier, handler);
        delete static_cast<CEmsItemHandler*>(handler);
    }
    m_handlers.RemoveAll();
}

// Takes ownership of the handler. One already registered for the same identifier is deleted, so
// pointers obtained earlier from GetHandler for that identifier become invalid.
void CEmsItemManager::RegisterHandler(CEmsItemHandler* handler) {
    if (handler == nullptr)
        return;
    void* previous = nullptr;
    // Registering the same object twice must not delete it, since the map would then store a
    // dangling pointer.
    if (m_handlers.Lookup(handler->GetIdentifier(), previous) && previous != handler)
        delete static_cast<CEmsItemHandler*>(previous);
    m_handlers.SetAt(handler->GetIdentifier(), handler);
}

// The handler stays owned by the manager and must not be deleted by the caller; null means that
// none is registered for the identifier.
CEmsItemHandler* CEmsItemManager::GetHandler(WORD identifier) const {
    void* handler = nullptr;
    if (!m_handlers.Lookup(identifier, handler))
        return nullptr;
    return static_cast<CEmsItemHandler*>(handler);
}

// A repeated call replaces these five handlers with new ones, which also discards their remembered
// elements. It adds none for CEmsAddressingScheme8Bit.
void CEmsItemManager::RegisterEmsHandlers() {
    RegisterHandler(new CEmsConcatenatedShortMessageHandler());
    RegisterHandler(new CEmsFormatTextHandler());
    RegisterHandler(new CEmsLargePictureHandler());
    RegisterHandler(new CEmsMelodyHandler());
    RegisterHandler(new CEmsBinaryHandler());
}
