// The typed texts over the show: the schedule, the text due at a moment, and the overlay rectangle
// that shows the teletype's screen in front of the camera.
#include "effect/text_overlay.h"

#include "effect/effect.h"
#include "shell/shell.h"
#include "teletype/teletype.h"
#include "z3d/overlay.h"

#include <cstring>

namespace zelk {

namespace {

constexpr Colour kWhite{255, 255, 255, 255};

float now() { return static_cast<float>(secondsSinceStart()); }

}  // namespace

const ScheduledMessage kSchedule[kScheduleLength] = {
    {2.0f, "zelk zelk zelk.\n\n"},
    {5.0f, "zelk zelk zelk.\n\n"},
    {8.0f, "zelk zelk zelk.\n\n"},
    {11.0f, "zelk zelk zelk.\n"},
    {14.0f, "\n\nHow many times\nshould I\nrecycle this\neffect?\n\n\n\n"},
    {22.0f, "Rezuz code\nentry at\nTarvos 2000\neffect: Wistan\nmusic: Ildo\n"},
    {30.0f, "\nCode/Art/Sound\nflogged from\n\"Mirevault\"\nby Zarnok -\nCorvane, Ildo,\nTrebbel, Wistan.\n\n\n\n"},
    // The group's web address is short enough (at most 29 characters) to be typed before 50 s.
    {43.0f, "Visit our\nwebsite at:\n"
            "zarnok.example"
            "\n\n\n\n\n"},
    {50.0f, "Are you bored\nyet?\n\n\n\n\n\n"},
};

void beginTextFrame(TextOverlay& text)
{
    std::memcpy(text.previousText, text.currentText, kTextBufferSize);
    text.currentText[0] = '\0';
}

void typeMessage(TextOverlay& text, const char* message, float secondsPerCharacter, float start, float now)
{
    const float due = (now - start) / secondsPerCharacter;
    if (!(due >= 0.0f)) return;
    // Compared as floats first: a late moment can be beyond what an integer holds.
    size_t count = std::strlen(message);
    if (count > kMessageLimit) count = kMessageLimit;
    if (due < static_cast<float>(count)) count = static_cast<size_t>(due);
    const size_t used = std::strlen(text.currentText);
    const size_t room = kTextBufferSize - 1 - used;
    if (count > room) count = room;
    std::memcpy(text.currentText + used, message, count);
    text.currentText[used + count] = '\0';
}

bool textChanged(const TextOverlay& text) { return std::strcmp(text.currentText, text.previousText) != 0; }

void typeSchedule(TextOverlay& text, float t)
{
    beginTextFrame(text);
    for (const ScheduledMessage& m : kSchedule) typeMessage(text, m.text, kSecondsPerCharacter, m.start, t);
}

void setupTextOverlay(Effect& e)
{
    TextOverlay& o = e.text;
    setOverlayTextureSize(Z3DSize{256, 256});
    o.overlayTexture = e.engine->createTexture();
    if (!o.overlayTexture) errorExit("Could not create new texture");
    o.overlayMaterial = e.engine->createMaterial();
    if (!o.overlayMaterial) errorExit("Could not create new material");
    o.overlayMaterial->setAmbient(kWhite);
    o.overlayMaterial->setDiffuse(kWhite);
    o.overlayMaterial->setEmission(kWhite);
    o.overlay = createOverlayObject(e.engine, o.overlayTexture, o.overlayMaterial);
    o.overlay->enable();
    // After the blob, so it is drawn last and blends over it.
    e.scene->addObject(o.overlay);
}

void updateTextOverlay(Effect& e, float t)
{
    TextOverlay& o = e.text;
    typeSchedule(o, t);
    if (textChanged(o)) {
        // The whole text is typed again on a cleared screen; only what it gained beeps.
        const size_t was = std::strlen(o.previousText), is = std::strlen(o.currentText);
        const int32_t added = is > was ? static_cast<int32_t>(is - was) : 0;
        teletypeType(nullptr, now(), 0);
        uint8_t* screen = teletypeType(o.currentText, now(), added);
        o.overlayTexture->setImage(getOverlayTextureSize(), screen, 0);
    }
    placeOverlay(o.overlay, e.scene->getActiveCamera(), kOverlayInFront);
}

}  // namespace zelk
