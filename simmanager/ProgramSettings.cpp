/*
 * Keeps the program's settings in one registry key under HKEY_LOCAL_MACHINE. Load reads the values
 * in a fixed order and gives up at the first required one that is missing, while Save tries to
 * write every value whatever fails. After a failed Load the caller can apply a second set of
 * defaults, and limits reported by the phone can later replace the stored sizes.
 */
#include "simmanager/ProgramSettings.h"

#include "simmanager/SimTrace.h"

#include "framework/Registry.h"

#include "platform/base/Registry.h"

namespace {

constexpr int kLoadFailureSize = 20;

bool OpenOrCreate(CRegistry& key) {
    // The key is created only when it cannot be opened. A new key holds no values, so Load then
    // fails at its first read.
    return key.OpenKey(HKEY_LOCAL_MACHINE, CProgramSettings::kKey, KEY_ALL_ACCESS) == 0 ||
           key.CreateKey(HKEY_LOCAL_MACHINE, CProgramSettings::kKey, KEY_ALL_ACCESS) == 0;
}

// DWORD flags are true only when the stored value is exactly 1.
bool ReadFlag(CRegistry& key, const wchar_t* name, bool& flag) {
    DWORD value = 0;
    if (key.GetNumValue(name, &value) != 0)
        return false;
    flag = value == 1;
    return true;
}

bool ReadSize(CRegistry& key, const wchar_t* name, int& size) {
    DWORD value = 0;
    if (key.GetNumValue(name, &value) != 0)
        return false;
    size = static_cast<int>(value);
    return true;
}

} // namespace

CProgramSettings::CProgramSettings() : TapiDevice(cardvale::Tr(L"None")) {}

bool CProgramSettings::Load() {
    CRegistry key;
    if (!OpenOrCreate(key))
        return false;
    // The chain stops at the first failure: without "ShowPhone", ShowSim is already loaded and
    // everything after it is left unread.
    if (!ReadFlag(key, L"ShowSim", ShowSim) || !ReadFlag(key, L"ShowPhone", ShowPhone) ||
        !ReadFlag(key, L"ShowContacts", ShowContacts) || key.GetStrValue(L"ComPort", ComPort) != 0)
        return false;
    DWORD virtualPort = 0;
    // Any value but 0 turns this on, unlike ReadFlag: a stored 2 means true here and false for
    // "ShowSim".
    if (key.GetNumValue(L"VirtualPort", &virtualPort) == 0)
        VirtualPort = virtualPort != 0;
    else
        VirtualPort = false;
    if (key.GetStrValue(L"TapiDevice", TapiDevice) != 0)
        return false;
    DWORD speed = 0;
    if (key.GetNumValue(L"Speed", &speed) != 0) {
        Speed = kDefaultSpeed;
        return false;
    }
    Speed = speed;
    return ReadFlag(key, L"UseDefault", UseDefault) &&
           ReadSize(key, L"PhoneNameSize", PhoneNameSize) &&
           ReadSize(key, L"PhoneNumberSize", PhoneNumberSize) &&
           ReadSize(key, L"SIMNameSize", SIMNameSize) &&
           ReadSize(key, L"SIMNumberSize", SIMNumberSize);
}

bool CProgramSettings::Save() {
    CRegistry key;
    if (!OpenOrCreate(key))
        return false;
    bool ok = true;
    // The &= does not short-circuit, so a failed write does not keep the later ones from being
    // tried.
    ok &= key.SetNumValue(L"ShowSim", ShowSim ? 1 : 0) == 0;
    ok &= key.SetNumValue(L"ShowPhone", ShowPhone ? 1 : 0) == 0;
    ok &= key.SetNumValue(L"ShowContacts", ShowContacts ? 1 : 0) == 0;
    ok &= key.SetStrValue(L"ComPort", ComPort) == 0;
    ok &= key.SetStrValue(L"TapiDevice", TapiDevice) == 0;
    ok &= key.SetNumValue(L"VirtualPort", VirtualPort ? 1 : 0) == 0;
    ok &= key.SetNumValue(L"Speed", Speed) == 0;
    ok &= key.SetNumValue(L"UseDefault", UseDefault ? 1 : 0) == 0;
    ok &= key.SetNumValue(L"PhoneNameSize", static_cast<DWORD>(PhoneNameSize)) == 0;
    ok &= key.SetNumValue(L"PhoneNumberSize", static_cast<DWORD>(PhoneNumberSize)) == 0;
    ok &= key.SetNumValue(L"SIMNameSize", static_cast<DWORD>(SIMNameSize)) == 0;
    ok &= key.SetNumValue(L"SIMNumberSize", static_cast<DWORD>(SIMNumberSize)) == 0;
    if (!ok)
        SimTrace().Output(TRACE_ERROR, L"Failed to save the settings\n");
    return ok;
}

void CProgramSettings::ApplyLoadFailureDefaults() {
    // TapiDevice, VirtualPort and Speed are not reset here and stay as Load left them.
    ShowSim = ShowPhone = ShowContacts = true;
    ComPort.Empty();
    UseDefault = true;
    SIMNameSize = SIMNumberSize = PhoneNameSize = PhoneNumberSize = kLoadFailureSize;
}

void TakeReportedLimits(CProgramSettings& settings, const int (&reported)[4]) {
    // The order must match that of the reported limits: {14, 0, 20, 0} sets PhoneNameSize to 14
    // and SIMNameSize to 20 and leaves both number sizes alone.
    int* sizes[4] = {&settings.PhoneNameSize, &settings.PhoneNumberSize, &settings.SIMNameSize,
                     &settings.SIMNumberSize};
    for (int i = 0; i < 4; ++i)
        if (reported[i] > 0)
            *sizes[i] = reported[i];
}
