/*
 * Checks the UTF-8 and UTF-16 conversions and the JSON quoting against literal expected values,
 * malformed input included.
 */
#include <gtest/gtest.h>

#include "platform/text.h"

namespace {

// One row serves either direction: ToUtf16Table feeds utf8 and expects utf16, ToUtf8Table the
// reverse.
struct Utf16Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

// Decoding: valid forms of every length, and the invalid sequences that must turn into
// U+FFFD without swallowing what follows.
TEST(Text, ToUtf16Table) {
  // Literals such as "\xE2" "A" are split because a hex escape would take the A as another digit.
  // A cut-off but valid beginning gives one U+FFFD (E2 82), while ED A0 80 gives three, as A0
  // cannot follow ED.
  const Utf16Case cases[] = {
      {"ascii", "Ab1", u"Ab1"},
      {"two bytes", "\xC3\xA9", u"\u00E9"},
      {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
      {"four bytes to a pair", "\xF0\x9F\x8E\x86", std::u16string{char16_t(0xD83C), char16_t(0xDF86)}},
      {"latin-1 byte keeps the next ascii", "caf\xE9!", u"caf\uFFFD!"},
      {"stray continuation", "a\x80z", u"a\uFFFDz"},
      {"lead then ascii", "\xE2" "A", u"\uFFFDA"},
      {"three-byte lead cut after one continuation", "\xE2\x82" "B", u"\uFFFDB"},
      {"truncated at the end", "x\xF0\x9F", u"x\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"byte 0xFF", "\xFF" "a", u"\uFFFDa"},
      {"empty", "", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(fl::toUtf16(c.utf8), c.utf16) << c.name;
}

// Unpaired surrogates are written as three bytes, not replaced, so they do not survive a trip back
// through toUtf16.
TEST(Text, ToUtf8Table) {
  const Utf16Case cases[] = {
      {"ascii", "Ab", u"Ab"},
      {"two bytes", "\xC3\xA9", u"\u00E9"},
      {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
      {"pair", "\xF0\x9F\x8E\x86", std::u16string{char16_t(0xD83C), char16_t(0xDF86)}},
      // A high surrogate followed by an ordinary unit stays alone; the 'A' survives.
      {"lone high then A", "\xED\xA0\x80" "A", std::u16string{char16_t(0xD800), u'A'}},
      {"lone low", "\xED\xB0\x80", std::u16string{char16_t(0xDC00)}},
      {"high at the end", "x\xED\xA0\x80", std::u16string{u'x', char16_t(0xD800)}},
  };
  for (const auto& c : cases) EXPECT_EQ(fl::toUtf8(c.utf16), c.utf8) << c.name;
}

TEST(Text, AstralCharacterRoundTrips) {
  const std::string s = "\xF0\x9F\x98\x80";  // U+1F600
  const std::u16string w = fl::toUtf16(s);
  ASSERT_EQ(w.size(), 2u);
  // 0x1F600 - 0x10000 = 0xF600: the top ten bits, 0x3D, go onto 0xD800 and the low ten, 0x200,
  // onto 0xDC00.
  EXPECT_EQ(w[0], 0xD83D);
  EXPECT_EQ(w[1], 0xDE00);
  EXPECT_EQ(fl::toUtf8(w), s);
}

TEST(Text, JsonQuote) {
  EXPECT_EQ(fl::jsonQuote("a\"b\\c\n\xC3\xA9"), "\"a\\\"b\\\\c\\u000A\\u00E9\"");
  EXPECT_EQ(fl::jsonQuote(""), "\"\"");
  // 0x7E is the last character left bare; 0x7F is escaped.
  EXPECT_EQ(fl::jsonQuote("~\x7F"), "\"~\\u007F\"");
  EXPECT_EQ(fl::jsonQuote("\xF0\x9F\x98\x80"), "\"\\uD83D\\uDE00\"");
}

}  // namespace
