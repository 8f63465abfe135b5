// Logon and device initialisation, PIN lock management and device information.

#include "gsm/GSMSession.h"

#include "framework/Events.h"
#include "framework/SerialDeviceSupport.h"
#include "framework/ServiceManager.h"
#include "framework/Trace.h"
#include "gsm/AtReply.h"
#include "gsm/GSMPreferences.h"
#include "gsm/GsmDialect.h"
#include "gsm/GsmEventValues.h"
#include "gsm/GsmEvents.h"
#include "gsm/NumberExtractor.h"
#include "gsm/SessionTrace.h"
#include "gsm/ThreadSwitcher.h"

#include "platform/win/Sync.h"
#include "platform/win/Thread.h"
#include "platform/win/Window.h"

#include <atomic>
#include <memory>

namespace {

CPartTrace& Trace() {
    return GetGsmSessionTrace();
}

constexpr int kSetTimeout = 3000;
constexpr int kQuestionTimeout = 5000;
constexpr WORD kInitEchoTimeout = 2000;
constexpr DWORD kPinWindowPollMs = 1500;
constexpr int kMerlinLines = 16;
constexpr int kMerlinLineTimeout = 250;
// The PC-card modem family that card identification takes for device type 15.
constexpr const wchar_t* kType15ModemName = L"gprs pc card";

// Without a preferences object the type counts as unidentified, so callers need no null check of
// their own.
DWORD DeviceType() {
    return gsmpref != nullptr ? gsmpref->m_dwDeviceType : DEVICETYPE_UNIDENTIFIED;
}

// The row is chosen by the device type at the moment of the call. A reference taken before
// InitDevice has identified the card can therefore belong to another dialect than one taken
// afterwards.
const GSMDIALECT& Dialect() {
    return GetDialect(DeviceType());
}

// A null pointer counts as stopping, so one test is enough to leave a retry loop or give up a
// logon step.
bool Stopping(const Ptr<CGSMDevice>& device) {
    return device.isnull() || device->getdevicestate() == DEVICESTATE_SHUTTINGDOWN;
}

// Sends the command up to `tries` times, `pauseMs` apart; the retries end at once when the
// device thread is stopping.
bool SetWithRetries(const Ptr<CGSMDevice>& device, const CString& command, int timeout, int tries,
                    DWORD pauseMs) {
    for (int attempt = 1; attempt <= tries; ++attempt) {
        if (device->execute_set(command, timeout))
            return true;
        // The last failure leaves without a pause: with 3 tries and a pause of 500 ms there are
        // three sends and two sleeps.
        if (attempt == tries || Stopping(device))
            break;
        Trace().Output(TRACE_WARNING, L"Failed to set %s, sleep(%d) and try again(%d)\n", command,
                       static_cast<int>(pauseMs), attempt);
        Sleep(pauseMs);
        // Shutdown may begin during the sleep, so it is tested again before another command goes
        // to the device.
        if (Stopping(device))
            break;
    }
    Trace().Output(TRACE_ERROR, L"Failed to set %s.\n", command);
    return false;
}

// V1 asks for answers in words and E1 for command echo. The first success ends the loop, and the
// echo timeout is lowered to 2000 ms only for these tries; the caller's value comes back on
// success and on failure alike.
bool SendV1E1(const Ptr<CGSMDevice>& device, int tries) {
    const WORD saved = device->GetEchoTimeout();
    device->SetEchoTimeout(kInitEchoTimeout);
    bool done = false;
    for (int attempt = 0; attempt < tries && !done; ++attempt)
        done = device->execute_set(L"V1E1", kSetTimeout);
    device->SetEchoTimeout(saved);
    return done;
}

HWND FindPinWindow() {
    return FindWindow(nullptr, L"Enter SIM PIN");
}

HWND FindCommanderWindow() {
    return FindWindow(L"Dialog", L"NCP2 commander");
}

} // namespace

// Clears both abort signals, the flag and the event, because otherwise the next Logon would give
// up at its first test. It returns false so that Logon can return its result directly; the line
// number is only traced.
bool CGSMSession::AbortExit(int line) {
    Trace().Output(TRACE_INFO, L"Abort Logon line(%d).\n", line);
    m_bAbort = false;
    ResetEvent(m_hAbortEvent);
    return false;
}

// Shared between the logon thread, which waits, and the thread that runs the prompt. Both hold it
// through a shared_ptr, so the event handle stays valid until the later of the two lets go, even
// when the logon gave up long before.
struct CGSMSession::SecurityQuestion {
    explicit SecurityQuestion(SECURITY_REQUEST request)
        : event(request), answered(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}
    ~SecurityQuestion() { CloseHandle(answered); }
    COnSecurity event;
    HANDLE answered;
    // Atomic because AnswerSecurityQuestion reads it after it has released m_questionLock.
    std::atomic<bool> cancelled{false};
};

// Puts the question to the user and blocks the logon thread until it is answered or the logon is
// aborted. Without a switcher window the question is handled by a direct call instead. True means
// that the answer is in the caller's question and no abort came; the PIN may still be empty, which
// callers test themselves.
bool CGSMSession::AskSecurity(COnSecurity& question) {
    const HWND switcher = m_pSwitcher != nullptr ? m_pSwitcher->GetSafeHwnd() : HWND{};
    if (switcher == nullptr) {
        OnNotifyServiceEvent(&question);
        return !m_bAbort;
    }
    auto pending = std::make_shared<SecurityQuestion>(question.GetRequest());
    {
        // The question is published before the message is posted, so the handler finds it even if
        // it runs at once.
        std::scoped_lock guard(m_questionLock);
        m_pQuestion = pending;
    }
    // Posted, not sent: a logon aborted from inside the prompt's own modal loop (the phone
    // closing, the profile changing) must not wait for that prompt to return.
    bool answered = false;
    // If the post fails no one will answer, so the wait is skipped and the question counts as
    // unanswered.
    if (PostMessage(switcher, CThreadSwitcher::kSessionEventMessage, kCodeSecurityQuestion, 0)) {
        // The answer stands first, and when both handles are signalled the wait reports the lower
        // index. An abort can thus be hidden behind an answer, which is why m_bAbort is tested
        // once more below.
        HANDLE waits[] = {pending->answered, m_hAbortEvent};
        answered = WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0;
    }
    {
        // Withdraws the question under the lock. A message handled after this finds no question,
        // and a handler that already took its reference can see the cancelled flag.
        std::scoped_lock guard(m_questionLock);
        pending->cancelled = !answered;
        m_pQuestion.reset();
    }
    if (!answered || m_bAbort)
        return false;
    // The prompt filled the shared copy, not the caller's object, so PIN and PUK are carried over
    // here.
    question.m_strPIN = pending->event.m_strPIN;
    question.m_strPUK = pending->event.m_strPUK;
    return true;
}

// The counterpart of AskSecurity on the answering side. It takes its own reference and releases
// the lock before the prompt runs, since AbortLogon and AskSecurity need the same lock and would
// otherwise be held up for as long as the prompt is open.
void CGSMSession::AnswerSecurityQuestion() {
    std::shared_ptr<SecurityQuestion> pending;
    {
        std::scoped_lock guard(m_questionLock);
        pending = m_pQuestion;
    }
    if (pending == nullptr || pending->cancelled)
        return;
    // Notify has to return before the event is set: the waiting thread reads the PIN and PUK as
    // soon as it wakes.
    pending->event.Notify();
    SetEvent(pending->answered);
}

// Marks the session as lost and reports the failed logon. With post set, the event is handed over
// as a raw pointer and not freed here; without it, the event belongs to this method and is gone
// when it returns, so NotifyEvent must be finished with it by then.
void CGSMSession::FailLogon(bool post) {
    m_status = SESSIONSTATUS_LOST;
    if (post) {
        NotifyEvent(new COnDeviceStatus(GSMDEVICESTATUS_LOGONFAILED, GSMDEVICEREASON_NONE), true);
        return;
    }
    auto event =
        std::make_unique<COnDeviceStatus>(GSMDEVICESTATUS_LOGONFAILED, GSMDEVICEREASON_NONE);
    NotifyEvent(event.get(), false);
}

// Runs the logon in a fixed order: wait for foreign PIN and PUK windows, open and identify the
// device, log on the base class, unlock the SIM, then configure the phone. The abort flag is
// tested between the stages, and an abort leaves through AbortExit without a failure event.
bool CGSMSession::Logon(void* /*ignored*/) {
    Trace().Output(TRACE_INFO, L"enter logon()\n");
    if (m_bAbort)
        return AbortExit(__LINE__);

    // A PIN entry window of another program owns the SIM for now.
    bool commanderSeen = false;
    while (!m_bAbort) {
        const HWND pin = FindPinWindow();
        const HWND commander = FindCommanderWindow();
        if (pin == nullptr && commander == nullptr)
            break;
        // Remembers only a commander window seen without a PIN window; that case earns one extra
        // poll interval before the PUK check.
        if (pin == nullptr)
            commanderSeen = true;
        SetForegroundWindow(pin != nullptr ? pin : commander);
        Sleep(kPinWindowPollMs);
    }
    if (m_bAbort)
        return AbortExit(__LINE__);
    if (commanderSeen)
        Sleep(kPinWindowPollMs);
    // A second wait of the same kind, since a PUK window or the commander may appear after the PIN
    // window has closed.
    while (!m_bAbort) {
        HWND window = FindWindow(nullptr, L"Enter PUK code");
        if (window == nullptr)
            window = FindCommanderWindow();
        if (window == nullptr)
            break;
        SetForegroundWindow(window);
        Sleep(kPinWindowPollMs);
    }
    if (m_bAbort)
        return AbortExit(__LINE__);

    Trace().Output(TRACE_INFO, L"Open com port '%s'\n",
                   gsmpref != nullptr ? gsmpref->m_strComPort : CString());
    // InitDevice reports its failures itself through FailLogon, so a further report here would
    // send the event twice.
    if (!InitDevice(GetDevicePtr()))
        return false;

    CSessionBase::Logon();
    if (m_bAbort)
        return AbortExit(__LINE__);

    if (PinRequest()) {
        Ptr<CGSMDevice> device = GetDevicePtr();
        // Fetched only now because the identification in InitDevice decides which dialect applies.
        const GSMDIALECT& dialect = Dialect();
        bool ready = !device.isnull();
        if (ready && dialect.echoTimeoutAfterPin != 0)
            device->SetEchoTimeout(dialect.echoTimeoutAfterPin);
        // The factory reset must come before SetDeviceBehaviour, which would otherwise have its
        // settings wiped.
        if (ready && dialect.factoryReset)
            ready = device->execute_set(L"&F", kSetTimeout);
        device = Ptr<CGSMDevice>();
        if (m_bAbort)
            return AbortExit(__LINE__);
        if (ready && SetDeviceBehaviour())
            return true;
    }
    // An abort also makes PinRequest or SetDeviceBehaviour return false; testing it first keeps it
    // from being reported as a failed logon.
    if (m_bAbort)
        return AbortExit(__LINE__);
    FailLogon(false);
    return false;
}

// The flag stops the polling loops and the event wakes AskSecurity from its endless wait; both are
// needed. AbortExit resets them once the logon thread has noticed.
void CGSMSession::AbortLogon() {
    m_bAbort = true;
    SetEvent(m_hAbortEvent);
    // A question still waiting is over: a prompt that answers it later is not heard.
    std::scoped_lock guard(m_questionLock);
    if (m_pQuestion != nullptr)
        m_pQuestion->cancelled = true;
}

// Opens the port, waits as long as the modem family needs, and identifies the card. An empty port
// name means that no device was chosen and counts as success with nothing opened. Each failure
// goes through the local fail(), which posts the event.
bool CGSMSession::InitDevice(Ptr<CGSMDevice> device) {
    const CString comPort = gsmpref != nullptr ? gsmpref->m_strComPort : CString();
    if (comPort.IsEmpty()) {
        Trace().Output(TRACE_INFO, L"'None' device selected, don't open port in logon()\n");
        return true;
    }
    auto fail = [this] {
        FailLogon(true);
        return false;
    };
    if (device.isnull())
        return fail();
    // An already initialised device keeps its port. Otherwise it receives the switcher and the
    // codes under which it is to announce calls, messages and data state.
    if (!device->IsInitialized() &&
        !device->init(m_pSwitcher, CThreadSwitcher::kSessionEventMessage, kCodeCallState,
                      kCodeNumber, kCodeNewSms, kCodeStatusReport, kCodeDataState,
                      kCodeCallProgress))
        return fail();
    device->SetCommandSuffix(L"\r");

    CString name;
    // For a virtual port the name of the real device behind it is looked up, because the waits
    // below depend on the actual modem. Without preferences the name stays empty and no special
    // wait applies.
    if (gsmpref != nullptr && gsmpref->m_bVirtualPort) {
        CSerialDeviceSupport support;
        CString port;
        support.getrealport(name, port);
    } else if (gsmpref != nullptr) {
        name = gsmpref->m_strTapiDevice;
    }
    // The search is case-sensitive and the patterns are in lower case.
    name.MakeLower();
    const bool pretec = name.Find(L"pretec-compactgprs") >= 0;
    if (name.Find(L"merlin") >= 0) {
        Trace().Output(TRACE_INFO, L"Waiting for unsolicited +STC before continuing\n");
        // Reads at most 16 lines of 250 ms each, so a silent modem costs about 4 seconds. A
        // missing +STC is no error; the logon simply goes on.
        for (int i = 0; i < kMerlinLines; ++i) {
            CString line;
            const bool read = device->readline(line, kMerlinLineTimeout);
            Trace().Output(TRACE_INFO, L".");
            if (read && line.Left(4) == L"+STC")
                break;
        }
        Trace().Output(TRACE_INFO, L"\n");
    } else if (name.Find(kType15ModemName) >= 0) {
        Sleep(2000);
    } else if (name.Find(L"gprs_modem") >= 0) {
        Sleep(3000);
    } else if (name.Find(L"virtual gsm modem") >= 0) {
        Sleep(1000);
    } else if (pretec) {
        Sleep(4000);
    }

    // For the pretec card a failed V1E1 is tolerated and identification decides; for other devices
    // it ends the logon.
    if (!SendV1E1(device, 2) && !pretec) {
        Trace().Output(TRACE_ERROR,
                       L"Failed to init device, bailing out.\nSent: %s\nReceived: %s\n",
                       CString(L"V1E1"), device->getlastread());
        return fail();
    }
    // Identification gets a second try before the logon fails. The device type is read for the
    // trace only after success, when it is known.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (device->identifycard()) {
            Trace().Output(TRACE_INFO, L"Identified phone card to be: %d\n", DeviceType());
            return true;
        }
    }
    Trace().Output(TRACE_ERROR, L"Failed to identify GSM device.");
    return fail();
}

// Brings the SIM to the ready state, asking the user for PIN or PUK as the phone demands. True
// means that the phone reported READY or accepted a code. False covers a missing device, an abort,
// a dismissed prompt, a blocked SIM and unknown answers.
bool CGSMSession::PinRequest() {
    const GSMDIALECT& dialect = Dialect();
    if (dialect.pinSleepMs > 0) {
        Trace().Output(TRACE_INFO, dialect.pinSleepTrace);
        Sleep(static_cast<DWORD>(dialect.pinSleepMs));
    }
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull())
        return false;
    const bool noOk = dialect.pinAnswerWithoutOk;

    // Every round asks the phone again; the abort flag, a cancelled request and a blocked SIM
    // end the loop, so a SIM that keeps answering "BLOCKED" cannot hold the logon thread.
    while (true) {
        if (m_bAbort)
            return false;
        const CString answer =
            device->execute_question(L"+CPIN", L"?", kQuestionTimeout, noOk, true);
        if (answer == L"READY")
            break;
        if (answer == L"SIM PIN") {
            COnSecurity question(SECURITY_PIN);
            // A dismissed prompt, an abort and an answer without a PIN all end the request, so an
            // empty code is not sent and uses up no try.
            if (!AskSecurity(question) || !question.HasPIN())
                return false;
            // An accepted PIN ends the loop without a further question. After a refused one the
            // phone is asked again, and once it has changed to SIM PUK the branch below takes
            // over.
            if (device->execute_set(L"+CPIN=" + QuoteArgument(question.m_strPIN), kSetTimeout))
                break;
            Trace().Output(TRACE_WARNING, L"Wrong PIN code!");
            continue;
        }
        if (answer == L"SIM PUK") {
            COnSecurity question(SECURITY_PUK);
            // Both codes are required, because the command sends the PUK first and then the new
            // PIN that replaces the forgotten one.
            if (!AskSecurity(question) || question.m_strPUK.IsEmpty() || !question.HasPIN())
                return false;
            if (device->execute_set(L"+CPIN=" + QuoteArgument(question.m_strPUK) + L"," +
                                        QuoteArgument(question.m_strPIN),
                                    kSetTimeout))
                break;
            Trace().Output(TRACE_WARNING, L"Wrong PUK code!");
            continue;
        }
        if (answer == L"BLOCKED") {
            auto event = std::make_unique<COnSecurity>(SECURITY_BLOCKED);
            NotifyEvent(event.get(), false);
            Trace().Output(TRACE_ERROR, L"Sim card blocked for user!");
            return false;
        }
        // "PH-SIM PIN", an unknown answer, or none.
        return false;
    }
    // Reached only with an unlocked SIM; some dialects need time before the next commands.
    if (dialect.afterPinSleepMs > 0) {
        Trace().Output(TRACE_INFO, L"Special sleep on Symbol device\n");
        Sleep(static_cast<DWORD>(dialect.afterPinSleepMs));
    }
    return true;
}

// Configures the unlocked phone and asks for its registration state. A false result makes Logon
// report the failure, unless an abort was requested.
bool CGSMSession::SetDeviceBehaviour() {
    Ptr<CGSMDevice> device = GetDevicePtr();
    // V1E1 is sent again, now with up to five tries, since the factory reset in Logon may have
    // undone the first one.
    if (device.isnull() || !SendV1E1(device, 5))
        return false;
    // The session turns idle before the setup is finished; if a later step fails, FailLogon sets
    // the status to lost.
    m_status = SESSIONSTATUS_IDLE;
    const GSMDIALECT& dialect = Dialect();
    // A dialect with its own setup command skips InitStep2 entirely, and with it the message
    // format and speaker steps.
    if (dialect.setupCommand != nullptr) {
        if (!device->execute_set(dialect.setupCommand, kSetTimeout))
            return false;
    } else if (!InitStep2()) {
        return false;
    }
    // A stored volume of -1 means no preference: the phone's current volume is read and set again.
    int volume = gsmpref != nullptr ? gsmpref->m_nVolume : -1;
    if (volume == -1)
        volume = GetVolume();
    SetVolume(volume);
    if (dialect.startUpDoneEvent) {
        // A program outside the suite waits for this.
        if (HANDLE started = CreateEvent(nullptr, FALSE, FALSE, L"TruxenStartUpDoneEvent")) {
            // CreateEvent opens the object if another program already made it under this name, so
            // the signal reaches a waiter there. That waiter has its own handle, so this one can
            // be closed at once.
            SetEvent(started);
            CloseHandle(started);
        }
    }
    if (Stopping(device))
        return false;
    // The reports enabled in InitStep2 tell only of changes, so the current state has to be asked
    // for once. With GPRS the line becomes "+CREG?;+CGREG?".
    CString query(L"+CREG?");
    if (gsmpref != nullptr && gsmpref->m_bGPRS)
        query += L";+CGREG?";
    device->execute_send(query);
    return !Stopping(device);
}

// Sends the dialect's setup in order. Steps whose result is tested end the logon when refused;
// those called without a test, such as voice indication, speaker follow-up and call waiting, are
// optional.
bool CGSMSession::InitStep2() {
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull())
        return false;
    const GSMDIALECT& dialect = Dialect();
    const int speaker = gsmpref != nullptr ? gsmpref->m_nSpeaker : -1;
    const auto set = [&device](const wchar_t* command, int timeout = kSetTimeout) {
        return device->execute_set(command, timeout);
    };
    const auto stepPause = [&dialect] {
        if (dialect.stepPauseMs > 0)
            Sleep(static_cast<DWORD>(dialect.stepPauseMs));
    };
    // A step of the dialect: nothing when it has no command, else the command with its tries.
    const auto retried = [&device](const DialectRetry& step) {
        return step.command == nullptr ||
               SetWithRetries(device, step.command, step.timeout, step.tries,
                              static_cast<DWORD>(step.pauseMs));
    };

    stepPause();
    if (dialect.autoAnswerOff && !set(L"S0=0X4"))
        return false;
    if (!retried(dialect.functionality))
        return false;
    if (!retried(dialect.operatorFormat))
        return false;
    stepPause();
    // All reports go out as one command line, so one refusal fails the whole step. With GPRS and
    // connected line reports it reads "+CLIP=1;+CREG=1;+CRC=1;+CGREG=1;+COLP=1".
    CString indications(L"+CLIP=1;+CREG=1;+CRC=1");
    if (gsmpref != nullptr && gsmpref->m_bGPRS)
        indications += L";+CGREG=1";
    if (dialect.connectedLineReports)
        indications += L";+COLP=1";
    if (!set(indications))
        return false;
    if (dialect.settleSleepMs > 0) {
        Trace().Output(TRACE_INFO, dialect.settleSleepTrace);
        Sleep(static_cast<DWORD>(dialect.settleSleepMs));
    }
    if (dialect.newMessageIndicationsPause)
        stepPause();
    // Clears what an earlier logon may have set; only a successful RouteMessagesDirect turns
    // acknowledgement on again.
    device->SetAcknowledgeDirect(false);
    // Direct delivery is tried only after the normal routing has failed and only if the dialect
    // permits it. Otherwise the refusal ends the logon.
    if (!retried(dialect.newMessageIndications) &&
        (!dialect.directDeliveryFallback || !RouteMessagesDirect(device)))
        return false;
    // The result is not used: a phone that refuses the message format commands still completes the
    // logon.
    InitDeviceSMS(device);
    if (dialect.speakerCommand != nullptr) {
        CString command;
        // The dialect's command is a format string that takes one integer. A speaker preference of
        // -1 selects the dialect's default.
        command.Format(dialect.speakerCommand, speaker == -1 ? dialect.speakerDefault : speaker);
        if (!device->execute_set(command, kSetTimeout))
            return false;
        if (dialect.speakerFollowUp != nullptr)
            set(dialect.speakerFollowUp);
    }
    if (dialect.voiceIndication != nullptr)
        set(dialect.voiceIndication);
    // 1 switches call waiting off and 2 switches it on; other values leave it as it is. The
    // timeout is longer because the network takes part in this setting.
    const DWORD callWaiting = gsmpref != nullptr ? gsmpref->m_dwCallWaiting : 0;
    if (callWaiting == 1)
        set(L"+CCWA=0,0", 5000);
    else if (callWaiting == 2)
        set(L"+CCWA=1,1", 5000);
    if (dialect.callProgressReports != nullptr && !set(dialect.callProgressReports))
        return false;
    if (dialect.finalCommand != nullptr)
        set(dialect.finalCommand, dialect.finalCommandTimeout);
    return true;
}

// A phone that cannot keep new messages in its store delivers them directly ("+CMT"). With
// phase 2+ ("+CSMS=1") the phone waits for "+CNMA", which goes only once the host stored the
// message: one the host loses (a crash, a store that refuses it) comes again from the network.
bool CGSMSession::RouteMessagesDirect(Ptr<CGSMDevice> device) {
    Trace().Output(TRACE_WARNING, L"Phone refuses to store new messages, direct delivery\n");
    // Any non-empty answer counts as support for acknowledgement. A phone without it still gets
    // direct delivery.
    const bool acknowledged =
        !device->execute_question(L"+CSMS", L"=1", kSetTimeout, false, true).IsEmpty();
    if (!acknowledged)
        Trace().Output(TRACE_WARNING,
                       L"No +CNMA on this phone: a new message is not acknowledged\n");
    if (!device->execute_set(L"+CNMI=1,2,0,0,0", kSetTimeout))
        return false;
    // Set only after the routing was accepted; on failure the false set in InitStep2 stays in
    // force.
    device->SetAcknowledgeDirect(acknowledged);
    return true;
}

// Chooses between text mode and PDU mode. Without preferences it is PDU mode, and the first
// refused command ends the method with false.
bool CGSMSession::InitDeviceSMS(Ptr<CGSMDevice> device) {
    if (device.isnull())
        return false;
    const GSMDIALECT& dialect = Dialect();
    // This changes the shared preference itself, so other code that reads the mode afterwards sees
    // text mode too.
    if (dialect.forcesTextMode && gsmpref != nullptr)
        gsmpref->m_dwSMSMode = 1;
    const auto pause = [&dialect] {
        if (dialect.stepPauseMs > 0)
            Sleep(static_cast<DWORD>(dialect.stepPauseMs));
    };
    const bool textMode = gsmpref != nullptr && gsmpref->m_dwSMSMode != 0;
    if (textMode) {
        for (const wchar_t* command : {L"+CMGF=1", L"+CSDH=1", L"+CSCS=\"GSM\""}) {
            pause();
            if (!device->execute_set(command, kSetTimeout))
                return false;
        }
        return true;
    }
    // Nothing is sent when the dialect already implies PDU mode.
    if (dialect.pduModeImplied)
        return true;
    pause();
    return device->execute_set(L"+CMGF=0", kSetTimeout);
}

bool CGSMSession::ShowErrorMsg(const CString& /*command*/, const CString& /*text*/) {
    return false;
}

// Forgets the message storage before the base class logs off, so the next logon, perhaps with
// another phone, does not rely on a memory selected in this session.
void CGSMSession::Logoff() {
    if (gsmpref != nullptr) {
        gsmpref->m_strPrefMessageStorage = L"Unknown";
        CSIMExtractor::ForgetSelectedMemory(gsmpref);
    }
    CSessionBase::Logoff();
    Trace().Output(TRACE_INFO, L"Done in Logoff()\n");
}

// ---- PIN lock management ---------------------------------------------------------------------

bool CGSMSession::IsPINCodeRequired() {
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull())
        return true;
    // Mode 2 only queries the SIM lock. Everything but "0" counts as required, including an empty
    // answer, just as a missing device does above.
    return device->execute_question(L"+CLCK", L"=\"SC\",2", kQuestionTimeout, false, true) != L"0";
}

namespace {

// Asks the services directly, on the calling thread, for a PIN.
CString AskCurrentPin(SECURITY_REQUEST request) {
    // Unlike AskSecurity this neither posts to another thread nor watches for an abort. An empty
    // result means that no PIN was given.
    COnSecurity event(request);
    event.Notify();
    return event.m_strPIN;
}

} // namespace

// Returns 1 when the phone accepted the change, 0 when there is no device or the phone refused,
// and -1 when no PIN was entered. ChangePINCode uses the same values.
SESSION_RESULT CGSMSession::RequirePINCode(bool enable) {
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull())
        return 0;
    const CString pin = AskCurrentPin(SECURITY_PIN);
    if (pin.IsEmpty())
        return -1;
    const CString command =
        CString(enable ? L"+CLCK=\"SC\",1," : L"+CLCK=\"SC\",0,") + QuoteArgument(pin);
    return device->execute_set(command, kSetTimeout) ? 1 : 0;
}

SESSION_RESULT CGSMSession::ChangePINCode(const CString& newPin) {
    Ptr<CGSMDevice> device = GetDevicePtr();
    // An empty new PIN is turned away before the user is asked for the current one.
    if (device.isnull() || newPin.IsEmpty())
        return 0;
    const CString pin = AskCurrentPin(SECURITY_CHANGEPIN);
    if (pin.IsEmpty())
        return -1;
    const CString command = L"+CPWD=\"SC\"," + QuoteArgument(pin) + L"," + QuoteArgument(newPin);
    return device->execute_set(command, kSetTimeout) ? 1 : 0;
}

// ---- device information ----------------------------------------------------------------------

namespace {

// One identification line: some phones lead it with the command's own prefix, others pad it
// with blanks; neither belongs to the text.
CString IdentificationText(const CString& line, const wchar_t* command) {
    CAtReply reply(line);
    CString text = reply.Prefix(command) ? reply.Rest() : line;
    text.Trim();
    return text;
}

CString JoinedAnswer(const Ptr<CGSMDevice>& device, const wchar_t* command) {
    CStringArray lines;
    if (!device->execute_generic(lines, command, kSetTimeout, L"OK"))
        return CString();
    CString joined;
    for (int i = 0; i < lines.GetSize(); ++i) {
        const CString text = IdentificationText(lines[i], command);
        // The closing OK and blank lines are dropped. The lines "Rev 1", "", "Build 2", "OK"
        // become "Rev 1" and "Build 2" joined by one line break.
        if (lines[i] == L"OK" || text.IsEmpty())
            continue;
        if (!joined.IsEmpty())
            joined += L"\n";
        joined += text;
    }
    return joined;
}

CString SingleLineAnswer(const Ptr<CGSMDevice>& device, const wchar_t* command) {
    CString line;
    return device->execute_generic(line, command, kSetTimeout) ? IdentificationText(line, command)
                                                               : CString();
}

} // namespace

// The identification questions, asked of an attached device only.
CString CGSMSession::DeviceAnswer(const wchar_t* command, bool joined) {
    // Callers get an empty string for a missing device as well as for a failed command and cannot
    // tell them apart.
    if (!IsDevice())
        return CString();
    Ptr<CGSMDevice> device = GetDevicePtr();
    if (device.isnull())
        return CString();
    return joined ? JoinedAnswer(device, command) : SingleLineAnswer(device, command);
}

CString CGSMSession::GetManufacturer() {
    return DeviceAnswer(L"+CGMI", false);
}

CString CGSMSession::GetModel() {
    // Model and revision may run over several lines and are joined; manufacturer and IMEI are read
    // as a single line.
    return DeviceAnswer(L"+CGMM", true);
}

CString CGSMSession::GetRevision() {
    return DeviceAnswer(L"+CGMR", true);
}

CString CGSMSession::GetImei() {
    return DeviceAnswer(L"+CGSN", false);
}
