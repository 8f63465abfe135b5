#pragma once

// The handheld's wave output: PlaySound of a wave file and the output volume of device 0.
//
// One sound plays at a time in a process: a new PlaySound cuts the one playing, and
// PlaySound(nullptr, ...) (or SND_PURGE) cuts it without starting another, which also makes a
// synchronous play on another thread return at once. With a sound card the samples go through
// ALSA ("default" device, or KV_SOUND_DEVICE); with none, or with KV_SOUND_DEVICE=null, they
// go to a silent sink that takes the file's real duration, so every caller behaves alike.
//
// The output volume is the handheld's 32-bit value, left channel in the low word and right
// channel in the high word. There is no mixer to ask: the value is kept per device root (HKCU
// "ControlPanel\Volume", "Volume", full volume when absent) and applied to the samples.

#include "platform/base/Types.h"

#include <chrono>
#include <functional>
#include <string>

#define SND_SYNC 0x00000000u
#define SND_ASYNC 0x00000001u
#define SND_NODEFAULT 0x00000002u
#define SND_MEMORY 0x00000004u
#define SND_LOOP 0x00000008u
#define SND_NOSTOP 0x00000010u
#define SND_PURGE 0x00000040u
#define SND_NOWAIT 0x00002000u
#define SND_ALIAS 0x00010000u
#define SND_FILENAME 0x00020000u
#define SND_RESOURCE 0x00040004u

using MMRESULT = UINT;
#define MMSYSERR_NOERROR 0u
#define MMSYSERR_ERROR 1u
#define MMSYSERR_BADDEVICEID 2u
#define MMSYSERR_NOTENABLED 3u
#define MMSYSERR_ALLOCATED 4u
#define MMSYSERR_INVALHANDLE 5u
#define MMSYSERR_NODRIVER 6u
#define MMSYSERR_NOMEM 7u
#define MMSYSERR_NOTSUPPORTED 8u
#define MMSYSERR_BADERRNUM 9u
#define MMSYSERR_INVALFLAG 10u
#define MMSYSERR_INVALPARAM 11u
#define MMSYSERR_LASTERROR 20u
#define MAXERRORLENGTH 256u

struct HWAVEOUT__ {
    int unused;
};
using HWAVEOUT = HWAVEOUT__*;

// SND_FILENAME (or no type flag): `sound` is a handheld path. SND_MEMORY, SND_RESOURCE and
// SND_ALIAS are not supported (FALSE, ERROR_NOT_SUPPORTED). A file that is not a readable PCM
// wave file gives FALSE (ERROR_FILE_NOT_FOUND or ERROR_BAD_FORMAT) and cuts nothing. SND_NOSTOP
// gives FALSE while a sound plays. SND_LOOP repeats an asynchronous sound until it is cut.
BOOL PlaySound(LPCWSTR sound, HMODULE module, DWORD flags);
#define PlaySoundW PlaySound
// SND_ASYNC, SND_SYNC, SND_NODEFAULT, SND_LOOP and SND_NOSTOP as PlaySound, a file name only.
BOOL sndPlaySound(LPCWSTR sound, UINT flags);

// Device 0 is the only device; it may be given as a null handle or as the id 0 cast to one.
MMRESULT waveOutGetVolume(HWAVEOUT device, LPDWORD volume);
MMRESULT waveOutSetVolume(HWAVEOUT device, DWORD volume);
MMRESULT waveOutGetErrorText(MMRESULT error, LPWSTR text, UINT characters);
UINT waveOutGetNumDevs();

namespace platform::sound {

// What PlaySound started, for tests and the trace: the observer is called on the calling
// thread before PlaySound returns (asynchronous plays) or begins to wait (synchronous ones).
struct PlaybackRecord {
    std::wstring file;
    DWORD volume = 0; // the device volume the sound starts at
    bool async = false;
    bool loop = false;
    std::chrono::microseconds duration{0};
};
// A null function removes the observer. Once this returns, the observer replaced is neither
// running nor called again.
void SetPlaybackObserver(std::function<void(const PlaybackRecord&)> observer);

// True while a sound plays (an asynchronous one not yet ended or cut, or a synchronous one).
bool IsPlaying();
// Returns once no sound plays; a looping sound must be cut first.
void WaitUntilQuiet();

// Sets the device volume back to `volume` once the sound now playing ends or is cut by
// PlaySound(nullptr) or SND_PURGE; at once when no sound plays. A sound cut by the next PlaySound
// hands the restore on to that one; a restore already owed keeps its older value, so overlapping
// one-shot sounds at chosen volumes still give the volume back that was there before the first.
void RestoreVolumeWhenDone(DWORD volume);
// Whether samples go to a sound card (false: the silent sink).
bool HasOutputDevice();

} // namespace platform::sound
