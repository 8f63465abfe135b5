#pragma once

// The About box: the version and the build text.

#include "outside/facadel/NewLabel.h"

#include "platform/ui/Dialog.h"

class CAboutDlg : public CDialog {
public:
    static constexpr const wchar_t* kVersion = L"Version: 1.2";

    explicit CAboutDlg(CWnd* parent = nullptr);

    // "%s %s %s": the build date, the build time and "r".
    static CString BuildText();

protected:
    BOOL OnInitDialog() override;

private:
    CNewLabel m_label;
};
