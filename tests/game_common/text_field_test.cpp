// The typed name field: printable characters up to its size, Backspace,
// nothing past the end.
#include <gtest/gtest.h>

#include "text_field.h"

namespace {

TEST(TextField, TakesPrintableCharactersWithinItsSize) {
  TextField<6> field;
  for (char c : std::string(" Ab\x01\x7F" "c\xe9" "de!")) field.Type(c);
  EXPECT_STREQ(field.Text(), "Abcde") << "a leading blank, control characters and non-ASCII are refused; 5 fit";
  EXPECT_FALSE(field.Type('x')) << "full";
  EXPECT_TRUE(field.Type('\b'));
  EXPECT_TRUE(field.Type(' '));
  EXPECT_STREQ(field.Text(), "Abcd ");
  for (int i = 0; i < 8; ++i) field.Type('\b');
  EXPECT_TRUE(field.Empty());
  EXPECT_FALSE(field.Type('\b'));
  field.Set("a much longer name");
  EXPECT_STREQ(field.Text(), "a muc");
  field.Set(nullptr);
  EXPECT_STREQ(field.Text(), "");
}

}  // namespace
