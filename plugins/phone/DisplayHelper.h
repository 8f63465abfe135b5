#pragma once

// The address of the current and last call and one message of its own on the phone display,
// through which the phone and other plug-ins show call progress, errors and short notices.

#include "platform/base/String.h"

class CSkinImage;
class PhoneDisplay;

class CDisplayHelper {
public:
    CDisplayHelper() = default;
    CDisplayHelper(const CDisplayHelper& other) = default;
    CDisplayHelper& operator=(const CDisplayHelper& other) = default;
    virtual ~CDisplayHelper() = default;

    void SetDisplay(PhoneDisplay* display) { m_pDisplay = display; }
    PhoneDisplay* GetDisplay() const { return m_pDisplay; }
    void SetSignalImage(CSkinImage* image) { m_pSignalImage = image; }
    CSkinImage* GetSignalImage() const { return m_pSignalImage; }

    // "Welcome" with the owner's name for 3500 ms.
    void welcomemsg();
    // Clears the address and every message.
    void resetdisplay();
    void settempandreset(int ms, const CString& text);
    void setfulltempandreset(int ms, const CString& l1, const CString& l2);
    void seterror(CString text);
    void seterror(int code);
    // Shows the name and number as an untimed message, replacing the previous one.
    void setaddress(const CString& name, const CString& number);
    void resetaddress();
    // "Last call" with the last address; false when there is none.
    bool setaddressfromlast();
    void updatelastaddress();
    void setcalladdress(const CString& name, const CString& number, int ms);
    void setmessage(const CString& l1, const CString& l2);
    void clearmessage();

    CString getname() const { return m_strName; }
    CString getnumber() const { return m_strNumber; }
    CString getlastname() const { return m_strLastName; }
    CString getlastnumber() const { return m_strLastNumber; }
    int GetOwnMessageId() const { return m_nOwnId; }

    static constexpr int kWelcomeMs = 3500;

private:
    void ShowOwn(const CString& l1, const CString& l2, int ms);
    static CString TranslatedNumber(const CString& number);

    PhoneDisplay* m_pDisplay = nullptr;
    CSkinImage* m_pSignalImage = nullptr;
    CString m_strName;
    CString m_strNumber;
    CString m_strLastName;
    CString m_strLastNumber;
    int m_nOwnId = 0;
};
