// A line of text the player types into (a name): printable characters up to
// a fixed length, Backspace to take one back. What is typed is outside
// input; nothing but printable ASCII goes in, and never past the field.
#pragma once

#include <cstddef>
#include <cstring>

template <size_t Size>
class TextField {
 public:
  static_assert(Size >= 2, "room for one character and the terminator");

  void Set(const char* text) {
    length_ = 0;
    text_[0] = '\0';
    for (const char* c = text; c != nullptr && *c != '\0'; ++c) Type(*c);
  }
  // A WM_CHAR: printable characters are added, backspace removes the last;
  // true when the text changed.
  bool Type(char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\b') {
      if (length_ == 0) return false;
      text_[--length_] = '\0';
      return true;
    }
    if (c < 0x20 || c >= 0x7F || length_ + 1 >= Size) return false;
    if (c == ' ' && length_ == 0) return false;  // no leading blanks
    text_[length_++] = static_cast<char>(c);
    text_[length_] = '\0';
    return true;
  }
  const char* Text() const { return text_; }
  size_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }

 private:
  char text_[Size] = {};
  size_t length_ = 0;
};
