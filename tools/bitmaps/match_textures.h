// The match's textures (modules/common/match_art.h), drawn into the disc's
// match folder.
#pragma once

#include <string>

// false when a file cannot be written (the reason is on stderr).
bool SaveMatchTextures(const std::string& folder);
