#pragma once

// The sizes dialog: the name and number lengths written to the SIM and the phone, either as the
// phone reports them or as the user sets them, with an autodetect that probes the phone books.

#include "gsm/NumberExtractor.h"

#include "platform/ui/Dialog.h"

#include <functional>

class CProgramSettings;

class CNameSizesDlg : public CDialog {
public:
    static constexpr int kMaxLength = 400;
    static constexpr int kFirstProbe = 40;
    static constexpr int kFirstStep = 20;

    explicit CNameSizesDlg(CWnd* parent = nullptr);

    CProgramSettings* m_pSettings = nullptr;
    // Phone name, phone number, SIM name, SIM number.
    int m_reported[4] = {0, 0, 0, 0};
    CNumberExtractor* m_pSimExtractor = nullptr;
    CNumberExtractor* m_pPhoneExtractor = nullptr;
    int m_nSimFreeIndex = 0;
    int m_nPhoneFreeIndex = 0;

    // The longest length in 1 .. kMaxLength that `accepts` takes, 0 when it takes none:
    // grows from kFirstProbe by a doubling step until a refusal, halves from a first refusal,
    // then closes in between the longest accepted and the shortest refused length.
    static int ProbeLength(const std::function<bool(int)>& accepts);

    // Runs the autodetect without asking first (the button asks).
    void Autodetect();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    // Probes one length of one memory; the result shows in `field`. 0 when nothing was taken.
    int ProbeMemory(CNumberExtractor* extractor, int index, bool name, UINT field);
};
