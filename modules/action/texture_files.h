// The match's textures as the disc holds them: 8-bit bitmaps in the game
// palette, found through the shell's data file locator.
#pragma once

#include "core/module_context.h"
#include "match_art.h"
#include "match_view.h"

namespace match {

// Reads the texture into *out. A file that is missing or is not the
// texture the art list names (its size, its depth) leaves *out as a plain
// stand-in of the right size, so the match can still be drawn; the result
// says which it was.
bool LoadTexture(ModuleContext* context, const TextureArt& art, Texture* out);

// The stand-in alone: a texture of the art's size and kind drawn in code.
void StandInTexture(const TextureArt& art, Texture* out);

}  // namespace match
