#pragma once

// The entry dialog: a new or changed SIM or phone entry, its name and number kept within the
// memory's lengths.

#include "gsm/NumberExtractor.h"

#include "platform/base/String.h"
#include "platform/ui/Dialog.h"

class CProgramSettings;

class CModifyContactDlg : public CDialog {
public:
    explicit CModifyContactDlg(CWnd* parent = nullptr);

    bool m_bModify = false;
    bool m_bSimAvailable = true;
    bool m_bPhoneAvailable = true;
    CProgramSettings* m_pSettings = nullptr;
    CString m_strName;
    CString m_strNumber;
    // In: the memory to start with; out: the memory chosen.
    MEMORYTYPE m_memory = MEMORYTYPE_SIM;

    // The limits of a memory: name, then number.
    int NameLimit(MEMORYTYPE memory) const;
    int NumberLimit(MEMORYTYPE memory) const;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void Limit(UINT id, int length);
    // False when the user wants to edit the text again.
    bool FitText(CString& text, int limit, const wchar_t* question);
};
