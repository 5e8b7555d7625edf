// DirectSound on the headless device: the results for bad arguments, locks
// across the wrap, cursors on the platform clock, Stop and Play, and what
// the mixer makes of volume, pan, conversion and several buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dsound.h"
#include "velmor_testing/audio.h"
#include "velmor_testing/clock.h"
#include "velmor_testing/faults.h"
#include "velmor_testing/kernel.h"
#include "windows.h"
#include "../audio/wav_fixture.h"

namespace {

using velmor::test::Pattern;

// Derives the dependent fields from the three arguments: 22050 Hz, 2 channels and 16 bits give a
// block alignment of 2 * 16 / 8 = 4 and 88200 bytes a second. Nothing is checked, so the refusal
// table below can build formats with three channels or 24 bits.
WAVEFORMATEX Pcm(uint32_t rate, uint16_t channels, uint16_t bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// Opens DirectSound on a 22050 Hz stereo device, the format Make uses by default, so such buffers
// reach the output without conversion. Buffers from Make and Playing belong to the fixture: a test
// releases one itself only to give back a reference it added.
class DirectSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before DirectSoundCreate, which opens the device.
    velmor::testing::SetHeadlessAudioFormat(22050, 2);
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds_, nullptr), DS_OK);
    ASSERT_EQ(ds_->SetCooperativeLevel(GetDesktopWindow(), DSSCL_NORMAL), DS_OK);
  }
  // Runs even when SetUp stopped at a failed ASSERT, hence the null check on ds_.
  void TearDown() override {
    for (IDirectSoundBuffer* b : buffers_) b->Release();
    if (ds_ != nullptr) ds_->Release();
    // The settings from here on are not part of the fixture object and would carry over into the
    // next test of the same process.
    velmor::testing::HoldHeadlessAudioClock(false);
    velmor::testing::StopAudioCapture();
    velmor::testing::SetTimeScale(1);
    velmor::testing::ClearFailures();
    // A leak check: a reference that a test forgot to give back keeps the device open and fails
    // here.
    EXPECT_FALSE(velmor::testing::AudioDeviceOpen());
  }

  // Creates a secondary buffer and records it for TearDown. The format is taken by value, so its
  // address stays good for the whole call.
  IDirectSoundBuffer* Make(DWORD bytes, WAVEFORMATEX format = Pcm(22050, 2, 16), DWORD flags = DSBCAPS_CTRLDEFAULT) {
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = flags;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* b = nullptr;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return one.
    EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
    if (b != nullptr) buffers_.push_back(b);
    return b;
  }

  // A buffer of the device's format holding `samples`, playing.
  IDirectSoundBuffer* Playing(const std::vector<int16_t>& samples, DWORD flags = DSBPLAY_LOOPING) {
    // Samples are interleaved left and right, two bytes each: 2000 values are 4000 bytes, or 1000
    // frames.
    const DWORD bytes = static_cast<DWORD>(samples.size() * 2);
    IDirectSoundBuffer* b = Make(bytes);
    Fill(b, 0, samples.data(), bytes);
    EXPECT_EQ(b->Play(0, 0, flags), DS_OK);
    return b;
  }

  // Copies through Lock, so a range that crosses the end of the buffer arrives as two regions. A
  // failed ASSERT leaves this helper but not the test that called it.
  static void Fill(IDirectSoundBuffer* b, DWORD at, const void* bytes, DWORD count) {
    void *p1, *p2;
    DWORD n1, n2;
    ASSERT_EQ(b->Lock(at, count, &p1, &n1, &p2, &n2, 0), DS_OK);
    std::memcpy(p1, bytes, n1);
    // The second region continues in the source where the first one ended, n1 bytes in.
    if (p2 != nullptr) std::memcpy(p2, static_cast<const uint8_t*>(bytes) + n1, n2);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  }

  // Returns the play cursor in bytes from the start of the buffer. Despite the name it starts
  // nothing; b->Play does that.
  static DWORD Play(IDirectSoundBuffer* b) {
    DWORD play = 0, write = 0;
    EXPECT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    return play;
  }

  LPDIRECTSOUND ds_ = nullptr;
  // Holds one reference for each entry, given back in TearDown.
  std::vector<IDirectSoundBuffer*> buffers_;
};

TEST(DirectSoundCreate, BadArgumentsAndNoDevice) {
  // A marker that is not null, so the check for null below proves that the failing call cleared
  // the pointer.
  LPDIRECTSOUND ds = reinterpret_cast<LPDIRECTSOUND>(1);
  EXPECT_EQ(DirectSoundCreate(nullptr, nullptr, nullptr), DSERR_INVALIDPARAM);
  // The outer object is a made-up address; the call has to refuse it without using it.
  EXPECT_EQ(DirectSoundCreate(nullptr, &ds, reinterpret_cast<IUnknown*>(8)), DSERR_NOAGGREGATION);
  EXPECT_EQ(ds, nullptr);
  // A GUID that names no device, unlike the all-zero one further down.
  GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(DirectSoundCreate(&other, &ds, nullptr), DSERR_NODRIVER);
  // A machine without an audio device.
  velmor::testing::SetHeadlessAudioPresent(false);
  // The marker is set again because ds is null by now.
  ds = reinterpret_cast<LPDIRECTSOUND>(1);
  EXPECT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(ds, nullptr);
  EXPECT_FALSE(velmor::testing::AudioDeviceOpen());
  // Put back before the next creation, which needs a device, and for the tests that follow.
  velmor::testing::SetHeadlessAudioPresent(true);
  // The null GUID is the default device.
  GUID none{};
  ASSERT_EQ(DirectSoundCreate(&none, &ds, nullptr), DS_OK);
  EXPECT_TRUE(velmor::testing::AudioDeviceOpen());
  // Release returns the references left; at 0 the object is gone and the device closes with it.
  EXPECT_EQ(ds->Release(), 0u);
  EXPECT_FALSE(velmor::testing::AudioDeviceOpen());
}

// Run by its own CTest entry with VELMOR_AUDIO=off.
TEST(AudioOff, DirectSoundCreateFindsNoDriver) {
  const char* setting = std::getenv("VELMOR_AUDIO");
  // Skipped in an ordinary run, where the variable is not set to off and a device would be found.
  if (setting == nullptr || std::strcmp(setting, "off") != 0) GTEST_SKIP() << "needs VELMOR_AUDIO=off";
  LPDIRECTSOUND ds = reinterpret_cast<LPDIRECTSOUND>(1);
  EXPECT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(ds, nullptr);
}

TEST_F(DirectSoundTest, ObjectArgumentsCapsAndInterfaces) {
  // The cooperative levels run from 1 to 4, so 0 and 5 fall just outside on either side.
  EXPECT_EQ(ds_->SetCooperativeLevel(GetDesktopWindow(), 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(ds_->SetCooperativeLevel(GetDesktopWindow(), 5), DSERR_INVALIDPARAM);
  EXPECT_EQ(ds_->SetCooperativeLevel(nullptr, DSSCL_NORMAL), DSERR_INVALIDPARAM);
  // A handle that is not null but names no window.
  EXPECT_EQ(ds_->SetCooperativeLevel(reinterpret_cast<HWND>(0x7777), DSSCL_NORMAL), DSERR_INVALIDPARAM);
  // A level that exists but is not offered, so the result differs from that for an unknown level.
  EXPECT_EQ(ds_->SetCooperativeLevel(GetDesktopWindow(), DSSCL_WRITEPRIMARY), DSERR_UNSUPPORTED);
  EXPECT_EQ(ds_->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY), DS_OK);

  DSCAPS caps{};
  // The caller states the record's size, and one that is four bytes short is refused.
  caps.dwSize = sizeof caps - 4;
  EXPECT_EQ(ds_->GetCaps(&caps), DSERR_INVALIDPARAM);
  EXPECT_EQ(ds_->GetCaps(nullptr), DSERR_INVALIDPARAM);
  caps.dwSize = sizeof caps;
  ASSERT_EQ(ds_->GetCaps(&caps), DS_OK);
  EXPECT_EQ(caps.dwMinSecondarySampleRate, 100u);
  EXPECT_EQ(caps.dwMaxSecondarySampleRate, 100000u);
  EXPECT_NE(caps.dwFlags & DSCAPS_SECONDARYSTEREO, 0u);
  EXPECT_NE(caps.dwFlags & DSCAPS_SECONDARY8BIT, 0u);

  void* same = nullptr;
  ASSERT_EQ(ds_->QueryInterface(IID_IDirectSound, &same), S_OK);
  EXPECT_EQ(same, ds_);
  // Gives back the reference that QueryInterface added; otherwise the Release in TearDown would
  // not be the last.
  ds_->Release();
  EXPECT_EQ(ds_->QueryInterface(IID_IDirectSoundBuffer, &same), E_NOINTERFACE);
  // The pointer still held ds_ before the call, so null shows that a refused interface clears it.
  EXPECT_EQ(same, nullptr);
}

TEST_F(DirectSoundTest, BufferDescriptionsThatAreRefused) {
  // The format is stored by value and cannot be null itself, so noFormat asks for a null pointer
  // instead. The text in what is printed when a row fails.
  struct Case {
    const char* what;
    DWORD size;
    DWORD flags;
    DWORD bytes;
    WAVEFORMATEX format;
    bool noFormat;
    HRESULT result;
  };
  WAVEFORMATEX badAlign = Pcm(22050, 2, 16);
  // 16-bit stereo needs 2 * 16 / 8 = 4 bytes a frame, so 2 contradicts the other fields.
  badAlign.nBlockAlign = 2;
  WAVEFORMATEX adpcm = Pcm(22050, 2, 16);
  // Only the tag changes; the remaining fields still describe valid PCM, so the refusal is down to
  // the tag.
  adpcm.wFormatTag = 2;
  // Each row spoils one thing and keeps the rest acceptable, which ties the result to that one
  // fault. For example, 3 bytes of 8-bit mono are three whole frames, so only the size is too
  // small. Malformed descriptions, formats that cannot be played and features not offered each
  // have their own error code.
  const Case cases[] = {
      {"dwSize 0", 0, 0, 4096, Pcm(22050, 2, 16), false, DSERR_INVALIDPARAM},
      {"dwSize of a larger record", sizeof(DSBUFFERDESC) + 16, 0, 4096, Pcm(22050, 2, 16), false, DSERR_INVALIDPARAM},
      {"no bytes", sizeof(DSBUFFERDESC), 0, 0, Pcm(22050, 2, 16), false, DSERR_INVALIDPARAM},
      {"below the smallest", sizeof(DSBUFFERDESC), 0, 3, Pcm(22050, 1, 8), false, DSERR_INVALIDPARAM},
      {"above the largest", sizeof(DSBUFFERDESC), 0, DSBSIZE_MAX + 1, Pcm(22050, 2, 16), false, DSERR_INVALIDPARAM},
      {"no format", sizeof(DSBUFFERDESC), 0, 4096, {}, true, DSERR_INVALIDPARAM},
      {"not PCM", sizeof(DSBUFFERDESC), 0, 4096, adpcm, false, DSERR_BADFORMAT},
      {"three channels", sizeof(DSBUFFERDESC), 0, 4096, Pcm(22050, 3, 16), false, DSERR_BADFORMAT},
      {"24 bits", sizeof(DSBUFFERDESC), 0, 4096, Pcm(22050, 2, 24), false, DSERR_BADFORMAT},
      {"rate below 100", sizeof(DSBUFFERDESC), 0, 4096, Pcm(50, 2, 16), false, DSERR_BADFORMAT},
      {"rate above 100000", sizeof(DSBUFFERDESC), 0, 4096, Pcm(192000, 2, 16), false, DSERR_BADFORMAT},
      {"wrong block alignment", sizeof(DSBUFFERDESC), 0, 4096, badAlign, false, DSERR_BADFORMAT},
      {"unknown flag", sizeof(DSBUFFERDESC), 0x10000000, 4096, Pcm(22050, 2, 16), false, DSERR_INVALIDPARAM},
      {"3D sound", sizeof(DSBUFFERDESC), DSBCAPS_CTRL3D, 4096, Pcm(22050, 1, 16), false, DSERR_UNSUPPORTED},
      {"hardware mixing", sizeof(DSBUFFERDESC), DSBCAPS_LOCHARDWARE, 4096, Pcm(22050, 2, 16), false, DSERR_UNSUPPORTED},
      {"primary with a size", sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 4096, {}, true, DSERR_INVALIDPARAM},
      {"primary with a format", sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, Pcm(22050, 2, 16), false,
       DSERR_INVALIDPARAM},
  };
  for (const Case& c : cases) {
    // A copy, because the rows are const and the description takes a pointer to a format that is
    // not.
    WAVEFORMATEX format = c.format;
    DSBUFFERDESC desc{};
    desc.dwSize = c.size;
    desc.dwFlags = c.flags;
    desc.dwBufferBytes = c.bytes;
    desc.lpwfxFormat = c.noFormat ? nullptr : &format;
    // Not null on entry, so the check after the call proves that a refused creation clears the
    // pointer.
    IDirectSoundBuffer* b = reinterpret_cast<IDirectSoundBuffer*>(1);
    EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &b, nullptr), c.result) << c.what;
    EXPECT_EQ(b, nullptr) << c.what;
  }
  WAVEFORMATEX format = Pcm(22050, 2, 16);
  // This description is valid, so the three refusals below come from the other arguments.
  DSBUFFERDESC desc{sizeof(DSBUFFERDESC), 0, 4096, 0, &format};
  IDirectSoundBuffer* b = nullptr;
  EXPECT_EQ(ds_->CreateSoundBuffer(nullptr, &b, nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(ds_->CreateSoundBuffer(&desc, nullptr, nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &b, reinterpret_cast<IUnknown*>(8)), DSERR_NOAGGREGATION);
}

TEST_F(DirectSoundTest, BufferReportsItsCapsFormatAndControls) {
  // 16-byte PCM format records are enough; a size between frames is rounded up.
  PCMWAVEFORMAT pcm{};
  WAVEFORMATEX full = Pcm(11025, 1, 8);
  // Copies the leading part that both records share and leaves out cbSize, which the shorter one
  // does not have.
  std::memcpy(&pcm, &full, sizeof pcm);
  DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME, 1001, 0, reinterpret_cast<LPWAVEFORMATEX>(&pcm)};
  IDirectSoundBuffer* b = nullptr;
  ASSERT_EQ(ds_->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
  // Created without Make, so it has to be recorded by hand for TearDown.
  buffers_.push_back(b);
  IDirectSoundBuffer* stereo = Make(1001);  // 4-byte frames

  DSBCAPS caps{};
  caps.dwSize = sizeof caps;
  ASSERT_EQ(stereo->GetCaps(&caps), DS_OK);
  // 1001 is not a multiple of the 4-byte frame; the next one is 1004.
  EXPECT_EQ(caps.dwBufferBytes, 1004u);
  // The location flag is reported although the caller did not ask for one.
  EXPECT_EQ(caps.dwFlags, DWORD(DSBCAPS_CTRLDEFAULT | DSBCAPS_LOCSOFTWARE));
  caps.dwSize = 0;
  EXPECT_EQ(stereo->GetCaps(&caps), DSERR_INVALIDPARAM);

  WAVEFORMATEX got{};
  DWORD written = 0;
  ASSERT_EQ(b->GetFormat(&got, sizeof got, &written), DS_OK);
  // The full record comes back even though the buffer was described with the shorter one; the
  // cbSize it lacked reads as 0.
  EXPECT_EQ(written, sizeof(WAVEFORMATEX));
  EXPECT_EQ(got.nSamplesPerSec, 11025u);
  EXPECT_EQ(got.nChannels, 1);
  EXPECT_EQ(got.cbSize, 0);
  // With no record to fill, the call tells how many bytes one needs.
  ASSERT_EQ(b->GetFormat(nullptr, 0, &written), DS_OK);
  EXPECT_EQ(written, sizeof(WAVEFORMATEX));
  EXPECT_EQ(b->GetFormat(&got, 8, &written), DSERR_INVALIDPARAM);
  // A secondary buffer keeps the format it was created with; MixTest changes the format through
  // the primary buffer.
  EXPECT_EQ(b->SetFormat(&got), DSERR_INVALIDCALL);

  // Controls not asked for are not there.
  LONG value = 1;
  DWORD frequency = 0;
  EXPECT_EQ(b->SetPan(0), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(b->GetPan(&value), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(b->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(b->GetFrequency(&frequency), DSERR_CONTROLUNAVAIL);
  ASSERT_EQ(b->GetVolume(&value), DS_OK);
  EXPECT_EQ(value, 0);

  // Ranges of the controls.
  EXPECT_EQ(stereo->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_EQ(stereo->SetVolume(-10001), DSERR_INVALIDPARAM);
  EXPECT_EQ(stereo->SetPan(10001), DSERR_INVALIDPARAM);
  EXPECT_EQ(stereo->SetFrequency(99), DSERR_INVALIDPARAM);
  EXPECT_EQ(stereo->SetFrequency(100001), DSERR_INVALIDPARAM);
  ASSERT_EQ(stereo->SetVolume(-2500), DS_OK);
  ASSERT_EQ(stereo->SetPan(-700), DS_OK);
  ASSERT_EQ(stereo->SetFrequency(44100), DS_OK);
  ASSERT_EQ(stereo->GetVolume(&value), DS_OK);
  EXPECT_EQ(value, -2500);
  ASSERT_EQ(stereo->GetPan(&value), DS_OK);
  EXPECT_EQ(value, -700);
  ASSERT_EQ(stereo->GetFrequency(&frequency), DS_OK);
  EXPECT_EQ(frequency, 44100u);
  // Returns to the rate in the buffer's format, 22050, undoing the 44100 set above.
  ASSERT_EQ(stereo->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
  ASSERT_EQ(stereo->GetFrequency(&frequency), DS_OK);
  EXPECT_EQ(frequency, 22050u);

  void* same = nullptr;
  ASSERT_EQ(stereo->QueryInterface(IID_IDirectSoundBuffer, &same), S_OK);
  EXPECT_EQ(same, stereo);
  // Gives back the reference from QueryInterface; the one in buffers_ remains.
  stereo->Release();
}

TEST_F(DirectSoundTest, LockGivesTwoRegionsAcrossTheWrap) {
  IDirectSoundBuffer* b = Make(1000);
  void *p1 = nullptr, *p2 = nullptr, *base = nullptr;
  DWORD n1 = 0, n2 = 0;
  // Locking the whole buffer from 0 yields its base address, against which the offsets below are
  // measured.
  ASSERT_EQ(b->Lock(0, 1000, &base, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 1000u);
  EXPECT_EQ(p2, nullptr);
  EXPECT_EQ(n2, 0u);
  ASSERT_EQ(b->Unlock(base, n1, p2, n2), DS_OK);

  struct Case {
    DWORD cursor, bytes, flags;
    DWORD offset1, bytes1, bytes2;
  };
  // The first region gets min(bytes, 1000 - cursor) and the rest starts again at the base: 400
  // bytes from 800 split into 200 and 200. DSBLOCK_ENTIREBUFFER overrides the count of 1.
  // DSBLOCK_FROMWRITECURSOR replaces the cursor 600 with 0; from 600 the same lock would have
  // split into 400 and 200.
  const Case cases[] = {
      {800, 400, 0, 800, 200, 200},          // wraps
      {999, 1000, 0, 999, 1, 999},           // the whole buffer from its last byte
      {400, 100, 0, 400, 100, 0},            // inside
      {0, 1, DSBLOCK_ENTIREBUFFER, 0, 1000, 0},
      {600, 600, DSBLOCK_FROMWRITECURSOR, 0, 600, 0},  // stopped at 0: the cursor is ignored
  };
  for (const Case& c : cases) {
    ASSERT_EQ(b->Lock(c.cursor, c.bytes, &p1, &n1, &p2, &n2, c.flags), DS_OK) << c.cursor;
    EXPECT_EQ(static_cast<uint8_t*>(p1) - static_cast<uint8_t*>(base), ptrdiff_t(c.offset1)) << c.cursor;
    EXPECT_EQ(n1, c.bytes1) << c.cursor;
    EXPECT_EQ(n2, c.bytes2) << c.cursor;
    // A second region begins at the base of the buffer; without a wrap its pointer is null.
    EXPECT_EQ(p2, c.bytes2 != 0 ? base : nullptr) << c.cursor;
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  }
  // Without a second region the lock ends at the end of the buffer.
  ASSERT_EQ(b->Lock(800, 400, &p1, &n1, nullptr, nullptr, 0), DS_OK);
  EXPECT_EQ(n1, 200u);
  EXPECT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);

  // Bad locks and unlocks.
  EXPECT_EQ(b->Lock(1000, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);  // past the end
  EXPECT_EQ(b->Lock(0, 1001, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(0, 4, nullptr, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  // A second pointer needs its count too; both may be left out together, as above, but not one
  // alone.
  EXPECT_EQ(b->Lock(0, 4, &p1, &n1, &p2, nullptr, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(0, 4, &p1, &n1, &p2, &n2, 0x80), DSERR_INVALIDPARAM);
  int elsewhere = 0;
  EXPECT_EQ(b->Unlock(&elsewhere, 4, nullptr, 0), DSERR_INVALIDPARAM);
  // 900 + 200 runs 100 bytes past the end of the buffer.
  EXPECT_EQ(b->Unlock(static_cast<uint8_t*>(base) + 900, 200, nullptr, 0), DSERR_INVALIDPARAM);
  // After a wrap the second region would start at the base, not 4 bytes in. No lock is held at
  // this point either.
  EXPECT_EQ(b->Unlock(static_cast<uint8_t*>(base) + 900, 100, static_cast<uint8_t*>(base) + 4, 4), DSERR_INVALIDPARAM);
}

TEST_F(DirectSoundTest, PlayNeedsACooperativeLevelAndValidFlags) {
  // A second object is needed because the fixture has already given ds_ a cooperative level.
  LPDIRECTSOUND fresh = nullptr;
  ASSERT_EQ(DirectSoundCreate(nullptr, &fresh, nullptr), DS_OK);
  WAVEFORMATEX format = Pcm(22050, 2, 16);
  DSBUFFERDESC desc{sizeof(DSBUFFERDESC), 0, 4096, 0, &format};
  IDirectSoundBuffer* b = nullptr;
  ASSERT_EQ(fresh->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
  EXPECT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DSERR_PRIOLEVELNEEDED);
  ASSERT_EQ(fresh->SetCooperativeLevel(GetDesktopWindow(), DSSCL_NORMAL), DS_OK);
  // The first two arguments are reserved and must be 0, and looping is the one flag Play knows.
  EXPECT_EQ(b->Play(1, 0, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Play(0, 1, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Play(0, 0, 2), DSERR_INVALIDPARAM);
  // Valid positions end at 4095; the size itself is already outside.
  EXPECT_EQ(b->SetCurrentPosition(4096), DSERR_INVALIDPARAM);
  // Starts at a value other than 0, so the 0 below must have been written by the call.
  DWORD status = 7;
  ASSERT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  ASSERT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
  EXPECT_EQ(b->GetStatus(nullptr), DSERR_INVALIDPARAM);
  // Either position may be left out, but not both.
  EXPECT_EQ(b->GetCurrentPosition(nullptr, nullptr), DSERR_INVALIDPARAM);
  // The buffer keeps its object: releasing the object first is safe.
  EXPECT_EQ(fresh->Release(), 0u);
  ASSERT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
  EXPECT_EQ(b->Release(), 0u);
}

// Cursors advance at the buffer's byte rate on the platform clock. On the
// virtual clock the waits are exact: platform time passes only while this
// thread sleeps, and the device plays just what is due.
TEST_F(DirectSoundTest, CursorsMoveAtTheByteRateAndStopKeepsThePosition) {
  velmor::testing::VirtualClock clock;
  const DWORD size = 4 * 22050;  // one second
  IDirectSoundBuffer* b = Make(size);
  IDirectSoundBuffer* slow = Make(11025, Pcm(11025, 1, 8));  // 11025 bytes a second, through a converter
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  ASSERT_EQ(slow->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  Sleep(400);
  DWORD play = 0, write = 0;
  ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
  // Counted in bytes of the buffer's own format, here one byte a frame, so 400 ms are 0.4 * 11025
  // = 4410.
  DWORD slowPlay = Play(slow);
  EXPECT_EQ(play, write) << "no conversion: the device has what the mixer took";
  EXPECT_EQ(play % 4, 0u);
  // 400 ms at 88200 bytes a second, with a millisecond either side.
  EXPECT_GE(play, 35280u - 88);
  EXPECT_LE(play, 35280u + 88);
  // The converted buffer lags by what its converter holds (SDL gathers
  // about a thousand frames before it converts).
  EXPECT_GE(slowPlay + 11025 / 10, 4410u - 11);
  EXPECT_LE(slowPlay, 4410u + 11);

  ASSERT_EQ(b->Stop(), DS_OK);
  // Read after Stop, as the reference for the next two checks.
  DWORD stopped = Play(b);
  DWORD status = 1;
  ASSERT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);
  Sleep(200);
  EXPECT_EQ(Play(b), stopped) << "a stopped buffer keeps its position";
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  Sleep(100);
  // Adding size before subtracting keeps the unsigned result right across a wrap: from 88000 round
  // to 4000 is (4000 + 88200 - 88000) % 88200 = 4200.
  DWORD moved = (Play(b) + size - stopped) % size;
  EXPECT_GE(moved, 8820u - 88);
  EXPECT_LE(moved, 8820u + 88) << "it went on from where it stopped";

  // 1003 lies inside a 4-byte frame, and rounding down gives 1000.
  ASSERT_EQ(b->SetCurrentPosition(1003), DS_OK);
  ASSERT_EQ(b->Stop(), DS_OK);
  EXPECT_GE(Play(b), 1000u) << "positions are whole frames";
}

// With the device's clock held, the test decides what is played and reads it back.
class MixTest : public DirectSoundTest {
 protected:
  void SetUp() override {
    DirectSoundTest::SetUp();
    // Set after the device is open; the TearDown of the base class lets the clock go again.
    velmor::testing::HoldHeadlessAudioClock(true);
  }
};

TEST_F(MixTest, OneBufferPlaysItsSamplesUnchangedAndLoops) {
  std::vector<int16_t> samples = Pattern(1000);
  IDirectSoundBuffer* b = Playing(samples);
  // 2500 frames are two and a half passes over the 1000-frame buffer, so the loop point is crossed
  // twice.
  std::vector<int16_t> out = velmor::testing::RenderHeadlessAudio(2500);
  ASSERT_EQ(out.size(), 5000u);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], samples[i % 2000]) << i;
  // 2500 % 1000 leaves the cursor at frame 500, four bytes each.
  EXPECT_EQ(Play(b), 4u * 500u);
}

TEST_F(MixTest, OneShotBufferStopsAtItsEndAndRestartsFromTheStart) {
  std::vector<int16_t> samples = Pattern(300);
  IDirectSoundBuffer* b = Playing(samples, 0);
  DWORD status = 0;
  ASSERT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, DWORD(DSBSTATUS_PLAYING));
  // The 300 frames fill the first 600 values; the 200 frames after them must be silence, not a
  // second pass.
  std::vector<int16_t> out = velmor::testing::RenderHeadlessAudio(500);
  for (size_t i = 0; i < 600; ++i) ASSERT_EQ(out[i], samples[i]) << i;
  for (size_t i = 600; i < 1000; ++i) ASSERT_EQ(out[i], 0) << i;
  ASSERT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);
  // The cursor returns to 0 at the end, so the next Play starts over without SetCurrentPosition.
  EXPECT_EQ(Play(b), 0u);
  ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
  out = velmor::testing::RenderHeadlessAudio(10);
  EXPECT_EQ(out[0], samples[0]);
}

TEST_F(MixTest, VolumeAndPanInHundredthsOfADecibel) {
  // A constant level makes the result independent of where the cursor stands when a case begins.
  IDirectSoundBuffer* b = Playing(std::vector<int16_t>(2000, 20000));
  struct Case {
    LONG volume, pan;
    double left, right;  // expected amplitude factors
  };
  // The factor is 10^(hundredths / 2000): -600 gives 10^-0.3 = 0.5012. Pan turns down the opposite
  // channel and adds to the volume, so with -600 and -600 the right channel is at -1200, or
  // 0.2512. At -10000 the factor is 10^-5, which makes 20000 into 0 within the tolerance.
  const Case cases[] = {
      {0, 0, 1.0, 1.0},
      {-600, 0, 0.5012, 0.5012},      // -6 dB
      {-2000, 0, 0.1, 0.1},           // -20 dB
      {0, -10000, 1.0, 0.0},          // left only
      {0, 10000, 0.0, 1.0},           // right only
      {0, 600, 0.5012, 1.0},          // leaning right: the left is 6 dB down
      {-600, -600, 0.5012, 0.2512},
      {-10000, 0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
    ASSERT_EQ(b->SetPan(c.pan), DS_OK);
    std::vector<int16_t> out = velmor::testing::RenderHeadlessAudio(8);
    // The first frame is checked, so a change must take effect at once, without a fade from the
    // previous case.
    EXPECT_NEAR(out[0], 20000 * c.left, 2) << c.volume << "/" << c.pan;
    EXPECT_NEAR(out[1], 20000 * c.right, 2) << c.volume << "/" << c.pan;
  }
}

TEST_F(MixTest, BuffersAreSummedWithSaturationAndThePrimaryVolumeAppliesToAll) {
  Playing(std::vector<int16_t>(400, 20000));
  IDirectSoundBuffer* b3 = Playing(std::vector<int16_t>(400, -3000));
  // 20000 - 3000; the next buffer brings the sum to 32000, still within 16 bits.
  EXPECT_EQ(velmor::testing::RenderHeadlessAudio(4)[0], 17000);
  Playing(std::vector<int16_t>(400, 15000));
  EXPECT_EQ(velmor::testing::RenderHeadlessAudio(4)[0], 32000);
  // Without the -3000 the sum is 35000, beyond the largest 16-bit sample.
  ASSERT_EQ(b3->Stop(), DS_OK);
  EXPECT_EQ(velmor::testing::RenderHeadlessAudio(4)[0], 32767) << "saturated, not wrapped";

  // The primary buffer is described with no size and no format.
  DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME, 0, 0, nullptr};
  IDirectSoundBuffer* primary = nullptr;
  ASSERT_EQ(ds_->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
  buffers_.push_back(primary);
  ASSERT_EQ(primary->SetVolume(-2000), DS_OK);
  // A tenth of the full sum of 35000. Had the sum been cut to 32767 first, the result would be
  // about 3277, so the primary volume has to apply before saturation.
  EXPECT_NEAR(velmor::testing::RenderHeadlessAudio(4)[0], 3500, 2);
  WAVEFORMATEX device{};
  ASSERT_EQ(primary->GetFormat(&device, sizeof device, nullptr), DS_OK);
  EXPECT_EQ(device.nSamplesPerSec, 22050u);
  EXPECT_EQ(device.nChannels, 2);
  void *p1, *p2;
  DWORD n1, n2;
  EXPECT_EQ(primary->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DSERR_PRIOLEVELNEEDED);
  EXPECT_EQ(primary->Play(0, 0, 0), DSERR_INVALIDPARAM) << "the primary buffer plays looping";
  WAVEFORMATEX wanted = Pcm(44100, 2, 16);
  // Refused at the normal level; the same call succeeds once the level is raised to priority.
  EXPECT_EQ(primary->SetFormat(&wanted), DSERR_PRIOLEVELNEEDED);
  ASSERT_EQ(ds_->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY), DS_OK);
  EXPECT_EQ(primary->SetFormat(&wanted), DS_OK);
}

TEST_F(MixTest, OtherFormatsAreConvertedAndFollowTheirFrequency) {
  // 8-bit mono at a quarter of the device's rate: a constant level comes out
  // on both channels at the 16-bit value it stands for.
  std::vector<uint8_t> level(2000, 0xC0);
  IDirectSoundBuffer* b = Make(2000, Pcm(5512, 1, 8));
  Fill(b, 0, level.data(), 2000);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  std::vector<int16_t> out = velmor::testing::RenderHeadlessAudio(2205);  // 0.1 s
  ASSERT_EQ(out.size(), 4410u);
  // The check begins at frame 200, which leaves the start of the conversion out of it.
  for (size_t f = 200; f < 2205; ++f) {
    ASSERT_NEAR(out[2 * f], 16384, 200) << f;
    ASSERT_EQ(out[2 * f], out[2 * f + 1]) << f;
  }
  DWORD at = Play(b);
  EXPECT_NEAR(at, 551, 30) << "a tenth of a second at 5512 bytes a second";
  // Twice the rate: the cursor moves twice as fast.
  ASSERT_EQ(b->SetFrequency(11025), DS_OK);
  velmor::testing::RenderHeadlessAudio(2205);
  // 0.1 s at 11025 bytes a second. The cursor ends near 551 + 1102 = 1653, short of the 2000-byte
  // end, so a plain difference will do.
  EXPECT_NEAR(Play(b) - at, 1102, 40);

  // Played once, a converted buffer ends, its last frames still come out of
  // the converter, and it is back at its start.
  ASSERT_EQ(b->Stop(), DS_OK);
  IDirectSoundBuffer* once = Make(1000, Pcm(11025, 1, 16));
  std::vector<int16_t> level16(500, 8000);
  Fill(once, 0, level16.data(), 1000);
  ASSERT_EQ(once->Play(0, 0, 0), DS_OK);
  out = velmor::testing::RenderHeadlessAudio(4410);  // 0.2 s: the 500 frames last 45 ms
  size_t sounding = 0;
  // Counts frames above half of the level 8000. Each source frame lasts two device frames, so 500
  // become about 1000.
  for (size_t f = 0; f < 4410; ++f) sounding += out[2 * f] > 4000 ? 1 : 0;
  EXPECT_NEAR(sounding, 1000, 20) << "500 frames at half the device's rate";
  EXPECT_EQ(out[2 * 4409], 0);
  DWORD status = 1;
  ASSERT_EQ(once->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(Play(once), 0u);
}

TEST_F(MixTest, StopInTheMiddleResumesAtTheSameSample) {
  std::vector<int16_t> samples = Pattern(2000);
  IDirectSoundBuffer* b = Playing(samples);
  // 700 frames and the 300 after the pause stay below the 2000 in the buffer, so no loop hides a
  // wrong position.
  std::vector<int16_t> first = velmor::testing::RenderHeadlessAudio(700);
  ASSERT_EQ(b->Stop(), DS_OK);
  std::vector<int16_t> silent = velmor::testing::RenderHeadlessAudio(100);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](int16_t s) { return s == 0; }));
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  std::vector<int16_t> second = velmor::testing::RenderHeadlessAudio(300);
  // Joined without the silence, both parts must read like one unbroken run; a sample lost or
  // repeated at the stop shows up from index 1400.
  first.insert(first.end(), second.begin(), second.end());
  for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], samples[i]) << i;
}

// The caller may be writing a locked region at any moment: until it is
// unlocked the mixer plays silence there and never reads it.
TEST_F(MixTest, LockedRegionsPlayAsSilenceUntilUnlocked) {
  std::vector<int16_t> samples = Pattern(1000);
  IDirectSoundBuffer* b = Make(4000);
  Fill(b, 0, samples.data(), 4000);
  void *p1, *p2;
  DWORD n1, n2;
  // Frames 900 to 99 (across the wrap) are locked.
  ASSERT_EQ(b->Lock(3600, 800, &p1, &n1, &p2, &n2, 0), DS_OK);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  // 1200 frames go past the loop point, so the locked start of the buffer is met twice.
  std::vector<int16_t> out = velmor::testing::RenderHeadlessAudio(1200);
  for (size_t f = 0; f < 1200; ++f) {
    bool locked = f % 1000 < 100 || f % 1000 >= 900;
    ASSERT_EQ(out[2 * f], locked ? 0 : samples[2 * (f % 1000)]) << f;
  }
  ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DSERR_INVALIDPARAM) << "unlocked once only";
  out = velmor::testing::RenderHeadlessAudio(1000);
  // The cursor also moved through the silent regions: 1200 % 1000 puts the next frame at 200.
  for (size_t f = 0; f < 1000; ++f) ASSERT_EQ(out[2 * f], samples[2 * ((f + 200) % 1000)]) << f;

  // Locks are held until unlocked, sixteen at most.
  std::vector<void*> held;
  // Sixteen separate one-frame locks, at byte offsets 0 to 60, all held at once.
  for (int i = 0; i < 16; ++i) {
    ASSERT_EQ(b->Lock(i * 4, 4, &p1, &n1, nullptr, nullptr, 0), DS_OK) << i;
    held.push_back(p1);
  }
  // Offset 100 overlaps none of the held locks, so the refusal is about their number.
  EXPECT_EQ(b->Lock(100, 4, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDCALL);
  EXPECT_EQ(b->Unlock(held[3], 8, nullptr, 0), DSERR_INVALIDPARAM) << "more than was locked";
  // Includes held[3]: the refused unlock above left its lock in place.
  for (void* p : held) EXPECT_EQ(b->Unlock(p, 4, nullptr, 0), DS_OK);
}

TEST_F(MixTest, CaptureHoldsWhatWasPlayed) {
  std::vector<int16_t> samples = Pattern(500);
  IDirectSoundBuffer* b = Make(2000);
  Fill(b, 0, samples.data(), 2000);
  velmor::testing::StartAudioCapture();
  // The capture records time in which nothing plays too: these 100 frames are its first 200
  // values.
  velmor::testing::RenderHeadlessAudio(100);  // silence
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  velmor::testing::RenderHeadlessAudio(600);
  velmor::testing::AudioCapture capture = velmor::testing::ReadAudioCapture();
  EXPECT_EQ(capture.rate, 22050u);
  EXPECT_EQ(capture.channels, 2);
  ASSERT_EQ(capture.Frames(), 700u);
  for (size_t i = 0; i < 200; ++i) ASSERT_EQ(capture.samples[i], 0) << i;
  // 600 frames from a 500-frame buffer run 100 frames into the second pass, hence the modulo.
  for (size_t i = 200; i < 1400; ++i) ASSERT_EQ(capture.samples[i], samples[(i - 200) % 1000]) << i;
}

// Run by its own CTest entry with VELMOR_AUDIO_CAPTURE naming the file.
TEST(CaptureFile, HoldsEverythingTheDevicePlayed) {
  const char* path = std::getenv("VELMOR_AUDIO_CAPTURE");
  if (path == nullptr || *path == '\0') GTEST_SKIP() << "needs VELMOR_AUDIO_CAPTURE";
  // A file left by an earlier run must not be mistaken for this one's.
  std::remove(path);
  // Held before the device opens, so it plays nothing beyond the frames rendered here and played
  // can match the whole file.
  velmor::testing::HoldHeadlessAudioClock(true);
  LPDIRECTSOUND ds = nullptr;
  ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
  ASSERT_EQ(ds->SetCooperativeLevel(GetDesktopWindow(), DSSCL_NORMAL), DS_OK);
  WAVEFORMATEX format = Pcm(22050, 2, 16);
  DSBUFFERDESC desc{sizeof(DSBUFFERDESC), 0, 4000, 0, &format};
  IDirectSoundBuffer* b = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
  std::vector<int16_t> samples = Pattern(1000);
  void *p1, *p2;
  DWORD n1, n2;
  ASSERT_EQ(b->Lock(0, 4000, &p1, &n1, &p2, &n2, 0), DS_OK);
  // The lock starts at 0 and does not wrap, so the first region holds all 4000 bytes.
  std::memcpy(p1, samples.data(), 4000);
  ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  std::vector<int16_t> played = velmor::testing::RenderHeadlessAudio(50);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  std::vector<int16_t> more = velmor::testing::RenderHeadlessAudio(1500);
  played.insert(played.end(), more.begin(), more.end());
  // Both are released before the file is opened, so it is read after this test has finished with
  // the device.
  b->Release();
  ds->Release();
  velmor::testing::HoldHeadlessAudioClock(false);

  FILE* file = std::fopen(path, "rb");
  ASSERT_NE(file, nullptr);
  // Ample room: 1550 frames of 4 bytes and the 44-byte header make 6244 bytes.
  std::vector<uint8_t> bytes(1 << 20);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  ASSERT_EQ(bytes.size(), 44 + played.size() * 2);
  // Puts four bytes together lowest first, the order of a WAV file, whatever the byte order of the
  // machine.
  auto word = [&](size_t at) { return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 3]) << 24; };
  EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
  // The RIFF size does not count its own tag and length field, 8 bytes.
  EXPECT_EQ(word(4), bytes.size() - 8);
  EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(word(16), 16u);
  // Reads two 16-bit fields at once: the format tag in the low half and the channel count in the
  // high half.
  EXPECT_EQ(word(20), 1u | 2u << 16);  // PCM, two channels
  EXPECT_EQ(word(24), 22050u);
  EXPECT_EQ(word(28), 88200u);
  // Again two fields: 4 bytes a frame and 16 bits a sample.
  EXPECT_EQ(word(32), 4u | 16u << 16);
  EXPECT_EQ(std::memcmp(bytes.data() + 36, "data", 4), 0);
  EXPECT_EQ(word(40), played.size() * 2);
  EXPECT_EQ(std::memcmp(bytes.data() + 44, played.data(), played.size() * 2), 0);
  // The 50 frames rendered before Play, two values each; the buffer's first sample follows at
  // index 100.
  for (size_t i = 0; i < 100; ++i) EXPECT_EQ(played[i], 0);
  EXPECT_EQ(played[100], samples[0]);
}

TEST(HeadlessDevice, MonoDeviceMixesVolumeWithoutPan) {
  // This test does not use the fixture, so it sets the device format itself and has to put it back
  // at the end.
  velmor::testing::SetHeadlessAudioFormat(11025, 1);
  LPDIRECTSOUND ds = nullptr;
  ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
  ASSERT_EQ(ds->SetCooperativeLevel(GetDesktopWindow(), DSSCL_NORMAL), DS_OK);
  velmor::testing::HoldHeadlessAudioClock(true);
  WAVEFORMATEX format = Pcm(11025, 1, 16);
  DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_CTRLDEFAULT, 2000, 0, &format};
  IDirectSoundBuffer* b = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
  void *p1, *p2;
  DWORD n1, n2;
  // DSBLOCK_ENTIREBUFFER makes the count of 0 acceptable, which a plain lock refuses.
  ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
  std::fill_n(static_cast<int16_t*>(p1), 1000, int16_t(10000));
  ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  // Hard left would leave a right channel silent; with a single channel it must change nothing.
  ASSERT_EQ(b->SetPan(DSBPAN_LEFT), DS_OK);
  ASSERT_EQ(b->SetVolume(-600), DS_OK);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  std::vector<int16_t> out = velmor::testing::RenderHeadlessAudio(10);
  // One value a frame; a stereo device would give 20.
  ASSERT_EQ(out.size(), 10u);
  // 10000 * 0.5012, the factor for -6 dB, with no trace of the pan.
  EXPECT_NEAR(out[5], 5012, 2);
  b->Release();
  ds->Release();
  velmor::testing::HoldHeadlessAudioClock(false);
  velmor::testing::SetHeadlessAudioFormat(22050, 2);
}

}  // namespace
