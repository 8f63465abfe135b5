#include "platform/sound/Sound.h"

#include "platform/base/Error.h"
#include "platform/base/Registry.h"
#include "platform/base/TextCodec.h"
#include "platform/sound/Wav.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

#ifdef KV_HAVE_ALSA
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#endif

namespace {

using platform::sound::PlaybackRecord;
using platform::sound::WavData;
using platform::sound::WavError;

// Tests that run whole programs hear what they play through a file: KV_SOUND_RECORD names a
// file that gets one line (the sound's file name) for every sound a program of the run starts.
void RecordPlayback(LPCWSTR sound) {
    static const char* const record = std::getenv("KV_SOUND_RECORD");
    if (!record || !*record)
        return;
    const std::string line = platform::ToUtf8(sound) + "\n";
    const int fd = open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // One append of the whole line: lines of programs playing at once do not mix.
    [[maybe_unused]] const auto written = write(fd, line.data(), line.size());
    close(fd);
}

constexpr DWORD kFullVolume = 0xFFFFFFFFu;
constexpr const wchar_t* kVolumeKey = L"ControlPanel\\Volume";
constexpr const wchar_t* kVolumeValue = L"Volume";
// Samples are handed to the card in slices this long, so a cut is heard within one slice.
constexpr unsigned kSlicesPerSecond = 50;

// The device volume as this process last read or set it; the registry is the lasting copy.
std::atomic<DWORD> cachedVolume{kFullVolume};
std::atomic<bool> volumeLoaded{false};

DWORD ReadStoredVolume() {
    HKEY key = nullptr;
    DWORD volume = kFullVolume;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kVolumeKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD type = 0;
        DWORD stored = 0;
        DWORD size = sizeof(stored);
        if (RegQueryValueEx(key, kVolumeValue, nullptr, &type, reinterpret_cast<BYTE*>(&stored),
                            &size) == ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof(stored))
            volume = stored;
        RegCloseKey(key);
    }
    cachedVolume = volume;
    volumeLoaded = true;
    return volume;
}

LONG WriteStoredVolume(DWORD volume) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    LONG rc = RegCreateKeyEx(HKEY_CURRENT_USER, kVolumeKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &key, &disposition);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = RegSetValueEx(key, kVolumeValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&volume),
                       sizeof(volume));
    RegCloseKey(key);
    if (rc == ERROR_SUCCESS)
        cachedVolume = volume;
    return rc;
}

DWORD LiveVolume() {
    return volumeLoaded ? cachedVolume.load() : ReadStoredVolume();
}

struct Player {
    // Serialises starting and cutting, so that only one asynchronous play thread exists.
    // Taken before `lock`; a play thread never takes it.
    std::mutex control;
    std::thread async; // guarded by control

    std::mutex lock; // guards everything below
    std::condition_variable changed;
    std::uint64_t generation = 0; // bumped by every start and cut; a play runs while it holds
    int playing = 0;
    std::optional<DWORD> owedVolume;

    // Held while the observer runs and while it is replaced, so that one replaced is never
    // called again: its owner may be gone as soon as the replacing call returns.
    std::mutex observing;
    std::function<void(const PlaybackRecord&)> observer; // guarded by observing
};

void CutLocked(Player& player, bool stop);

// Never destroyed: a sound may be started while the process exits. A sound still playing is
// cut before the registry's own objects go, since its end writes the owed volume there.
Player& ThePlayer() {
    static Player* player = [] {
        auto* made = new Player;
        std::atexit([] {
            Player& player = ThePlayer();
            std::scoped_lock control(player.control);
            CutLocked(player, true);
        });
        return made;
    }();
    return *player;
}

void PayOwedVolumeLocked(Player& player) {
    if (player.owedVolume) {
        WriteStoredVolume(*player.owedVolume);
        player.owedVolume.reset();
    }
}

// Cuts the sound playing; `stop` pays an owed restore, a cut by the next sound hands it on.
void CutLocked(Player& player, bool stop) {
    std::thread previous;
    {
        std::scoped_lock guard(player.lock);
        ++player.generation;
        previous = std::move(player.async);
        player.changed.notify_all();
    }
    if (previous.joinable())
        previous.join();
    if (stop) {
        std::scoped_lock guard(player.lock);
        PayOwedVolumeLocked(player);
    }
}

bool Cut(Player& player, std::uint64_t generation) {
    std::scoped_lock guard(player.lock);
    return player.generation != generation;
}

void ScaleSlice(std::vector<std::uint8_t>& slice, const WavData& wav, DWORD volume) {
    const unsigned left = volume & 0xFFFFu;
    const unsigned right = volume >> 16;
    if (left == 0xFFFFu && right == 0xFFFFu)
        return;
    const std::size_t bytesPerSample = wav.bitsPerSample / 8;
    for (std::size_t i = 0, n = slice.size() / bytesPerSample; i < n; ++i) {
        const unsigned gain = (wav.channels == 2 && i % 2 == 1) ? right : left;
        if (bytesPerSample == 1) {
            const int centred = int(slice[i]) - 128;
            slice[i] = static_cast<std::uint8_t>(128 + centred * int(gain) / 0xFFFF);
        } else {
            std::int16_t sample;
            std::memcpy(&sample, &slice[i * 2], 2);
            sample = static_cast<std::int16_t>(int(sample) * int(gain) / 0xFFFF);
            std::memcpy(&slice[i * 2], &sample, 2);
        }
    }
}

// Waits out the rest of a sound in the silent sink; false when it was cut.
bool SilentSink(Player& player, std::uint64_t generation, std::chrono::microseconds duration) {
    std::unique_lock guard(player.lock);
    const auto end = std::chrono::steady_clock::now() + duration;
    return !player.changed.wait_until(guard, end, [&] { return player.generation != generation; });
}

#ifdef KV_HAVE_ALSA
void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// The sound library is mapped when the first sound plays, not as the program starts: every
// program of the suite links this layer and most starts play nothing, while mapping and binding
// the library costs each of them about a millisecond. Without the library sounds go to the
// silent sink, as without a card.
struct Alsa {
    decltype(&snd_lib_error_set_handler) setErrorHandler = nullptr;
    decltype(&snd_pcm_open) open = nullptr;
    decltype(&snd_pcm_nonblock) nonblock = nullptr;
    decltype(&snd_pcm_set_params) setParams = nullptr;
    decltype(&snd_pcm_close) close = nullptr;
    decltype(&snd_pcm_drop) drop = nullptr;
    decltype(&snd_pcm_writei) writei = nullptr;
    decltype(&snd_pcm_recover) recover = nullptr;
    decltype(&snd_pcm_drain) drain = nullptr;
};

const Alsa* TheAlsa() {
    static const Alsa* alsa = []() -> const Alsa* {
        void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        static Alsa table;
        bool whole = true;
        auto bind = [&](auto& entry, const char* name) {
            entry =
                reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(library, name));
            whole = whole && entry;
        };
        bind(table.setErrorHandler, "snd_lib_error_set_handler");
        bind(table.open, "snd_pcm_open");
        bind(table.nonblock, "snd_pcm_nonblock");
        bind(table.setParams, "snd_pcm_set_params");
        bind(table.close, "snd_pcm_close");
        bind(table.drop, "snd_pcm_drop");
        bind(table.writei, "snd_pcm_writei");
        bind(table.recover, "snd_pcm_recover");
        bind(table.drain, "snd_pcm_drain");
        if (!whole)
            return nullptr; // a library too old for this layer: no card
        table.setErrorHandler(SilentAlsaErrors);
        return &table;
    }();
    return alsa;
}

snd_pcm_t* OpenCard(const WavData& wav) {
    const char* name = std::getenv("KV_SOUND_DEVICE");
    if (name && std::strcmp(name, "null") == 0)
        return nullptr;
    if (!name || !*name)
        name = "default";
    const Alsa* alsa = TheAlsa();
    if (!alsa)
        return nullptr;
    snd_pcm_t* pcm = nullptr;
    // Non-blocking open: a card held by another program must not hold up a ring tone.
    if (alsa->open(&pcm, name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return nullptr;
    constexpr unsigned kLatencyMicroseconds = 100000;
    if (alsa->nonblock(pcm, 0) < 0 ||
        alsa->setParams(pcm, wav.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE,
                        SND_PCM_ACCESS_RW_INTERLEAVED, wav.channels, wav.sampleRate, 1,
                        kLatencyMicroseconds) < 0) {
        alsa->close(pcm);
        return nullptr;
    }
    return pcm;
}

// Plays once through the card; false when it was cut. A card that fails half-way leaves the
// rest of the sound to the silent sink, so the caller waits as long either way.
bool PlayOnCard(Player& player, std::uint64_t generation, const WavData& wav, snd_pcm_t* pcm) {
    const std::size_t sliceFrames = std::max<std::size_t>(1, wav.sampleRate / kSlicesPerSecond);
    std::vector<std::uint8_t> slice;
    std::size_t frame = 0;
    const std::size_t frames = wav.FrameCount();
    while (frame < frames) {
        if (Cut(player, generation)) {
            TheAlsa()->drop(pcm);
            return false;
        }
        const std::size_t count = std::min(sliceFrames, frames - frame);
        slice.assign(wav.samples.begin() + frame * wav.blockAlign,
                     wav.samples.begin() + (frame + count) * wav.blockAlign);
        ScaleSlice(slice, wav, LiveVolume());
        snd_pcm_sframes_t written = TheAlsa()->writei(pcm, slice.data(), count);
        if (written < 0)
            written = TheAlsa()->recover(pcm, int(written), 1) < 0 ? -1 : 0;
        if (written < 0) {
            const auto rest = std::chrono::microseconds(std::int64_t(frames - frame) * 1000000 /
                                                        std::int64_t(wav.sampleRate));
            return SilentSink(player, generation, rest);
        }
        frame += std::size_t(written);
    }
    TheAlsa()->drain(pcm);
    return !Cut(player, generation);
}
#endif

// Plays once; false when it was cut.
bool PlayOnce(Player& player, std::uint64_t generation, const WavData& wav) {
#ifdef KV_HAVE_ALSA
    if (snd_pcm_t* pcm = OpenCard(wav)) {
        const bool whole = PlayOnCard(player, generation, wav, pcm);
        TheAlsa()->close(pcm);
        return whole;
    }
#endif
    return SilentSink(player, generation, wav.Duration());
}

void Render(Player& player, std::uint64_t generation, const WavData& wav, bool loop) {
    bool whole = PlayOnce(player, generation, wav);
    // An empty looping sound would spin; it waits to be cut instead.
    while (whole && loop)
        whole = wav.FrameCount() > 0 ? PlayOnce(player, generation, wav)
                                     : SilentSink(player, generation, std::chrono::hours(24));
    std::scoped_lock guard(player.lock);
    if (whole && player.generation == generation)
        PayOwedVolumeLocked(player);
    --player.playing;
    player.changed.notify_all();
}

bool ValidDevice(HWAVEOUT device) {
    return reinterpret_cast<std::uintptr_t>(device) == 0;
}

} // namespace

BOOL PlaySound(LPCWSTR sound, HMODULE, DWORD flags) {
    Player& player = ThePlayer();
    if (!sound || (flags & SND_PURGE) == SND_PURGE) {
        std::scoped_lock control(player.control);
        CutLocked(player, true);
        return TRUE;
    }
    if ((flags & SND_RESOURCE) == SND_RESOURCE || (flags & SND_MEMORY) ||
        ((flags & SND_ALIAS) && !(flags & SND_FILENAME))) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if ((flags & SND_NOSTOP) && platform::sound::IsPlaying()) {
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    auto wav = std::make_shared<WavData>();
    if (platform::sound::LoadWav(sound, *wav) != WavError::None)
        return FALSE; // LoadWav set the error; the sound playing goes on
    const bool async = (flags & SND_ASYNC) != 0;
    const bool loop = async && (flags & SND_LOOP);

    std::uint64_t generation = 0;
    {
        std::scoped_lock control(player.control);
        CutLocked(player, false);
        {
            std::scoped_lock guard(player.lock);
            generation = player.generation;
            ++player.playing;
        }
        RecordPlayback(sound);
        {
            std::scoped_lock observing(player.observing);
            if (player.observer)
                player.observer(
                    PlaybackRecord{sound, ReadStoredVolume(), async, loop, wav->Duration()});
        }
        if (async)
            player.async = std::thread(
                [&player, generation, wav, loop] { Render(player, generation, *wav, loop); });
    }
    if (!async)
        Render(player, generation, *wav, false);
    return TRUE;
}

BOOL sndPlaySound(LPCWSTR sound, UINT flags) {
    constexpr UINT kAllowed = SND_ASYNC | SND_NODEFAULT | SND_LOOP | SND_NOSTOP;
    return PlaySound(sound, nullptr, (flags & kAllowed) | SND_FILENAME);
}

MMRESULT waveOutGetVolume(HWAVEOUT device, LPDWORD volume) {
    if (!ValidDevice(device))
        return MMSYSERR_INVALHANDLE;
    if (!volume)
        return MMSYSERR_INVALPARAM;
    *volume = ReadStoredVolume();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutSetVolume(HWAVEOUT device, DWORD volume) {
    if (!ValidDevice(device))
        return MMSYSERR_INVALHANDLE;
    return WriteStoredVolume(volume) == ERROR_SUCCESS ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}

MMRESULT waveOutGetErrorText(MMRESULT error, LPWSTR text, UINT characters) {
    if (!text || characters == 0)
        return MMSYSERR_INVALPARAM;
    static const wchar_t* const texts[] = {
        L"The command completed successfully.",
        L"An unspecified error occurred.",
        L"The device identifier is out of range.",
        L"The driver failed to enable.",
        L"The device is already in use.",
        L"The handle is not valid.",
        L"No device driver is present.",
        L"Not enough memory.",
        L"The function is not supported.",
        L"The error number is out of range.",
        L"A flag is not valid.",
        L"A parameter is not valid.",
    };
    if (error >= sizeof(texts) / sizeof(texts[0])) {
        text[0] = L'\0';
        return MMSYSERR_BADERRNUM;
    }
    const std::wstring_view chosen = texts[error];
    const std::size_t count = std::min<std::size_t>(chosen.size(), characters - 1);
    std::copy_n(chosen.data(), count, text);
    text[count] = L'\0';
    return MMSYSERR_NOERROR;
}

UINT waveOutGetNumDevs() {
    return 1;
}

namespace platform::sound {

void SetPlaybackObserver(std::function<void(const PlaybackRecord&)> observer) {
    Player& player = ThePlayer();
    std::scoped_lock guard(player.observing);
    player.observer = std::move(observer);
}

bool IsPlaying() {
    Player& player = ThePlayer();
    std::scoped_lock guard(player.lock);
    return player.playing > 0;
}

void WaitUntilQuiet() {
    Player& player = ThePlayer();
    std::unique_lock guard(player.lock);
    player.changed.wait(guard, [&] { return player.playing == 0; });
}

void RestoreVolumeWhenDone(DWORD volume) {
    Player& player = ThePlayer();
    std::scoped_lock guard(player.lock);
    if (!player.owedVolume)
        player.owedVolume = volume;
    // A sound short enough to have ended already leaves nobody else to pay.
    if (player.playing == 0)
        PayOwedVolumeLocked(player);
}

bool HasOutputDevice() {
#ifdef KV_HAVE_ALSA
    WavData probe;
    probe.channels = 1;
    probe.sampleRate = 8000;
    probe.bitsPerSample = 16;
    probe.blockAlign = 2;
    if (snd_pcm_t* pcm = OpenCard(probe)) {
        TheAlsa()->close(pcm);
        return true;
    }
#endif
    return false;
}

} // namespace platform::sound
