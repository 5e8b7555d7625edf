// Small 24-bit BMP files written into a private folder for one test.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Writes uncompressed one-colour BMP files that the bitmap tests can load like real pictures. The
// constructor makes the folder, Solid adds a file and notes its path, and the destructor deletes
// the noted files before the folder, because rmdir removes only an empty one.
class BmpFolder {
 public:
  BmpFolder() {
    char pattern[] = "/tmp/screen_bmp_XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made != nullptr ? made : "/tmp";
  }
  ~BmpFolder() {
    for (const std::string& f : files_) std::remove(f.c_str());
    rmdir(path_.c_str());
  }
  // A w x h picture of one colour; returns its host path.
  std::string Solid(const std::string& name, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::string file = path_ + "/" + name;
    // BMP rows are padded to a multiple of 4 bytes: 30 pixels take 90 bytes and are stored in 92.
    int row = (w * 3 + 3) & ~3;
    std::vector<uint8_t> data(54 + static_cast<size_t>(row) * h, 0);
    // Writes the lowest byte first, as the format wants, whatever the host's byte order.
    auto put32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) data[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    data[0] = 'B';
    data[1] = 'M';
    put32(2, static_cast<uint32_t>(data.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    data[26] = 1;
    data[28] = 24;
    put32(34, static_cast<uint32_t>(row * h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Pixels start after the 54 bytes of headers.
        uint8_t* p = &data[54 + static_cast<size_t>(y) * row + x * 3];
        p[0] = b;
        p[1] = g;
        p[2] = r;
      }
    FILE* f = std::fopen(file.c_str(), "wb");
    if (f != nullptr) {
      std::fwrite(data.data(), 1, data.size(), f);
      std::fclose(f);
    }
    files_.push_back(file);
    return file;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};
