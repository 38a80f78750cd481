// The smallest DirectSound start, to tell Wine's share of a start of the music that is never heard from
// the show's (scripts/wine-dsound-start.sh runs it): a one-shot buffer of 3 s of known noise, played
// at once, the play cursor printed every 100 ms. What of the noise reaches the sound server shows how
// much of a buffer's start is lost before any of it is heard.
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstdint>
#include <cstdio>

namespace {

constexpr DWORD kRate = 44100;
constexpr DWORD kFrameBytes = 4;  // 16-bit stereo
constexpr DWORD kSeconds = 3;

// The noise both this program and the script make: a linear congruential generator, 14 bits a sample.
int16_t nextNoise(uint32_t& x)
{
    x = x * 1664525u + 1013904223u;
    return static_cast<int16_t>(static_cast<int>((x >> 16) & 0x3FFF) - 0x2000);
}

}  // namespace

int main()
{
    IDirectSound* sound = nullptr;
    if (FAILED(DirectSoundCreate(nullptr, &sound, nullptr))) return 1;
    if (FAILED(sound->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY))) return 1;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = kRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = kFrameBytes;
    format.nAvgBytesPerSec = kRate * kFrameBytes;
    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    description.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    description.dwBufferBytes = kSeconds * kRate * kFrameBytes;
    description.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    if (FAILED(sound->CreateSoundBuffer(&description, &buffer, nullptr))) return 1;
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    if (FAILED(buffer->Lock(0, description.dwBufferBytes, &first, &firstBytes, &second, &secondBytes, 0))) return 1;
    uint32_t seed = 12345;
    int16_t* samples = static_cast<int16_t*>(first);
    for (DWORD i = 0; i < firstBytes / kFrameBytes; ++i) samples[2 * i] = samples[2 * i + 1] = nextNoise(seed);
    buffer->Unlock(first, firstBytes, second, secondBytes);

    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    if (FAILED(buffer->Play(0, 0, 0))) return 1;
    for (int k = 0; k < 35; ++k) {
        Sleep(100);
        DWORD play = 0, write = 0;
        buffer->GetCurrentPosition(&play, &write);
        QueryPerformanceCounter(&now);
        std::printf("%.3f s after Play: play cursor at %.3f s\n",
                    static_cast<double>(now.QuadPart - start.QuadPart) / frequency.QuadPart,
                    static_cast<double>(play) / format.nAvgBytesPerSec);
    }
    buffer->Release();
    sound->Release();
    return 0;
}
