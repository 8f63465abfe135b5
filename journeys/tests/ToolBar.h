#pragma once

// The tool bar along the bottom of the phone program's screen, as a journey taps it: one
// button per view (bitmaps, no text), in the shipped order. A tap on a view's button shows the
// view; a tap on the button of the view already shown opens that service's menu.

#include "tools/testkit/BoxFolders.h"
#include "tools/testkit/Journey.h"
#include "tools/testkit/Suite.h"

#include <string>

namespace journeys {

enum class View { Keypad, AddressBook, Boxes, Writer };

// A tool-bar button is named after the service whose view it shows.
inline const wchar_t* ToolButtonName(View view) {
    switch (view) {
    case View::Keypad:
        return L"CKeypadService";
    case View::AddressBook:
        return L"CAddressService";
    case View::Boxes:
        return L"CBoxService";
    case View::Writer:
        return L"CMessageWriterService";
    }
    return L"";
}

inline bool TapToolButton(testkit::ProgramScreen& screen, View view) {
    return screen.TapControl(ToolButtonName(view));
}

// The number as an SMS-SUBMIT carries it: its digits in swapped pairs, padded with F.
inline std::string SemiOctets(const std::string& number) {
    std::string digits;
    for (char c : number)
        if (c >= '0' && c <= '9')
            digits += c;
    if (digits.size() % 2 != 0)
        digits += 'F';
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        std::swap(digits[i], digits[i + 1]);
    return digits;
}

// How many SMS-SUBMITs the phone simulator took.
inline int SubmitCount(const std::string& log) {
    int count = 0;
    for (std::size_t at = log.find("<- AT+CMGS="); at != std::string::npos;
         at = log.find("<- AT+CMGS=", at + 1))
        ++count;
    return count;
}

using testkit::PollUntil;

// Waits for a run equal to `text` (WaitFor also takes a run that only contains it).
inline bool WaitForExactly(testkit::ProgramScreen& screen, const std::wstring& text) {
    return screen.WaitUntil([&] {
        for (const auto& run : screen.Texts())
            if (run.text == text)
                return true;
        return false;
    });
}

// A call from `number` that rings and ends unanswered: a missed call in the call log.
inline bool MissedCall(testkit::Suite& suite, const std::string& number) {
    auto& screen = suite.Screen();
    return suite.Sim().Ctl("call " + number).empty() && screen.WaitFor(L"Incoming Call") &&
           suite.Sim().Ctl("hangup").empty() && screen.WaitUntilGone(L"Incoming Call");
}

// The box view on a folder chosen from its folder selector, the strip at the view's top (which
// the data monitor's strip covers until it is hidden).
inline bool OpenBoxFolder(testkit::ProgramScreen& screen, const std::wstring& folder) {
    return TapToolButton(screen, View::Boxes) && testkit::ChooseBoxFolder(screen, folder);
}

} // namespace journeys
