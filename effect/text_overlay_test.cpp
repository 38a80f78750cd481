// The typed texts: what the schedule gives at chosen moments, typeMessage's limits, the overlay's
// objects and frame step, and the beeps of a show's first 13 seconds with the music mixing between the
// frames: one per newly typed character, none while the text stands, never more than one voice, each
// heard in the mix.
#include "effect/effect.h"
#include "effect/text_overlay.h"

#include "files/file_layer.h"
#include "runtime/random.h"
#include "teletype/teletype_local.h"
#include "z3d/overlay.h"
#include "zss/zss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace zelk;

std::string textAt(float t)
{
    TextOverlay o;
    typeSchedule(o, t);
    return o.currentText;
}

const std::string kZelk = "zelk zelk zelk.\n\n";

TEST(TextSchedule, TheTextDueAtAMoment)
{
    const std::string times = "\n\nHow many times\nshould I\nrecycle this\neffect?\n\n\n\n";
    const std::string firstFour = kZelk + kZelk + kZelk + "zelk zelk zelk.\n";
    const struct {
        float t;
        std::string text;
    } cases[] = {
        {0.0f, ""},
        {1.99f, ""},
        {2.0f, ""},  // the first character is due 0.125 s after the start
        {2.124f, ""},
        {2.125f, "z"},
        {2.2f, "z"},
        {2.25f, "ze"},
        {3.999f, kZelk.substr(0, 15)},
        {4.125f, kZelk},
        {4.2f, kZelk},  // all of the first message and nothing more
        {5.0f, kZelk},
        {5.125f, kZelk + "z"},
        {13.0f, firstFour},
        {14.2f, firstFour + "\n"},
        {21.0f, firstFour + times},
    };
    for (const auto& c : cases) EXPECT_EQ(textAt(c.t), c.text) << "t = " << c.t;
}

TEST(TextSchedule, EachMessageEndsBeforeTheNextStartsAndTheLastIsCompleteAt53Seconds)
{
    for (int i = 0; i < kScheduleLength; ++i) {
        const float end = kSchedule[i].start + static_cast<float>(std::strlen(kSchedule[i].text)) * kSecondsPerCharacter;
        if (i + 1 < kScheduleLength) {
            EXPECT_LE(end, kSchedule[i + 1].start) << kSchedule[i].text;
        }
        // Complete at its end, one character short just before it.
        std::string full;
        for (int j = 0; j <= i; ++j) full += kSchedule[j].text;
        EXPECT_EQ(textAt(end), full) << i;
        EXPECT_EQ(textAt(end - 0.01f), full.substr(0, full.size() - 1)) << i;
    }
    EXPECT_EQ(kSchedule[8].start + static_cast<float>(std::strlen(kSchedule[8].text)) * kSecondsPerCharacter, 53.0f);
    EXPECT_EQ(textAt(53.0f), textAt(1.0e7f)) << "nothing after 53 s";
    const std::string all = textAt(53.0f);
    EXPECT_EQ(all.substr(all.size() - 24), "Are you bored\nyet?\n\n\n\n\n\n");
    const std::string address = kSchedule[7].text;
    EXPECT_EQ(address.rfind("Visit our\nwebsite at:\n", 0), 0u);
    EXPECT_LE(address.size() - 22 - 5, 29u) << "the web address";
    EXPECT_NE(all.find("\n\"Mirevault\"\nby Zarnok -\nCorvane, Ildo,\nTrebbel, Wistan.\n\n\n\n"), std::string::npos);
}

TEST(TextSchedule, TypeMessageTruncatesSkipsTheFutureAndStaysInsideItsBuffer)
{
    const std::string longMessage(300, 'x');
    const struct {
        const char* message;
        float start, now;
        size_t typed;
    } cases[] = {
        {"abcdef", 10.0f, 9.0f, 0},       // starts in the future
        {"abcdef", 10.0f, 9.9f, 0},       // less than one character early: none either
        {"abcdef", 10.0f, 10.36f, 2},     // 2.88 characters due
        {"abcdef", 10.0f, 10.375f, 3},
        {"abcdef", 10.0f, 500.0f, 6},     // never more than the message
        {longMessage.c_str(), 0.0f, 1000.0f, 255},
    };
    for (const auto& c : cases) {
        TextOverlay o;
        std::strcpy(o.currentText, "AB");
        typeMessage(o, c.message, 0.125f, c.start, c.now);
        EXPECT_EQ(std::string(o.currentText), "AB" + std::string(c.message).substr(0, c.typed)) << c.now;
    }
    // A full buffer takes what fits and stays terminated.
    TextOverlay o;
    o.currentText[0] = '\0';
    for (int i = 0; i < 6; ++i) typeMessage(o, longMessage.c_str(), 0.125f, 0.0f, 1000.0f);
    EXPECT_EQ(std::strlen(o.currentText), static_cast<size_t>(kTextBufferSize - 1));
    typeMessage(o, "abc", 0.125f, 0.0f, 1000.0f);
    EXPECT_EQ(std::strlen(o.currentText), static_cast<size_t>(kTextBufferSize - 1));
}

TEST(TextSchedule, TheFirstFrameSeesAChangeThenOnlyANewCharacterDoes)
{
    TextOverlay o;
    const struct {
        float t;
        bool changed;
    } frames[] = {{0.0f, true}, {0.5f, false}, {2.0f, false}, {2.13f, true}, {2.2f, false}, {2.25f, true}, {60.0f, true}, {61.0f, false}};
    for (const auto& f : frames) {
        typeSchedule(o, f.t);
        EXPECT_EQ(textChanged(o), f.changed) << f.t;
    }
}

// The overlay's part of the effect on an engine that is never started: a scene with a stand-in for
// the blob.
class Overlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        effect.engine = &instance;
        effect.scene = instance.createScene(1, 2);
        effect.camera = effect.scene->getCamera(0);
        effect.scene->setActiveCamera(effect.camera);
        effect.effectObject = instance.createObject(0, 0, 0, 0);
        effect.scene->addObject(effect.effectObject);
        setupTextOverlay(effect);
    }
    void TearDown() override
    {
        instance.deleteObject(effect.text.overlay);
        instance.deleteMaterial(effect.text.overlayMaterial);
        instance.deleteTexture(effect.text.overlayTexture);
        instance.deleteObject(effect.effectObject);
        instance.deleteScene(effect.scene);
    }
    Z3DInstance instance;
    Effect effect;
};

TEST_F(Overlay, TheSetUpMakesAWhiteRectangleDrawnAfterTheBlob)
{
    const TextOverlay& o = effect.text;
    EXPECT_EQ(getOverlayTextureSize().width, 256);
    EXPECT_EQ(getOverlayTextureSize().height, 256);
    ASSERT_NE(o.overlayTexture, nullptr);
    ASSERT_NE(o.overlayMaterial, nullptr);
    for (Colour c : {o.overlayMaterial->ambient, o.overlayMaterial->diffuse, o.overlayMaterial->emission}) {
        EXPECT_EQ(c.red, 255);
        EXPECT_EQ(c.green, 255);
        EXPECT_EQ(c.blue, 255);
        EXPECT_EQ(c.alpha, 255);
    }
    ASSERT_NE(o.overlay, nullptr);
    EXPECT_TRUE(o.overlay->isEnabled());
    EXPECT_EQ(o.overlay->getTriangle(1)->getTexture(), o.overlayTexture);
    EXPECT_EQ(o.overlay->getTriangle(0)->getMaterial(), o.overlayMaterial);
    EXPECT_EQ(effect.scene->objectCount, 2);
    EXPECT_EQ(effect.scene->getObject(0), effect.effectObject);
    EXPECT_EQ(effect.scene->getObject(1), o.overlay);
    EXPECT_STREQ(o.currentText, "a");
    EXPECT_STREQ(o.previousText, "");
}

TEST_F(Overlay, TheTextureGetsTheScreenOnlyWhenTheTextChangesTheRectangleFollowsTheCameraEveryFrame)
{
    TextOverlay& o = effect.text;
    const struct {
        float t;
        bool newPixels;
    } frames[] = {{0.0f, true}, {1.0f, false}, {2.1f, false}, {2.2f, true}, {2.23f, false}, {2.3f, true}};
    for (const auto& f : frames) {
        // Marked as uploaded, so a new image shows as dirty.
        o.overlayTexture->glName = 3;
        o.overlayTexture->dirty = 0;
        const Vector3 eye{250.0f * std::cos(f.t), 0.0f, 250.0f * std::sin(f.t)};
        effect.camera->setPosition(eye);
        effect.camera->setDirection(Vector3{-eye.x / 250.0f, 0.0f, -eye.z / 250.0f});
        updateTextOverlay(effect, f.t);
        EXPECT_EQ(o.overlayTexture->dirty, f.newPixels ? 1 : 0) << f.t;
        EXPECT_EQ(o.overlayTexture->pixels, teletype.screen);
        EXPECT_EQ(o.overlayTexture->size.width, 256);
        EXPECT_EQ(o.overlayTexture->size.height, 256);
        EXPECT_EQ(o.overlayTexture->mipmapped, 0);
        // Just beyond the near plane, straight ahead, facing the camera.
        const float d = 1.0f + 999.0f * 7.476807e-6f;
        const Vector3 at = o.overlay->getPosition();
        EXPECT_NEAR(at.x, eye.x * (1.0f - d / 250.0f), 1e-3f) << f.t;
        EXPECT_NEAR(at.z, eye.z * (1.0f - d / 250.0f), 1e-3f) << f.t;
        EXPECT_NEAR(o.overlay->getVertex(0)->getPosition().y, d * std::tan(effect.camera->verticalFov * kDegreesToRadians), 1e-5f);
    }
    EXPECT_STREQ(o.currentText, "ze");
    EXPECT_EQ(teletype.cursorColumn, 2);
    EXPECT_EQ(teletype.cursorRow, 0);
}

// The show's module started and mixed between the frames, as the sound thread would.
class OverlayBeeps : public Overlay {
protected:
    void SetUp() override
    {
        Overlay::SetUp();
        randomSeed(kSeed);
        ASSERT_EQ(zssMixerInit(kMix16Stereo, 1, kRate, 64), 1);
        const unsigned char* bytes = openFile("Files\\ZORODO03.IT");
        ASSERT_NE(bytes, nullptr);
        module = zssLoadIt(bytes, fileSize("Files\\ZORODO03.IT"), 0);
        closeFile(bytes);
        ASSERT_NE(module, nullptr);
        module->mixVolume = 50;
        zssStartModule(module);
    }
    void TearDown() override
    {
        zssStopModule();
        zssMixerRelease();
        zssFreeModule(module);
        Overlay::TearDown();
    }
    // The song from its start once more, with the mixer as the set-up made it.
    void restartSound()
    {
        zssStopModule();
        zssMixerRelease();
        randomSeed(kSeed);
        ASSERT_EQ(zssMixerInit(kMix16Stereo, 1, kRate, 64), 1);
        zssStartModule(module);
    }
    bool isBeep(const ZSSVoice& v) const { return v.state != kVoiceFree && v.note == -1; }
    static constexpr int kRate = 44100;
    static constexpr uint32_t kSeed = 4242;
    ZSSModule* module = nullptr;
};

TEST_F(OverlayBeeps, OneBeepPerNewlyTypedCharacterNoneWhileTheTextStands)
{
    constexpr int kFramesPerSecond = 60;
    constexpr int kFrames = 13 * kFramesPerSecond;  // the first four messages and the gaps between
    constexpr int kBlockFrames = kRate / kFramesPerSecond;
    std::vector<int16_t> block(static_cast<size_t>(kBlockFrames) * 2), withBeeps;
    std::vector<int> typingFrames;
    int started = 0, mostAtOnce = 0;
    size_t typed = 0;
    int beepsPerSecond[13] = {};
    for (int f = 0; f < kFrames; ++f) {
        const float t = static_cast<float>(f) / kFramesPerSecond;
        std::vector<int> musicVoices;
        std::vector<bool> beepBefore(static_cast<size_t>(module->voiceCount));
        for (int v = 0; v < module->voiceCount; ++v) {
            const ZSSVoice& voice = module->voices[v];
            beepBefore[static_cast<size_t>(v)] = isBeep(voice);
            if (voice.state != kVoiceFree && !isBeep(voice)) musicVoices.push_back(v);
        }

        updateTextOverlay(effect, t);

        // With voices to spare a beep never takes a busy one: each new beep is on a voice that held
        // none before.
        int now = 0, active = 0;
        for (int v = 0; v < module->voiceCount; ++v) {
            if (!isBeep(module->voices[v])) continue;
            ++active;
            if (!beepBefore[static_cast<size_t>(v)]) ++now;
        }
        for (int v : musicVoices) EXPECT_FALSE(isBeep(module->voices[v])) << "a beep took a music voice";
        const size_t length = std::strlen(effect.text.currentText);
        EXPECT_EQ(static_cast<size_t>(now), length - typed) << "t = " << t;
        typed = length;
        if (now) typingFrames.push_back(f);
        started += now;
        beepsPerSecond[f / kFramesPerSecond] += now;
        mostAtOnce = std::max(mostAtOnce, active);

        zssMix(static_cast<int>(block.size() * sizeof(int16_t)), block.data());
        withBeeps.insert(withBeeps.end(), block.begin(), block.end());
    }
    // Typing runs at 8 characters a second, one due every 0.125 s after a start: 2.125..4.125 s,
    // 5.125..7.125 s, 8.125..10.125 s, and 11.125 s on (the 16th at 13 s is beyond the last frame).
    EXPECT_EQ(started, 17 + 17 + 17 + 15);
    const int expected[13] = {0, 0, 7, 8, 2, 7, 8, 2, 7, 8, 2, 7, 8};
    for (int s = 0; s < 13; ++s) EXPECT_EQ(beepsPerSecond[s], expected[s]) << "second " << s;
    // The 80 ms beep is over before the next character: one voice is all the typing needs.
    EXPECT_EQ(mostAtOnce, 1);

    // Heard: the same frames without the text give the music alone; what the beeps add starts in the
    // frame of each character, within the tick (at most 25 ms) in which the voice update takes it up.
    // The song's echo keeps a faint trace of each beep (below 30 here), so a beep is heard where the
    // difference passes kHeard (a beep peaks near 240) after 10 ms below it.
    constexpr int kHeard = 64;
    restartSound();
    std::vector<int16_t> music;
    for (int f = 0; f < kFrames; ++f) {
        zssMix(static_cast<int>(block.size() * sizeof(int16_t)), block.data());
        music.insert(music.end(), block.begin(), block.end());
    }
    ASSERT_EQ(music.size(), withBeeps.size());
    std::vector<size_t> onsets;
    size_t quiet = SIZE_MAX;  // output frames since the difference was last above kHeard (never yet)
    for (size_t i = 0; i < music.size() / 2; ++i) {
        const bool added = std::abs(music[2 * i] - withBeeps[2 * i]) > kHeard ||
                           std::abs(music[2 * i + 1] - withBeeps[2 * i + 1]) > kHeard;
        if (added && quiet >= kRate / 100) onsets.push_back(i);
        quiet = added ? 0 : quiet == SIZE_MAX ? quiet : quiet + 1;
    }
    ASSERT_EQ(onsets.size(), typingFrames.size());
    for (size_t n = 0; n < onsets.size(); ++n) {
        const size_t frameStart = static_cast<size_t>(typingFrames[n]) * kBlockFrames;
        EXPECT_GE(onsets[n], frameStart) << "beep " << n;
        EXPECT_LT(onsets[n], frameStart + kRate / 40) << "beep " << n;
    }
}

}  // namespace
