// libFuzzer target: the AT reply reader over any line, walked the ways the engine reads its
// answers (prefixes, numbers, strings, lists, ranges), and the answer readers that need no
// phone: the operator list and the text-mode message header. Run by `make fuzz`; a crash found
// here becomes a test.

#include "gsm/AtReply.h"
#include "gsm/NetworkList.h"
#include "gsm/Sms.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Reaches the parsing step of the operator search without a phone.
class ParsingList : public CNetworkList {
public:
    ParsingList() : CNetworkList(Ptr<CGSMDevice>()) {}
    void Parse(CStringArray& lines) { ParseOperatorLines(lines); }
};

constexpr const wchar_t* kPrefixes[] = {L"+CMGR", L"+CMGL", L"+CPMS",  L"+CPBR", L"+CPBS",
                                        L"+COPS", L"+CREG", L"+CGREG", L"+CSQ",  L"+CCFC",
                                        L"+CLCC", L"+CLIP", L"+CPAS",  L"+CGMI", L"+CMGS"};

// Every read in turn, as long as one of them moves the cursor; the selector byte picks the
// order so that each kind meets the others' leftovers.
void Walk(CAtReply reply, std::uint8_t selector) {
    for (int step = 0; step < 64 && !reply.AtEnd(); ++step) {
        int number = 0;
        int last = 0;
        CString text;
        bool moved = false;
        switch ((selector + step) % 8) {
        case 0:
            moved = reply.OpenList();
            break;
        case 1:
            moved = reply.Range(number, last);
            break;
        case 2:
            moved = reply.CloseList();
            break;
        case 3:
            moved = reply.Number(number);
            break;
        case 4:
            moved = reply.OptionalNumber(number);
            break;
        case 5:
            moved = reply.QuotedString(text) || reply.String(text);
            break;
        case 6:
            moved = reply.RawField(text);
            break;
        default:
            reply.IsEmptyField();
            reply.FieldCount();
            reply.Rest();
            moved = reply.Skip();
            break;
        }
        if (!moved && !reply.Skip() && !reply.CloseList() && !reply.OpenList())
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t selector = data[0];
    // Bytes as the reader gets them from the line: one character each; '\n' ends an answer
    // line of a listing.
    CStringArray lines;
    std::wstring line;
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == '\n') {
            lines.Add(CString(line));
            line.clear();
        } else {
            line.push_back(static_cast<wchar_t>(data[i]));
        }
    }
    lines.Add(CString(line));

    for (int i = 0; i < lines.GetSize(); ++i) {
        const CString& text = lines[i];
        CAtReply::IsFinalError(text);
        Walk(CAtReply(text), selector);
        CAtReply any(text);
        CString prefix;
        if (any.AnyPrefix(prefix))
            Walk(any, static_cast<std::uint8_t>(selector + 1));
        for (const wchar_t* known : kPrefixes) {
            CAtReply reply(text);
            if (reply.Prefix(known))
                Walk(reply, selector);
        }
        CString value;
        CString head;
        CGSMDevice::splitline(text, head, value);
    }

    ParsingList list;
    CStringArray copy;
    copy.Copy(lines);
    list.Parse(copy);

    // A text-mode message: its header, then the rest as the body.
    CString joined;
    for (int i = 0; i < lines.GetSize(); ++i)
        joined += (i == 0 ? CString() : CString(L"\r\n")) + lines[i];
    CSmsText sms;
    sms.Extract(joined);
    return 0;
}
