#pragma once

// The phone dialects. Card identification stores one of the device types below in the GSM
// preferences; everything the engine (and the plug-ins above it) does differently for a type is
// one row of the dialect table, so a switch on a bare number never has to agree with another
// switch by hand.

#include "platform/base/Types.h"

// The device types of card identification, named after the model (or maker) answer that selects
// them. The numbers are stored in the registry ("ForceDevice") and must not change.
enum DEVICETYPE : DWORD {
    DEVICETYPE_UNIDENTIFIED = 0,
    DEVICETYPE_CARD_PHONE = 1,        // "Nokia Card Phone RPM-1 GSM900/1800"
    DEVICETYPE_FIRSTFONE = 2,         // "GSM-900 FirstFone"
    DEVICETYPE_R320 = 3,              // "R320s"
    DEVICETYPE_T68 = 4,               // "R520m", "T39m", "T68"; maker "ERICSSON"
    DEVICETYPE_AAB = 5,               // "AAB-"
    DEVICETYPE_GM25 = 6,              // "GM25"
    DEVICETYPE_NOKIA_8210 = 7,        // "Nokia 8210", "Nokia 6210"
    DEVICETYPE_NOKIA_6310 = 8,        // "Nokia 6310", "Nokia 6230"; maker "NOKIA"
    DEVICETYPE_NOKIA_3650 = 9,        // "Nokia 3650", "Nokia 7650"
    DEVICETYPE_FORCED_CIND = 10,      // only through "ForceDevice": hangs up and polls as a T68
    DEVICETYPE_MULTIBAND = 11,        // " MULTIBAND  900E  1800"
    DEVICETYPE_FALCOM = 12,           // "TRUXEN FALCOM"
    DEVICETYPE_MULTIBAND_SYMBOL = 13, // " MULTIBAND  900E  1800" built into a Symbol handheld
    DEVICETYPE_MC55 = 14,             // "MC55", "GDC201"
    DEVICETYPE_WIRELESS_PACK = 15,    // "Wireless Pack" and the PC-card modem family
    DEVICETYPE_GPRS_PC_CARD = 16,     // "GPRS PC Card 900/1800"
    DEVICETYPE_ACXX = 17,             // "ACXX"
    DEVICETYPE_EDS = 18,              // "EDS-" (the Audiovox card)
    DEVICETYPE_MC35 = 19,             // "MC35", "MC45"
    DEVICETYPE_S55 = 20,              // "S55", "S56"; maker "SIEMENS"
    DEVICETYPE_ENABLER_G = 21,        // "Enabler-G Modem"
    DEVICETYPE_L_SERIES = 22,         // "L Series"; maker "MOTOROLA"
    DEVICETYPE_V525 = 23,             // "MODEL=V525M"
    DEVICETYPE_MO190 = 24,            // "MO1xx GPRS", "MO190 GPRS"
    DEVICETYPE_AGC100 = 25,           // "AGC 100"
    DEVICETYPE_LAST = DEVICETYPE_AGC100,
};

// How the call state is polled.
enum class StateQuery {
    Cpas,              // "+CPAS", refused during an outgoing set-up
    CpasConnectedOnly, // "+CPAS", only "4" (connected) is acted on
    Cind,              // "+CIND?", also during an outgoing set-up
    CindRefused,       // "+CIND?", refused during an outgoing set-up
};

// How a manual operator selection is sent.
enum class OperatorSelection {
    QuotedThenLongNames, // "+COPS=1,2,\"%s\"", then "+COPS=3,0"
    Unquoted,            // "+COPS=1,2,%s" with 30000 ms
    QuotedTwice,         // "+COPS=1,2,\"%s\"" sent twice
};

// The speaker level question and command.
enum class VolumeControl {
    None,        // no level known
    Clvl,        // "+CLVL"
    ClvlPercent, // "+CLVL=" with the percentage less one; read as "+CLVL"
    ClvlSetOnly, // "+CLVL=" only; the level cannot be read back
    Vsmv,        // "+VSMV", reversed scale, "12" as second argument
    Loudness,    // "L"
    Vgr,         // "+VGR", reversed scale
    Keypad,      // "+CKPD=\"U\"" and "+CKPD=\"D\"" steps from the saved level
};

// The form of the DTMF command.
enum class DtmfForm {
    Plain,   // "+VTS=1,2,3"
    Quoted,  // "+VTS=\"1,2,3\""
    Chained, // "+VTS=1,<duration>;+VTS=2,<duration>", sent without waiting
    Keypad,  // "+CKPD=\"1\"" per digit
};

// A command of the set-up sequence that is sent again after a pause when it fails.
struct DialectRetry {
    const wchar_t* command = nullptr; // none: the step is skipped
    int tries = 1;
    int pauseMs = 0;
    int timeout = 3000;
};

// What differs per dialect; the defaults are what most phones take.
struct GSMDIALECT {
    DEVICETYPE type = DEVICETYPE_UNIDENTIFIED;

    // The device layer.
    const wchar_t* hangup = L"ATH"; // without the command terminator
    bool okIsRemoteAnswer = true;   // an "OK" during an outgoing set-up means connected
    StateQuery stateQuery = StateQuery::Cpas;
    bool emptyLineBeforeDirectSms = false; // one empty line may lead a "+CMT" message
    bool modifiedCharacterSet = false;     // text-mode messages use the modified default set
    int lostThreshold = 1;                 // unanswered state queries tolerated

    // Operator selection.
    OperatorSelection operatorSelection = OperatorSelection::QuotedThenLongNames;
    bool retryEmptyOperatorQuestion = false; // asks "+COPS?" once more when it gave nothing

    // Logon and the set-up sequence.
    int pinSleepMs = 0;                     // before the PIN question
    const wchar_t* pinSleepTrace = nullptr; // traced with that sleep
    bool pinAnswerWithoutOk = false;        // "+CPIN?" answers without a final "OK"
    int afterPinSleepMs = 0;                // after a successful PIN step
    WORD echoTimeoutAfterPin = 0;           // 0 keeps the echo time-out
    bool factoryReset = true;               // "&F" before the set-up sequence
    const wchar_t* setupCommand = nullptr;  // replaces the whole set-up sequence when set
    bool startUpDoneEvent = false;          // sets the named start-up event after logon
    int stepPauseMs = 0;                    // before steps 1 and 4 and the default "+CNMI"
    bool autoAnswerOff = true;              // "S0=0X4"
    DialectRetry functionality{};           // "+CFUN=1"
    DialectRetry operatorFormat{L"+COPS=3,0", 4, 3000}; // numeric or long names in "+COPS?"
    bool connectedLineReports = false;                  // ";+COLP=1" with the indications
    int settleSleepMs = 0;                              // after the indications
    const wchar_t* settleSleepTrace = nullptr;
    // New messages go to the phone's store and are announced ("+CMTI"), so that a message
    // is deleted there only once the host stored it. A phone that refuses this routing gets
    // direct delivery, acknowledged ("+CNMA") only after the store took the message.
    DialectRetry newMessageIndications{L"+CNMI=1,1,0,0,0"};
    bool directDeliveryFallback = true;       // false for rows whose own routing the phone needs
    bool newMessageIndicationsPause = false;  // the step pause also before "+CNMI"
    const wchar_t* speakerCommand = nullptr;  // "%d" takes the Speaker preference
    int speakerDefault = 0;                   // when Speaker is -1
    const wchar_t* speakerFollowUp = nullptr; // after the speaker command; its result ignored
    const wchar_t* voiceIndication = nullptr; // its result ignored
    const wchar_t* callProgressReports = nullptr; // "*ECAM=1", "_OCSCI=1", "%CPI=1"; must succeed
    const wchar_t* finalCommand = nullptr;        // last step, its result ignored
    int finalCommandTimeout = 3000;
    bool forcesTextMode = false; // SMS in text mode whatever SMSMode says
    bool pduModeImplied = false; // PDU mode without "+CMGF=0"

    // Calls.
    bool keystrokeDial = false;      // the off-line session dials by key presses
    bool listCallsAfterHold = false; // "+CLCC" after "+CHLD" raises call states
    DtmfForm dtmf = DtmfForm::Plain;
    int volumeMinimum = 1;
    int volumeMaximum = 10;
    VolumeControl volume = VolumeControl::None;
    int keypadDefaultLevel = 4; // VolumeControl::Keypad

    // Messages.
    bool keepsReadMessages = false; // a message read from its notice stays stored
};

// The dialect of a device type; an unknown number gives the default row.
const GSMDIALECT& GetDialect(DWORD deviceType);
