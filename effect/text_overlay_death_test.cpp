// The overlay's set-up checks each creation: a material the engine cannot make ends the program with
// its own text instead of a crash on the first colour set.
#include "effect/effect.h"
#include "effect/replaced_allocator_test.h"
#include "z3d/material_texture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// While set, the engine's allocation of a material fails, as it would with no memory left.
bool refuseMaterials = false;

}  // namespace

void* allocateForTest(std::size_t size, void*)
{
    if (refuseMaterials && size == sizeof(zelk::Z3DMaterial)) return nullptr;
    return std::malloc(size ? size : 1);
}

namespace {

using namespace zelk;

TEST(TextOverlayDeath, AMaterialThatCannotBeMadeEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static_assert(sizeof(Z3DMaterial) != sizeof(Z3DTexture), "only the material is refused");
    Z3DInstance instance;
    Effect effect;
    effect.engine = &instance;
    effect.scene = instance.createScene(1, 2);
    EXPECT_EXIT((refuseMaterials = true, setupTextOverlay(effect)), ::testing::ExitedWithCode(1),
                "Zarnok Mirevault Demo Error: Could not create new material");
    // Without the refusal the same set-up goes through.
    setupTextOverlay(effect);
    EXPECT_NE(effect.text.overlayMaterial, nullptr);
    instance.deleteObject(effect.text.overlay);
    instance.deleteMaterial(effect.text.overlayMaterial);
    instance.deleteTexture(effect.text.overlayTexture);
    instance.deleteScene(effect.scene);
}

}  // namespace
