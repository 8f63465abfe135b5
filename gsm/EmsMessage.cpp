/*
 * Cuts a message's text and EMS items into parts that each fit one SMS. CharacterCosts prices the
 * characters, Plan fills parts greedily from those prices and the item sizes, and SplitEms turns
 * the plan into CSmsOut objects or just counts it. The first plan leaves no room for a
 * concatenation element; when it needs more than one part, the whole message is planned again with
 * that room reserved. Text mode bypasses this and slices by character count. The source message is
 * only read, so counting and splitting can be repeated.
 */
#include "gsm/EmsMessage.h"

#include "framework/Trace.h"
#include "gsm/CharacterSet.h"
#include "gsm/GsmCoreTrace.h"

#include <algorithm>
#include <deque>
#include <random>

namespace {

constexpr int kMaxUserDataOctets = 140;
// The same 140 octets seen as 7-bit units: 140 * 8 / 7 = 160.
constexpr int kMaxSeptets = 160;
// Identifier and length octets, then three data octets: reference, part count and part number.
constexpr int kConcatenationOctets = 5;
constexpr int kTextModeCharacters = 160;

BYTE DrawReference() {
    // One generator per thread, seeded once: two messages split within the same tick still get
    // different references.
    thread_local std::minstd_rand generator(std::random_device{}() ^ GetTickCount());
    // The range starts at 1, so a split message never carries reference 0.
    return static_cast<BYTE>(std::uniform_int_distribution<int>(1, 255)(generator));
}

} // namespace

CEmsMessage::~CEmsMessage() = default;

// A null array makes SplitEms stop after planning: no part is allocated and no reference is drawn.
int CEmsMessage::GetSmsCount() {
    return SplitEms(nullptr);
}

int CEmsMessage::GetSmsArray(CSmsOutArray& parts) {
    return SplitEms(&parts);
}

int CEmsMessage::GetTextSmsArray(CSmsOutArray& parts) {
    const int length = m_text.GetLength();
    int start = 0;
    // The body runs before the test, so an empty text still gives one empty part. With 161
    // characters, slices start at 0 and 160; with exactly 160 the loop ends after the first.
    do {
        CSmsOut* part = CreateSms();
        part->m_text = m_text.Mid(start, kTextModeCharacters);
        parts.Add(part);
        start += kTextModeCharacters;
    } while (start < length);
    return parts.GetSize();
}

// Copies the sending settings but neither text nor items, which the callers fill in. A setting
// added to CSmsOut has to be copied here too, or split messages lose it. The part gets its own
// clone of the character set, so it shares none with the message.
CSmsOut* CEmsMessage::CreateSms() {
    auto* part = new CSmsOut();
    part->m_address = m_address;
    part->m_serviceCenter = m_serviceCenter;
    part->m_rejectDuplicates = m_rejectDuplicates;
    part->m_validityFormat = m_validityFormat;
    part->m_validityRelative = m_validityRelative;
    part->m_validityAbsolute = m_validityAbsolute;
    std::copy_n(m_validityEnhanced, kEnhancedValidityOctets, part->m_validityEnhanced);
    part->m_statusReportRequest = m_statusReportRequest;
    part->m_replyPath = m_replyPath;
    part->m_messageReference = m_messageReference;
    part->m_dataCoding = m_dataCoding;
    part->m_protocolIdentifier = m_protocolIdentifier;
    if (m_characterSet != nullptr)
        part->SetCharacterSet(m_characterSet->Clone());
    return part;
}

std::vector<int> CEmsMessage::CharacterCosts() {
    const std::wstring_view text = m_text.View();
    const ALPHABET alphabet = GetAlphabet(m_dataCoding);
    std::vector<int> cost(text.size());
    switch (alphabet) {
    case ALPHABET_7BIT:
        CharacterSet().SeptetCounts(text, cost.data());
        break;
    case ALPHABET_8BIT:
        std::fill(cost.begin(), cost.end(), 1);
        break;
    case ALPHABET_16BIT:
        // Outside the 16-bit range a character is a surrogate pair, never cut.
        for (std::size_t i = 0; i < text.size(); ++i)
            cost[i] = static_cast<unsigned>(text[i]) > 0xFFFF ? 4 : 2;
        break;
    }
    return cost;
}

// Walks text and items together in position order, closing a part when the next item or character
// does not fit. The costs must hold one entry for each character of the text. An empty message
// still yields one part.
std::vector<CEmsMessage::PlannedPart> CEmsMessage::Plan(bool concatenated,
                                                        const std::vector<int>& cost) {
    const int textLength = m_text.GetLength();
    const ALPHABET alphabet = GetAlphabet(m_dataCoding);
    const int reserved = concatenated ? kConcatenationOctets : 0;
    // In 7-bit text the header is rounded up to whole septets. With only the concatenation
    // element, header is 5 + 1 = 6 octets, (48 + 6) / 7 = 7 septets, leaving 153 for text. In
    // octets the same header leaves 134, or 67 characters of 2 octets.
    auto fits = [&](int units, int itemOctets) {
        int header = itemOctets + reserved;
        if (header > 0)
            ++header; // the header length octet
        if (alphabet == ALPHABET_7BIT)
            return units + (header * 8 + 6) / 7 <= kMaxSeptets;
        return units + header <= kMaxUserDataOctets;
    };

    std::vector<int> order;
    for (int i = 0; i < m_items.GetSize(); ++i)
        if (m_items.GetAt(i) != nullptr)
            order.push_back(i);
    // An item placed beyond the text counts as standing at its start.
    auto positionOf = [&](int index) {
        const int position = m_items.GetAt(index)->GetPos();
        return position > textLength ? 0 : position;
    };
    // Stable, so items at the same position keep their order in the message.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return positionOf(a) < positionOf(b); });
    // A deque because closePart puts the remainders of cut items back at the front.
    std::deque<PlannedItem> pending;
    for (int index : order) {
        const CEmsItemUnknown* item = m_items.GetAt(index);
        pending.push_back({item, positionOf(index), item->GetLength()});
    }

    std::vector<PlannedPart> parts;
    PlannedPart part;
    int units = 0;
    int itemOctets = 0;
    int position = 0;

    // Ends the current part and starts the next at `position`. An item whose range runs on is cut
    // in two: with a part covering 0 to 153, an item at 100 of length 100 keeps 53 here and
    // continues at 153 with 47. A part without characters keeps its items uncut; handing them back
    // would rebuild the same part forever.
    auto closePart = [&]() {
        const int end = part.start + part.characters;
        std::vector<PlannedItem> continued;
        std::vector<PlannedItem> kept;
        for (PlannedItem& item : part.items) {
            const int itemEnd = item.position + item.length;
            if (item.length > 0 && itemEnd > end && part.characters > 0) {
                if (item.position >= end) {
                    // Nothing of its range is in this part: it moves whole.
                    continued.push_back(item);
                    continue;
                }
                continued.push_back({item.source, end, itemEnd - end});
                item.length = end - item.position;
            }
            kept.push_back(item);
        }
        part.items = std::move(kept);
        // The remainders start where the next part does, so putting them in front keeps `pending`
        // sorted.
        pending.insert(pending.begin(), continued.begin(), continued.end());
        parts.push_back(std::move(part));
        part = PlannedPart{};
        part.start = position;
        units = 0;
        itemOctets = 0;
    };

    for (;;) {
        bool closed = false;
        // Items due at this position go in before the character that stands there.
        while (!pending.empty() && pending.front().position <= position) {
            const PlannedItem item = pending.front();
            const int size = item.source->GetSize();
            // Only the element's octets count here; the characters in its range are paid for as
            // text.
            if (fits(units, itemOctets + size)) {
                part.items.push_back(
                    {item.source, std::max(item.position, part.start), item.length});
                itemOctets += size;
                pending.pop_front();
            } else if (part.characters == 0 && part.items.empty()) {
                // Larger than any part can carry: it cannot be sent at all.
                GetGsmCoreTrace().Output(TRACE_ERROR,
                                         L"EMS element %d of %d octets does not fit into an SMS.\n",
                                         static_cast<int>(item.source->GetIdentifier()), size);
                pending.pop_front();
            } else {
                // The item stays in `pending` and is tried again in the fresh part. The flag is
                // needed because `break` leaves only the inner loop.
                closePart();
                closed = true;
                break;
            }
        }
        if (closed)
            continue;
        // Text is taken only up to the next item, so that item gets its turn before later
        // characters use up the room.
        const int boundary =
            pending.empty() ? textLength : std::min(pending.front().position, textLength);
        while (position < boundary &&
               fits(units + cost[static_cast<std::size_t>(position)], itemOctets)) {
            units += cost[static_cast<std::size_t>(position)];
            ++position;
            ++part.characters;
        }
        if (position < boundary) {
            closePart();
            continue;
        }
        // This last close also cuts ranges that run past the end of the text: what it returns to
        // `pending` is not planned any more.
        if (pending.empty() && position >= textLength) {
            closePart();
            break;
        }
    }
    return parts;
}

int CEmsMessage::SplitEms(CSmsOutArray* parts) {
    // Concatenated exactly when one part does not hold everything; then every part carries
    // the element, whose octets are planned in from the start.
    const std::vector<int> cost = CharacterCosts();
    std::vector<PlannedPart> plan;
    int units = 0;
    for (int value : cost)
        units += value;
    // Text beyond one part's room needs no trial without the element.
    const bool surelyLong =
        units > (GetAlphabet(m_dataCoding) == ALPHABET_7BIT ? kMaxSeptets : kMaxUserDataOctets);
    if (!surelyLong)
        plan = Plan(false, cost);
    // 160 septets without items stay one part; 161 are planned with the element and become 153 +
    // 8.
    const bool concatenated = surelyLong || plan.size() > 1;
    if (concatenated)
        plan = Plan(true, cost);
    const int count = static_cast<int>(plan.size());
    if (parts == nullptr)
        return count;

    // Drawn once before the loop, since the shared reference is what ties the parts together for
    // the receiver.
    const BYTE reference = concatenated ? DrawReference() : 0;
    for (int i = 0; i < count; ++i) {
        const PlannedPart& planned = plan[static_cast<std::size_t>(i)];
        CSmsOut* part = CreateSms();
        part->m_text = m_text.Mid(planned.start, planned.characters);
        if (concatenated)
            part->m_items.Add(new CEmsConcatenatedShortMessage(reference, static_cast<WORD>(count),
                                                               static_cast<WORD>(i + 1)));
        for (const PlannedItem& item : planned.items) {
            CEmsItemUnknown* copy = item.source->Clone();
            // Positions in the plan refer to the whole text, those in a part to its own text: an
            // item continued at 153 in a part starting at 153 gets 0.
            copy->m_pos = static_cast<WORD>(item.position - planned.start);
            // Items without a range keep their zero length; the others take the share cut for this
            // part.
            if (copy->m_length > 0)
                copy->m_length = static_cast<WORD>(item.length);
            part->m_items.Add(copy);
        }
        parts->Add(part);
    }
    return count;
}
