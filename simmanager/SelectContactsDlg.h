#pragma once

// The select-contacts dialog: which numbers of a contact go into the SIM or the phone, five
// rows to a page, each a label, a number and a check box.

#include "gsm/NumberExtractor.h"

#include "platform/base/String.h"
#include "platform/ui/Dialog.h"

#include <vector>

class CProgramSettings;

class CSelectContactsDlg : public CDialog {
public:
    static constexpr int kRowsPerPage = 5;
    // Room kept in a label for the number type in brackets.
    static constexpr int kTypeRoom = 4;

    struct Row {
        CString label;
        CString number;
        CString type;
        bool checked = false;
    };

    explicit CSelectContactsDlg(CWnd* parent = nullptr);

    void AddNumber(const CString& type, const CString& number);
    const std::vector<Row>& Rows() const { return m_rows; }
    std::vector<Row>& Rows() { return m_rows; }
    int GetPage() const { return m_nPage; }

    // "Family, Given" and "Given Family" into each other; a name with neither stays.
    static CString ReverseName(const CString& name);
    // "%s(%s)" with the name cut to (limit - 4), never below 0 characters.
    static CString Label(const CString& name, const CString& type, int nameLimit);

    CString m_strName;
    CProgramSettings* m_pSettings = nullptr;
    bool m_bSimAvailable = true;
    bool m_bPhoneAvailable = true;
    // Out: the memory chosen.
    MEMORYTYPE m_memory = MEMORYTYPE_SIM;

    // The dialog's buttons, for the owner and tests.
    void ShowPage(int page);
    void SetAllChecks(bool checked);
    void Relabel();
    void ChooseMemory(MEMORYTYPE memory);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void ReadPage();
    void FillPage();
    int NameLimit() const;
    int NumberLimit() const;

    std::vector<Row> m_rows;
    int m_nPage = 0;
    MEMORYTYPE m_limitsOf = MEMORYTYPE_SIM;
};
