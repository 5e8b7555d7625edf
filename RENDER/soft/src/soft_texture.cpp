// Texture registry: 200 slots that record where the client's texels are and
// the sizes the span routines address them by. Texels are never copied.
#define RENDER_UNIT "RENDER\\soft\\src\\soft_texture"

#include "soft_assert.h"
#include "soft_internal.h"

namespace soft {

RENDER_GUARDED(TextureEntry, g_textures, [kTextureSlots]);

namespace {
// The largest k with 2^k <= n (n > 0).
int32_t FloorLog2(int32_t n) {
  int32_t k = 0;
  while (k < 31 && (int64_t{1} << k) <= n) ++k;
  return k - 1;
}

// The span routines address 2^LW x 2^LH texels with LW + LH <= 16.
constexpr int32_t kMaxTexels = 65536;
}  // namespace

}  // namespace soft

using namespace soft;

RDV_API int32_t RDV_CreateTexture(const TextureDesc* texture, int32_t* index) {
  if (texture == nullptr || texture->width <= 0 || texture->height <= 0 || texture->map == nullptr)
    return RDV_ERR_FAILED;
  if (index == nullptr) return RDV_ERR_FAILED;  // a slot nobody could name again
  // Larger textures would address texels beyond what the routines can mask.
  if (int64_t{texture->width} * texture->height > kMaxTexels) return RDV_ERR_FAILED;
  for (int32_t i = 0; i < kTextureSlots; ++i) {
    TextureEntry& slot = g_textures[i];
    if (slot.inUse != 0) continue;
    *index = i;
    slot.width = texture->width;
    slot.height = texture->height;
    slot.priv0 = FloorLog2(texture->width);
    slot.priv1 = FloorLog2(texture->height);
    slot.uScale = 1.0f;
    slot.vScale = 1.0f;
    slot.map = texture->map;
    slot.transparent = texture->transparent;
    slot.inUse = 1;
    return RDV_OK;
  }
  return RDV_ERR_TEXTURE_INDEX;
}

RDV_API int32_t RDV_GetTexture(int32_t index, TextureEntry* entry) {
  if (index < 0 || index >= kTextureSlots) return RDV_ERR_TEXTURE_INDEX;
  if (g_textures[index].inUse == 0) return RDV_ERR_FAILED;
  if (entry == nullptr) return RDV_ERR_FAILED;
  *entry = g_textures[index];
  return RDV_OK;
}

RDV_API int32_t RDV_SetTexture(int32_t, LPDIRECTDRAWSURFACE) { return RDV_OK; }

RDV_API int32_t RDV_ReleaseTexture(int32_t index) {
  if (index >= 0 && index < kTextureSlots) g_textures[index].inUse = 0;
  return RDV_OK;
}

RDV_API int32_t RDV_ClearTextures(void) {
  for (int32_t i = 0; i < kTextureSlots; ++i) RDV_ReleaseTexture(i);
  return RDV_OK;
}
