// The word-at-a-time number readers of the OBJ text stage against the plain ones: the same
// result, value bits and stop for every input, and no byte read at or past the readable end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "geometry/mesh.h"
#include "geometry/obj_digits.h"

namespace {

// `text` ends the line; `tail` follows it up to the readable end (each in a buffer of exactly
// that size, so that a read past it is caught by the address sanitiser).
struct Placed {
  std::vector<char> bytes;
  std::size_t lineLength;
  Placed(const std::string& text, const std::string& tail) : bytes(text.begin(), text.end()), lineLength(text.size()) {
    bytes.insert(bytes.end(), tail.begin(), tail.end());
  }
  const char* begin() const { return bytes.data(); }
  const char* end() const { return bytes.data() + lineLength; }
  const char* readable() const { return bytes.data() + bytes.size(); }
};

// An empty string where the two agree, else what differs.
std::string compareFloat(const std::string& text, const std::string& tail) {
  const Placed placed(text, tail);
  const char* plainPos = placed.begin();
  const char* fastPos = placed.begin();
  float plain = -7.0f, fast = -7.0f;
  const bool plainOk = fl::parseObjFloat(plainPos, placed.end(), plain);
  const bool fastOk = fl::objdigits::readFloat(fastPos, placed.end(), placed.readable(), fast);
  if (plainOk != fastOk) return "result";
  if (plainPos != fastPos) return "stop";
  if (plainOk && std::memcmp(&plain, &fast, sizeof plain) != 0) return "value";
  return {};
}

const std::vector<std::string> kTails = {"", " ", "\n", "\n" + std::string(24, ' '), "7 8 9\n" + std::string(20, '5'),
                                         "e5" + std::string(20, ' ')};

TEST(ObjDigits, FloatReaderAgreesOnChosenNumbers) {
  // Among them decimals that lie exactly halfway between two floats, where the plain reader's
  // digit-by-digit sum and the true value round to different floats.
  const char* numbers[] = {
      "0",        "-0",        "+0.0",       "0.1",          "-.5",          "+3.",          "1.",
      ".",        "-",         "+",          "-.",           "1.5.5",        "12345678",     "1234567.1234567",
      "0.1234567", "0.12345678", "99999999.5", "1e5",          "3.5E-2",       "2.e",          "7x",
      "1268368.5625", "2336445.875", "2221199.3750", "3574437.875", "16777217", "8388608.5", "0.0000001",
      "\t 4.25",  " \v1",      "\r2",        "abc",          "1/2/3",        "-0.000000",    "9999999.9999999",
  };
  for (const char* number : numbers)
    for (const std::string& tail : kTails) {
      SCOPED_TRACE(std::string(number) + " then " + tail);
      EXPECT_EQ(compareFloat(number, tail), "");
    }
  // A number cut by the line end: the digits after it are not its own.
  const Placed cut("12.5", "25\n" + std::string(20, ' '));
  const char* pos = cut.begin();
  float value = 0;
  ASSERT_TRUE(fl::objdigits::readFloat(pos, cut.begin() + 3, cut.readable(), value));
  EXPECT_EQ(value, 12.0f);
  EXPECT_EQ(pos, cut.begin() + 3);
}

TEST(ObjDigits, FloatReaderAgreesEverywhere) {
  char text[64];
  int differ = 0;
  auto check = [&](int length, const std::string& tail) {
    if (!compareFloat(std::string(text, std::size_t(length)), tail).empty() && ++differ <= 5)
      ADD_FAILURE() << "differs on " << std::string(text, std::size_t(length));
  };
  // Every six-decimal fraction, as exporters write them.
  for (int k = 0; k < 1000000; ++k) check(std::snprintf(text, sizeof text, "-0.%06d", k), " 1\n" + std::string(20, ' '));

  std::mt19937_64 random(20240613);
  auto digit = [&] { return char('0' + random() % 10); };
  // Numbers of 0 to 8 integer and fraction digits, some with exponents, next to anything.
  const std::string alphabet = "0123456789..--++eE \t\n/x";
  for (int k = 0; k < 400000; ++k) {
    int n = 0;
    if (random() % 3 == 0) text[n++] = "-+"[random() % 2];
    for (int i = int(random() % 9); i > 0; --i) text[n++] = digit();
    if (random() % 4) {
      text[n++] = '.';
      for (int i = int(random() % 9); i > 0; --i) text[n++] = digit();
    }
    if (random() % 10 == 0) {
      text[n++] = "eE"[random() % 2];
      for (int i = int(random() % 4); i > 0; --i) text[n++] = digit();
    }
    std::string tail(random() % 24, ' ');
    for (char& c : tail) c = alphabet[random() % alphabet.size()];
    check(n, tail);
  }
  // Decimals at and one unit above the points halfway between two floats.
  for (int k = 0; k < 200000; ++k) {
    const float f = k % 2 ? std::uniform_real_distribution<float>(0.0f, 9999999.0f)(random)
                          : std::uniform_real_distribution<float>(0.0f, 10.0f)(random);
    const double halfway = (double(f) + double(std::nextafter(f, 1e30f))) / 2;
    const int n = std::snprintf(text, sizeof text, "%.*f", int(random() % 8), halfway);
    check(n, "\n" + std::string(20, ' '));
    for (int i = n - 1; i >= 0; --i) {
      if (text[i] == '.') continue;
      if (text[i] < '9') {
        ++text[i];
        break;
      }
      text[i] = '0';
    }
    check(n, "\n" + std::string(20, ' '));
  }
  EXPECT_EQ(differ, 0);
}

// The face reader's references as its plain loop reads them: an optional sign, digits, the
// value stopping at 2^40.
bool plainReference(const char*& p, const char* end, int64_t& value) {
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p >= end || unsigned(*p - '0') >= 10u) return false;
  int64_t v = 0;
  for (; p < end && unsigned(*p - '0') < 10u; ++p)
    if (v < (int64_t(1) << 40)) v = v * 10 + (*p - '0');
  value = negative ? -v : v;
  return true;
}

TEST(ObjDigits, ReferenceReaderAgreesWithThePlainLoop) {
  std::mt19937_64 random(613);
  const std::string alphabet = "0123456789/ -+\n";
  int differ = 0;
  for (int k = 0; k < 300000; ++k) {
    std::string text;
    if (random() % 4 == 0) text += "-+"[random() % 2];
    for (int i = int(random() % 16); i > 0; --i) text += char('0' + random() % 10);
    if (random() % 2) text += alphabet[random() % alphabet.size()];
    std::string tail(random() % 12, ' ');
    for (char& c : tail) c = alphabet[random() % alphabet.size()];
    const Placed placed(text, tail);
    const char* plainPos = placed.begin();
    const char* fastPos = placed.begin();
    int64_t plain = -1, fast = -1;
    const bool plainOk = plainReference(plainPos, placed.end(), plain);
    const bool fastOk = fl::objdigits::readReference(fastPos, placed.end(), placed.readable(), fast);
    const char* skipped = placed.begin() + (text[0] == '-' || text[0] == '+' ? 1 : 0);
    const char* plainSkipped = skipped;
    while (plainSkipped < placed.end() && unsigned(*plainSkipped - '0') < 10u) ++plainSkipped;
    fl::objdigits::skipDigits(skipped, placed.end(), placed.readable());
    if ((plainOk != fastOk || plainPos != fastPos || (plainOk && plain != fast) || skipped != plainSkipped) &&
        ++differ <= 5)
      ADD_FAILURE() << "differs on " << text << " then " << tail;
  }
  EXPECT_EQ(differ, 0);
}

}  // namespace
