// The line format the fixture modules and the observer write and the
// end-to-end tests read: one event a line, "<event> <module> key=value ...".
// Values escape the space and the percent sign as %20 and %25, so a line
// always splits at single spaces.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fixture {

// The environment variables the fixtures read.
inline constexpr char kLogVariable[] = "VELMOR_FIXTURE_LOG";
inline constexpr char kScriptVariable[] = "VELMOR_FIXTURE_SCRIPT";

// A line being built in a fixed buffer (the fixtures allocate nothing that
// could outlive their library).
class Line {
 public:
  explicit Line(const char* event, const char* module) {
    Add(event);
    Raw(" ");
    Add(module);
  }
  Line& Field(const char* key, const char* value) {
    Raw(" ");
    Raw(key);
    Raw("=");
    Add(value != nullptr ? value : "");
    return *this;
  }
  Line& Field(const char* key, long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", value);
    return Field(key, text);
  }
  // Writes the line to the log the test named (appending, so that lines of
  // libraries loaded one after another stay in order).
  void Write() const {
    const char* path = std::getenv(kLogVariable);
    if (path == nullptr || *path == '\0') return;
    FILE* log = std::fopen(path, "a");
    if (log == nullptr) return;
    std::fprintf(log, "%s\n", text_);
    std::fclose(log);
  }

 private:
  void Raw(const char* s) {
    size_t n = std::strlen(s);
    if (used_ + n >= sizeof text_) n = sizeof text_ - 1 - used_;
    std::memcpy(text_ + used_, s, n);
    used_ += n;
    text_[used_] = '\0';
  }
  void Add(const char* s) {
    for (; *s != '\0'; ++s) {
      if (*s == ' ') {
        Raw("%20");
      } else if (*s == '%') {
        Raw("%25");
      } else {
        char one[2] = {*s, '\0'};
        Raw(one);
      }
    }
  }
  char text_[4096] = {};
  size_t used_ = 0;
};

}  // namespace fixture
