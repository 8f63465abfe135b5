/*
 * Keeps the simulated phone's list of calls and moves them through the +CLCC states: 0 active, 1
 * held, 2 dialling, 3 alerting, 4 ringing, 5 waiting. Command handlers act for the terminal, while
 * methods such as RemoteAnswer, EndDial and IncomingCall act for the network side; both change
 * m_calls and announce most changes through Progress. A dial may stay open: Dial sets
 * m_dialPending, and RemoteAnswer, EndDial or EndCall later sends its final result. An ended call
 * is erased at once, so no pointer or iterator into m_calls may be used after EndCall.
 */
#include "tools/phonesim/CmeErrors.h"
#include "tools/phonesim/Phone.h"

#include <algorithm>
#include <cctype>

namespace phonesim {

namespace {

// Counted on the digits Dial keeps, after separators and modifiers are dropped.
constexpr size_t kMaxDialLength = 40;
// Written after ",08," in the *ECAV line that ends a call; EndDial picks the busy cause when the
// far side was engaged.
constexpr int kCauseNormal = 16;
constexpr int kCauseBusy = 17;
constexpr int kKeypadLongPress = 1; // a press held this long (tenths) turns "0" into "+"

// *ECAV call status, %CPI message type and _OCSC state for the moments of a call.
struct Moment {
    int ecav;
    int cpi;
    int ocsc;
};
// The values go to Progress one by one, so a caller can replace one with -1 to leave that vendor's
// report out.
constexpr Moment kDialling{1, 0, 2};
constexpr Moment kAlerting{2, 2, 3};
constexpr Moment kRinging{6, 0, 4};
constexpr Moment kWaiting{5, 0, 5};
constexpr Moment kConnected{3, 6, 0};
constexpr Moment kHeld{4, 4, 1};
constexpr Moment kBusy{7, 1, 7};
constexpr Moment kEnded{0, 1, 6};

// Gives the number in quotes, a comma and the type, the form that +CLIP, +COLP, +CCWA, +CLCC and
// the vendor lines share.
std::string Quoted(const Address& a) {
    return "\"" + a.number + "\"," + std::to_string(a.type);
}

} // namespace

// Returns the first match in list order, so with several held calls the one that has been in the
// list longest wins. The pointer goes into m_calls and ends its life with the next insertion or
// removal.
Phone::Call* Phone::FindCall(int status) {
    for (auto& call : m_calls) {
        if (call.status == status)
            return &call;
    }
    return nullptr;
}

// Ids start at 1, so id 0 finds nothing; Chld uses that when there is no call to swap in.
Phone::Call* Phone::CallById(int id) {
    for (auto& call : m_calls) {
        if (call.id == id)
            return &call;
    }
    return nullptr;
}

// Takes the lowest free id, so ids are reused: with calls 1 and 3 up, the next one gets 2.
int Phone::NewCallId() const {
    int id = 1;
    while (std::any_of(m_calls.begin(), m_calls.end(), [&](const Call& c) { return c.id == id; }))
        ++id;
    return id;
}

// Sends up to three vendor lines about one call, each only if its value is not negative and the
// terminal has switched that report on. It reads the call but changes no state, so callers set the
// new status themselves, and may pass a copy of a call already erased.
void Phone::Progress(const Call& call, int ecav, int cpi, int ocsc, int cause) {
    bool withNumber = !call.number.number.empty();
    // *ECAV has its own numbers for the kind of call: mode 0 becomes 1, mode 1 becomes 2 and mode
    // 2 becomes 4.
    int callType = call.mode == 0 ? 1 : call.mode == 1 ? 2 : 4;
    if (ecav >= 0 && m_vendorValues["*ECAM"] == "1") {
        std::string line = "*ECAV: " + std::to_string(call.id) + "," + std::to_string(ecav) + "," +
                           std::to_string(callType);
        // The end of a call carries a cause, the start of one its number. Voice call 1 ending
        // normally gives "*ECAV: 1,0,1,08,16"; held and connected calls get neither.
        if (ecav == 0)
            line += ",08," + std::to_string(cause);
        else if (withNumber && (ecav == 1 || ecav == 6 || ecav == 5))
            line += ",08,0," + Quoted(call.number);
        Unsolicited(line);
    }
    if (cpi >= 0 && m_vendorValues["%CPI"] == "1") {
        std::string line = "%CPI: " + std::to_string(call.id) + "," + std::to_string(cpi) + ",0," +
                           (cpi == 6 ? "1" : "0") + "," + (call.incoming ? "1" : "0") + "," +
                           std::to_string(call.mode);
        if (withNumber)
            line += "," + Quoted(call.number);
        Unsolicited(line);
    }
    // The direction is the reverse of %CPI and +CLCC: here 0 stands for an incoming call and 1 for
    // an outgoing one.
    if (ocsc >= 0 && m_vendorValues["_OCSCI"] == "1") {
        Unsolicited("_OCSC: " + std::to_string(call.id) + "," + (call.incoming ? "0" : "1") + "," +
                    std::to_string(ocsc) + ",0," + std::to_string(call.mode));
    }
}

// Checks the number, then the SIM and network, then the other calls, and only then adds the new
// call in state 2. A voice dial may return OK at once; otherwise the result is Pending and the far
// side's action supplies the final one.
Phone::Result Phone::Dial(const Command& c) {
    std::string dial = c.args;
    bool voice = !dial.empty() && dial.back() == ';';
    if (voice)
        dial.pop_back();
    // Keeps what can be sent and skips what merely formats or modifies: "0123-45 w6" becomes
    // "0123456". Any character in neither group refuses the whole dial.
    std::string number;
    for (char ch : dial) {
        char u = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (std::isdigit(static_cast<unsigned char>(ch)) || ch == '+' || ch == '*' || ch == '#' ||
            (u >= 'A' && u <= 'C'))
            number += ch;
        else if (u == 'P' || u == 'W' || u == ',' || u == 'T' || u == 'I' || u == 'G' ||
                 ch == ' ' || ch == '-' || ch == '(' || ch == ')')
            continue; // modifiers and the separators people type
        else
            return m_cmee ? Cme(kCmeDialInvalid) : Error();
    }
    if (number.empty())
        return Error();
    if (number.size() > kMaxDialLength)
        return m_cmee ? Cme(kCmeDialTooLong) : Error();
    // These two numbers get past a missing or locked SIM, but still need the registration and full
    // functionality tested next.
    bool emergency = number == "112" || number == "911";
    if (!SimReady() && !emergency)
        return Text("NO CARRIER");
    if (!Registered() || m_functionality != 1)
        return Text("NO CARRIER");
    // Only one outgoing call can be in setup, which lets RemoteAnswer and EndDial take the first
    // one they find.
    if (std::any_of(m_calls.begin(), m_calls.end(),
                    [](const Call& call) { return call.status >= 2 && call.status <= 3; }))
        return Cme(kCmeNotAllowed);
    // A new call puts an active one on hold, as the phone's own dial does.
    for (auto& call : m_calls) {
        if (call.status == 0) {
            call.status = 1;
            Progress(call, kHeld.ecav, kHeld.cpi, kHeld.ocsc);
        }
    }
    // With at most six calls present, the new id is at most 7, so it fits the single digit that
    // +CHLD has for a call.
    if (m_calls.size() >= 7)
        return Cme(kCmeNotAllowed);
    Call call;
    call.id = NewCallId();
    call.incoming = false;
    call.status = 2;
    call.mode = voice ? 0 : 1;
    call.number = MakeAddress(number);
    call.dialledAtMs = m_nowMs;
    m_calls.push_back(call);
    // Logged when dialled, whether or not anyone answers; answered and missed incoming calls go to
    // "RC" and "MC".
    RecordCall("LD", call.number);
    Progress(call, kDialling.ecav, kDialling.cpi, kDialling.ocsc);
    if (m_log)
        m_log("   dialling " + number + (voice ? " (voice)" : " (data)"));
    // A data call has to wait, since its final result is the CONNECT that opens data mode; a voice
    // call waits only if the profile says so.
    bool waitForFarSide = m_profile.dialOkOnConnect || !voice;
    // A far side scripted in the initial state acts once the dial line is answered.
    if (m_state.dialOutcome != "manual")
        m_autoOutcome = m_state.dialOutcome;
    // Comes after the scripted outcome and overrides it, "manual" included, so a data call that
    // carries real data is answered by itself.
    if (!voice && CarriesData())
        m_autoOutcome = "answer";
    if (!waitForFarSide)
        return Ok();
    // From here the command stays open until RemoteAnswer, EndDial or EndCall finishes it, or
    // HangUp drops the wait.
    m_dialPending = true;
    return {Final::Pending, 0, ""};
}

// Connects the outgoing call being set up, in state 2 or 3, so an earlier alert isn't needed. With
// no such call it does nothing.
void Phone::RemoteAnswer() {
    for (auto& call : m_calls) {
        if (!call.incoming && (call.status == 2 || call.status == 3)) {
            call.status = 0;
            Progress(call, kConnected.ecav, kConnected.cpi, kConnected.ocsc);
            if (m_dialPending) {
                // While the command is open, +COLP is part of its answer and has to go before the
                // final result; after an early OK it can only follow as an unsolicited line.
                if (m_colp)
                    Info("+COLP: " + Quoted(call.number));
                m_dialPending = false;
                FinishCommand(call.mode == 0 ? Ok() : Text("CONNECT 9600"));
                // Data mode starts after CONNECT has been handed over, so that the result still
                // goes out as command text.
                if (call.mode != 0)
                    EnterDataMode();
            } else if (m_colp) {
                Unsolicited("+COLP: " + Quoted(call.number));
            }
            return;
        }
    }
}

// Moves a dialling call to alerting. A second alert finds no call in state 2 and so sends no
// second report.
void Phone::RemoteAlert() {
    for (auto& call : m_calls) {
        if (!call.incoming && call.status == 2) {
            call.status = 3;
            Progress(call, kAlerting.ecav, kAlerting.cpi, kAlerting.ocsc);
        }
    }
}

// Ends an outgoing call that was never answered, with the given text as the dial's final result
// or, if the dial already said OK, as an unsolicited line. It does nothing when no call is in
// setup.
void Phone::EndDial(const std::string& result) {
    for (auto it = m_calls.begin(); it != m_calls.end(); ++it) {
        if (!it->incoming && (it->status == 2 || it->status == 3)) {
            // The reports need the call after it has left the list, hence the copy; the loop must
            // return after this erase, as the iterator is no longer valid.
            Call call = *it;
            m_calls.erase(it);
            bool busy = result == "BUSY";
            if (busy)
                Progress(call, kBusy.ecav, kBusy.cpi, -1);
            // For a busy far side the %CPI line has just been sent with value 1, which is also the
            // value for an ended call, so it is left out here. The terminal sees *ECAV 7, %CPI 1,
            // *ECAV 0 with cause 17 and _OCSC 6.
            Progress(call, kEnded.ecav, busy ? -1 : kEnded.cpi, kEnded.ocsc,
                     busy ? kCauseBusy : kCauseNormal);
            if (m_dialPending) {
                m_dialPending = false;
                FinishCommand(Text(result));
            } else {
                Unsolicited(result);
            }
            return;
        }
    }
}

// Gives the earliest moment at which an unanswered dial times out, or nothing if there is none or
// the time-out is off (0 or less). A call dialled at 5000 with a time-out of 30000 is due at
// 35000.
std::optional<long long> Phone::NoAnswerDueMs() const {
    if (m_noAnswerMs <= 0)
        return std::nullopt;
    std::optional<long long> due;
    for (const auto& call : m_calls) {
        if (!call.incoming && (call.status == 2 || call.status == 3)) {
            const long long at = call.dialledAtMs + m_noAnswerMs;
            due = due ? std::min(*due, at) : at;
        }
    }
    return due;
}

// The network's time-out for a call nobody answers: the dial that still waits ends with
// "NO ANSWER"; a phone that said "OK" at once reports the end as "NO CARRIER".
void Phone::StepNoAnswer() {
    // The time-out strikes at the due moment itself, not one step later.
    const auto due = NoAnswerDueMs();
    if (!due || m_nowMs < *due)
        return;
    if (m_log)
        m_log("   no answer: the network gives up");
    EndDial(m_dialPending ? "NO ANSWER" : "NO CARRIER");
}

// Removes one call in whatever state and reports its end; an unknown id is ignored. With remote
// set, the far side hung up, so the terminal may also be told "NO CARRIER" and a waiting caller
// may start to ring. Without it, the caller of this method answers the command and deals with
// waiting calls.
void Phone::EndCall(int id, bool remote) {
    auto it =
        std::find_if(m_calls.begin(), m_calls.end(), [&](const Call& c) { return c.id == id; });
    if (it == m_calls.end())
        return;
    Call call = *it;
    m_calls.erase(it);
    // An incoming call that ends before it was answered counts as missed, also when the phone
    // itself rejected it.
    if (call.incoming && (call.status == 4 || call.status == 5))
        RecordCall("MC", call.number);
    Progress(call, kEnded.ecav, kEnded.cpi, kEnded.ocsc);
    // Data mode is left before the text below is decided, so the "NO CARRIER" for the ended data
    // call isn't held back by the m_dataMode test.
    if (call.mode != 0 && m_dataMode) {
        m_dataMode = false;
        m_pluses = 0;
    }
    const bool unanswered = call.incoming && (call.status == 4 || call.status == 5);
    // A caller who gives up during a data call leaves the data alone.
    const bool quiet = unanswered && (m_profile.callerGoneSilently || m_dataMode);
    if (remote && !quiet) {
        // If the call being dialled is the one that ended, its open command takes the text as
        // final result; the end of another call stays an unsolicited line and leaves the dial
        // waiting.
        if (m_dialPending && !call.incoming && call.status >= 2) {
            m_dialPending = false;
            FinishCommand(Text("NO CARRIER"));
        } else {
            Unsolicited("NO CARRIER");
        }
    }
    // A caller who waited for the data call rings now.
    if (remote && call.mode != 0 && !m_dataMode)
        RingWaitingCall();
}

// Turns a waiting call into a ringing one once no call is ringing, active or held. HangUp and
// EndCall use it after removing calls; with no waiting call it has no effect.
void Phone::RingWaitingCall() {
    if (FindCall(4) || std::any_of(m_calls.begin(), m_calls.end(),
                                   [](const Call& c) { return c.status == 0 || c.status == 1; }))
        return;
    if (Call* waiting = FindCall(5)) {
        waiting->status = 4;
        m_rings = 0; // its own rings count towards S0, not the ended call's
        Progress(*waiting, kRinging.ecav, kRinging.cpi, kRinging.ocsc);
        RingNow();
    }
}

// Adds a call from the far side without checking registration, call waiting or the number of
// calls; Control does that before it comes here. The first call rings, and one that meets another
// call waits in state 5.
void Phone::IncomingCall(const Address& number, int mode) {
    bool busyElsewhere = !m_calls.empty();
    Call call;
    call.id = NewCallId();
    call.incoming = true;
    call.status = busyElsewhere ? 5 : 4;
    call.mode = mode;
    call.number = number;
    m_calls.push_back(call);
    m_rings = 0;
    if (busyElsewhere) {
        if (m_dataMode) {
            // The line carries the data call: the ring line alone tells of the caller.
            RingNow();
            return;
        }
        // The last field is a service class, not the mode: voice is 1, data and fax are both 2.
        if (m_ccwaReport)
            Unsolicited("+CCWA: " + Quoted(number) + "," + std::to_string(mode == 0 ? 1 : 2));
        Progress(call, kWaiting.ecav, kWaiting.cpi, kWaiting.ocsc);
        return;
    }
    Progress(call, kRinging.ecav, kRinging.cpi, kRinging.ocsc);
    RingNow();
}

// A waiting call counts as ringing only in data mode, where no +CCWA text can announce it.
bool Phone::Ringing() const {
    return std::any_of(m_calls.begin(), m_calls.end(), [&](const Call& c) {
        return c.status == 4 || (c.status == 5 && m_dataMode);
    });
}

// Plays one ring for the ringing call, or for a waiting one in data mode, and answers it
// automatically when S0 is reached.
void Phone::RingNow() {
    Call* call = FindCall(4);
    if (!call && m_dataMode)
        call = FindCall(5);
    if (!call)
        return;
    // Counts rings inside data mode too, unlike m_rings below, which counts towards automatic
    // answer and isn't touched there.
    ++m_ringsSent;
    if (m_dataMode)
        return; // no text inside the data: the ring line pulses
    if (m_crc)
        Unsolicited(std::string("+CRING: ") + (call->mode == 0   ? "VOICE"
                                               : call->mode == 1 ? "ASYNC"
                                                                 : "FAX"));
    else
        Unsolicited("RING");
    if (m_clip)
        Unsolicited("+CLIP: " + Quoted(call->number) + ",,,,0");
    ++m_rings;
    // With S0 at 2, the first RING leaves m_rings at 1 and the second answers the call; S0 at 0
    // turns this off. The number from +CLIP is sent before the answer.
    if (m_sRegisters[0] > 0 && m_rings >= m_sRegisters[0]) {
        call->status = 0;
        RecordCall("RC", call->number);
        Progress(*call, kConnected.ecav, kConnected.cpi, kConnected.ocsc);
        Unsolicited(call->mode == 0 ? "OK" : "CONNECT 9600");
        if (call->mode != 0)
            EnterDataMode();
    }
}

// Answers a call in state 4 only. A waiting call is taken through +CHLD instead.
Phone::Result Phone::AnswerCall() {
    Call* call = FindCall(4);
    if (!call)
        return Text("NO CARRIER");
    call->status = 0;
    RecordCall("RC", call->number);
    Progress(*call, kConnected.ecav, kConnected.cpi, kConnected.ocsc);
    if (call->mode == 0)
        return Ok();
    EnterDataMode();
    return Text("CONNECT 9600");
}

// Ends the phone's calls on its own behalf, a ringing one included, so no "NO CARRIER" is sent.
// The pending flag is cleared first, so that no later event finishes a dial that was given up.
Phone::Result Phone::HangUp() {
    m_dialPending = false;
    while (!m_calls.empty()) {
        // A waiting call survives the hang-up of the others and then rings.
        auto it = std::find_if(m_calls.begin(), m_calls.end(),
                               [](const Call& c) { return c.status != 5; });
        if (it == m_calls.end())
            break;
        // The search starts afresh each round because EndCall erases from m_calls; each round
        // removes one call, so the loop ends.
        EndCall(it->id, false);
    }
    RingWaitingCall();
    return Ok();
}

// Handles +CHLD: the first digit picks the action and an optional second digit names a call, so
// "21" is action 2 on call 1. Actions with an unmet condition are refused before any call changes.
Phone::Result Phone::Chld(const Command& c) {
    if (c.kind == Kind::Test) {
        Info("+CHLD: (0,1,1x,2,2x,3,4)");
        return Ok();
    }
    if (c.kind != Kind::Set || c.args.empty() || c.args.size() > 2 ||
        !std::all_of(c.args.begin(), c.args.end(), ::isdigit))
        return Cme(kCmeNotAllowed);
    int n = c.args[0] - '0';
    // No call has id 0, so 0 can stand for "no call named".
    int id = c.args.size() == 2 ? c.args[1] - '0' : 0;
    // Makes one other call active, a waiting one before a held one, and does nothing if there is
    // neither. Taking a waiting call logs it as received.
    auto accept = [&]() {
        Call* other = FindCall(5);
        if (!other)
            other = FindCall(1);
        if (other) {
            if (other->status == 5)
                RecordCall("RC", other->number);
            other->status = 0;
            Progress(*other, kConnected.ecav, kConnected.cpi, kConnected.ocsc);
        }
    };
    switch (n) {
    case 0: {
        if (Call* waiting = FindCall(5)) {
            // A waiting caller takes precedence: held calls are released only if nobody waits.
            Call gone = *waiting;
            EndCall(gone.id, false); // busy to the waiting caller
            return Ok();
        }
        // The ids are collected first because EndCall erases from the list that this loop walks
        // through.
        std::vector<int> held;
        for (const auto& call : m_calls) {
            if (call.status == 1)
                held.push_back(call.id);
        }
        if (held.empty())
            return Cme(kCmeNotAllowed);
        for (int h : held)
            EndCall(h, false);
        return Ok();
    }
    case 1: {
        if (id) {
            Call* call = CallById(id);
            if (!call)
                return Cme(kCmeNotAllowed);
            EndCall(id, false);
            return Ok();
        }
        // All active calls go, conference members included, and then the next caller is connected.
        // With no active call this simply takes the waiting or held one.
        std::vector<int> active;
        for (const auto& call : m_calls) {
            if (call.status == 0)
                active.push_back(call.id);
        }
        for (int a : active)
            EndCall(a, false);
        accept();
        return Ok();
    }
    case 2: {
        // Splits one member from a conference: with calls 1 and 2 joined, "21" keeps 1 active and
        // puts 2 on hold.
        if (id) {
            Call* call = CallById(id);
            if (!call || call->status != 0 || !call->multiparty)
                return Cme(kCmeNotAllowed);
            for (auto& other : m_calls) {
                if (other.id != id && other.status == 0) {
                    other.status = 1;
                    Progress(other, kHeld.ecav, kHeld.cpi, kHeld.ocsc);
                }
            }
            call->multiparty = false;
            return Ok();
        }
        Call* waiting = FindCall(5);
        Call* held = FindCall(1);
        if (!waiting && !held && !FindCall(0))
            return Cme(kCmeNotAllowed);
        // Chosen before the active calls are held, since afterwards FindCall(1) could return a
        // call that was just put on hold. With 1 active and 2 held, the result is 1 held and 2
        // active.
        int swapIn = waiting ? waiting->id : held ? held->id : 0;
        for (auto& call : m_calls) {
            if (call.status == 0) {
                call.status = 1;
                Progress(call, kHeld.ecav, kHeld.cpi, kHeld.ocsc);
            }
        }
        // When swapIn is 0 there was nobody to swap in, and the command has only put the active
        // call on hold.
        if (Call* other = CallById(swapIn)) {
            if (other->status == 5)
                RecordCall("RC", other->number);
            other->status = 0;
            Progress(*other, kConnected.ecav, kConnected.cpi, kConnected.ocsc);
        }
        return Ok();
    }
    case 3: {
        // A conference needs both an active and a held side; a waiting call must be accepted
        // first. The join sends no Progress lines, so +CLCC is where it shows.
        if (!FindCall(0) || !FindCall(1))
            return Cme(kCmeNotAllowed);
        for (auto& call : m_calls) {
            if (call.status == 0 || call.status == 1) {
                call.status = 0;
                call.multiparty = true;
            }
        }
        return Ok();
    }
    case 4: {
        // Connects the two sides with each other and takes the phone out, so both leave the list;
        // a waiting call stays.
        if (!FindCall(0) || !FindCall(1))
            return Cme(kCmeNotAllowed);
        std::vector<int> joined;
        for (const auto& call : m_calls) {
            if (call.status == 0 || call.status == 1)
                joined.push_back(call.id);
        }
        for (int j : joined)
            EndCall(j, false);
        return Ok();
    }
    default:
        return Cme(kCmeNotAllowed);
    }
}

// Lists the calls in the order they were added, with id, direction (1 is incoming), state, mode
// and conference flag. With no calls the answer is just OK.
Phone::Result Phone::Clcc(const Command& c) {
    if (c.kind == Kind::Test)
        return Ok();
    if (c.kind != Kind::Exec)
        return Error();
    for (const auto& call : m_calls) {
        Info("+CLCC: " + std::to_string(call.id) + "," + (call.incoming ? "1" : "0") + "," +
             std::to_string(call.status) + "," + std::to_string(call.mode) + "," +
             (call.multiparty ? "1" : "0") + "," + Quoted(call.number));
    }
    return Ok();
}

// Sets two separate things: m_ccwaReport decides whether IncomingCall sends +CCWA lines,
// m_waitingService whether a second caller gets through at all. All fields are checked before
// either changes, so a refused command leaves both as they were.
Phone::Result Phone::Ccwa(const Command& c) {
    if (c.kind == Kind::Read) {
        Info("+CCWA: " + std::to_string(m_ccwaReport));
        return Ok();
    }
    if (c.kind == Kind::Test) {
        Info("+CCWA: (0,1)");
        return Ok();
    }
    if (c.kind != Kind::Set)
        return Ok();
    auto fields = SplitParams(c.args);
    // An empty first field keeps the present setting, so ",2" asks for the service state alone.
    auto n = fields[0].empty() ? std::optional<long>(m_ccwaReport) : ParseInt(fields[0]);
    if (!n || *n > 1)
        return Cme(kCmeNotAllowed);
    std::optional<long> mode;
    if (fields.size() > 1 && !fields[1].empty()) {
        mode = ParseInt(fields[1]);
        if (!mode || *mode > 2)
            return Cme(kCmeNotAllowed);
    }
    long classes = 7;
    if (fields.size() > 2 && !fields[2].empty()) {
        auto cls = ParseInt(fields[2]);
        if (!cls || *cls < 1 || *cls > 255)
            return Cme(kCmeNotAllowed);
        classes = *cls;
    }
    // Switching the service needs the network, so it fails while unregistered; a query (mode 2) is
    // answered regardless.
    if (mode && *mode != 2 && !Registered())
        return Cme(30);
    m_ccwaReport = static_cast<int>(*n);
    // With the service on, "1,2" gives "+CCWA: 1,7", as 7 is the class value when none is named.
    // For modes 0 and 1 the class is only checked.
    if (mode == 2)
        Info("+CCWA: " + std::string(m_waitingService ? "1," : "0,") + std::to_string(classes));
    else if (mode)
        m_waitingService = *mode == 1;
    return Ok();
}

// Sends tones during an active call; a held call isn't enough. They are added to m_tones, which
// "get tones" shows, only after the whole list has proved valid.
Phone::Result Phone::Vts(const Command& c) {
    if (c.kind == Kind::Test) {
        Info("+VTS: (0-9,#,*,A-D),(1-255)");
        return Ok();
    }
    if (c.kind != Kind::Set)
        return Error();
    if (!FindCall(0))
        return Cme(kCmeNotAllowed);
    // The forms phones take: a tone, a tone with its duration, "{tone,duration}", a quoted
    // list and a bare list.
    std::string args;
    for (char ch : c.args) {
        if (ch != '"' && ch != '{' && ch != '}' && ch != ' ')
            args += ch;
    }
    std::string tones;
    for (const auto& field : SplitParams(args)) {
        // A field of one character is a tone, and a longer number after a tone is a duration:
        // "{5,10}" yields tone 5, while "1,2,3" yields three tones.
        if (field.size() == 1 &&
            std::string("0123456789#*ABCDabcd").find(field[0]) != std::string::npos)
            tones += static_cast<char>(std::toupper(static_cast<unsigned char>(field[0])));
        else if (field.size() > 1 && !tones.empty() && ParseInt(field))
            continue; // a duration
        else
            return Cme(kCmeNotAllowed);
    }
    if (tones.empty())
        return Cme(kCmeNotAllowed);
    m_tones += tones;
    if (m_log)
        m_log("   tones " + tones);
    return Ok();
}

// The profile sets the range, and both ends are allowed. The volume is the one that the U and D
// keys in Ckpd change.
Phone::Result Phone::Clvl(const Command& c) {
    if (c.kind == Kind::Test) {
        Info("+CLVL: (" + std::to_string(m_profile.volumeLow) + "-" +
             std::to_string(m_profile.volumeHigh) + ")");
        return Ok();
    }
    if (c.kind == Kind::Read) {
        Info("+CLVL: " + std::to_string(m_volume));
        return Ok();
    }
    if (c.kind != Kind::Set)
        return Error();
    auto v = ParseInt(c.args);
    if (!v || *v < m_profile.volumeLow || *v > m_profile.volumeHigh)
        return Cme(kCmeNotAllowed);
    m_volume = static_cast<int>(*v);
    return Ok();
}

// Presses the given keys one after another. Digits collect in m_keypadBuffer, which lives on
// between commands, so a number may be typed in several goes before S dials it.
Phone::Result Phone::Ckpd(const Command& c) {
    if (c.kind == Kind::Test) {
        Info("+CKPD: (0123456789*#ABCDEFSUDC<>),(0-255),(0-255)");
        return Ok();
    }
    if (c.kind != Kind::Set)
        return Error();
    auto fields = SplitParams(c.args);
    auto keys = Unquote(fields[0]);
    long time = 0;
    if (fields.size() > 1 && !fields[1].empty()) {
        auto t = ParseInt(fields[1]);
        if (!t || *t > 255)
            return Cme(kCmeNotAllowed);
        time = *t;
    }
    if (fields.size() > 2 && !fields[2].empty() && !ParseInt(fields[2]))
        return Cme(kCmeNotAllowed);
    if (!keys || keys->empty() || fields.size() > 3)
        return Cme(kCmeNotAllowed);
    // Recorded before the keys act, so "get keys" also shows a sequence that is refused halfway.
    m_keys += *keys;
    for (char key : *keys) {
        char k = static_cast<char>(std::toupper(static_cast<unsigned char>(key)));
        if (std::isdigit(static_cast<unsigned char>(k)) || k == '*' || k == '#') {
            // The press time holds for the whole string: "012" with time 1 or more enters "+12".
            m_keypadBuffer += (k == '0' && time >= kKeypadLongPress) ? '+' : k;
        } else if (k == 'S') {
            // S answers a ringing call first and leaves typed digits in the buffer; without one it
            // dials them as a voice call. With no digits it does nothing.
            if (FindCall(4)) {
                AnswerCall();
            } else if (!m_keypadBuffer.empty()) {
                Command dial{"D", Kind::Exec, m_keypadBuffer + ";", 0};
                m_keypadBuffer.clear();
                bool savedWait = m_profile.dialOkOnConnect;
                m_profile.dialOkOnConnect = false; // the key press itself is answered at once
                Result r = Dial(dial);
                m_profile.dialOkOnConnect = savedWait;
                // A failed dial ends the sequence, and the keys after S are not pressed.
                if (r.final != Final::Ok && r.final != Final::Pending)
                    return r;
            }
        } else if (k == 'E') {
            // E discards the typed number and also hangs up, while C below takes back just the
            // last digit.
            m_keypadBuffer.clear();
            if (!m_calls.empty())
                HangUp();
        } else if (k == 'C') {
            if (!m_keypadBuffer.empty())
                m_keypadBuffer.pop_back();
        } else if (k == 'U' || k == 'D') {
            m_volume = std::clamp(m_volume + (k == 'U' ? 1 : -1), m_profile.volumeLow,
                                  m_profile.volumeHigh);
        } else if (std::string("ABFMLPQRTVXY<>[]^:;").find(k) == std::string::npos) {
            return Cme(kCmeNotAllowed);
        }
    }
    return Ok();
}

} // namespace phonesim
