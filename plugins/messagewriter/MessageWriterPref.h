#pragma once

// The message writer's settings under the product's "\MessageWriter" key. The SMS plug-in
// reads ResendTimes from here.

#include "framework/Preferences.h"

class MessageWriterPref : public ModulePreferences {
public:
    // Retries of a failed send the page accepts: the SMS plug-in counts them, so a negative
    // or huge value would mean no attempt at all or retries for ever.
    static constexpr int kMostResendTimes = 99;

    MessageWriterPref();
    MessageWriterPref(const MessageWriterPref& other) = default;
    MessageWriterPref& operator=(const MessageWriterPref& other) = default;

    const wchar_t* getnclassname() const override;
    const wchar_t* getnclass() const override;
    bool isnclass(const wchar_t* name) const override;
    bool isnclassderivedfrom(const wchar_t* name) const override;

    bool load() override;
    bool save() override;
    bool reset() override;
    ModulePreferences* clone() const override;

    // The key's path under the application's root key.
    static CString KeyPath();

    bool OnlyMobileNbr = false;
    bool StatusReport = false;
    bool UnicodeSms = false;
    BYTE Validity = 255;
    bool SendConfirm = true;
    int ResendTimes = 5;
};
