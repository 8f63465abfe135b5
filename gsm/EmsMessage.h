#pragma once

// A message to send before it is cut into SMS parts: the text, its EMS items and the
// SMS-SUBMIT settings. Counting and splitting leave the message itself unchanged.

#include "gsm/Sms.h"

#include <vector>

using CSmsOutArray = CTypedPtrArray<CPtrArray, CSmsOut*>;

class CEmsMessage : public CSmsOut {
public:
    CEmsMessage() = default;
    ~CEmsMessage() override;

    // The number of parts GetSmsArray would give.
    int GetSmsCount();
    // Appends new parts (owned by the caller) and returns their number. Parts of a split
    // message each carry a concatenation element with one reference.
    int GetSmsArray(CSmsOutArray& parts);
    // Text mode: slices of 160 characters, no headers.
    int GetTextSmsArray(CSmsOutArray& parts);

private:
    struct PlannedItem {
        const CEmsItemUnknown* source;
        int position; // in the message text
        int length;
    };
    struct PlannedPart {
        int start = 0;
        int characters = 0;
        std::vector<PlannedItem> items;
    };

    int SplitEms(CSmsOutArray* parts);
    std::vector<PlannedPart> Plan(bool concatenated, const std::vector<int>& cost);
    // What each character of the text costs: septets, or octets for 8- and 16-bit text.
    std::vector<int> CharacterCosts();
    CSmsOut* CreateSms();
};
