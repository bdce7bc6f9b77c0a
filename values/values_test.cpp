/*
 * Checks the value rules of storing, converting, comparing and date arithmetic, mostly with tables
 * of inputs and expected results that a loop walks through, each failure message naming its row.
 * Two tests feed random inputs to the conversions and take the C library's strtod and snprintf as
 * the reference, and one walks four centuries of dates beside std::chrono. Numbers whose zero may
 * carry a sign are compared through ExpectSameNumber. The tests share only constants and that
 * helper, so they can run in any order, and their random generators start from fixed seeds.
 */
#include "values/values.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace numbrook {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// A NaN compares unequal even to itself, so it serves here only as an input; as an expected value
// it would fail every comparison.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Equal as values and in sign, so that -0 and 0 differ.
void ExpectSameNumber(double want, double got, const std::string& tag) {
  // The comparison is exact, with no tolerance: a stored or parsed number has to be the very
  // double that the literal in the table gives.
  EXPECT_EQ(want, got) << tag;
  // The equality above accepts -0 for 0, so only this sign test notices a minus that was lost or
  // added on a zero result.
  EXPECT_EQ(std::signbit(want), std::signbit(got)) << tag << " (sign)";
}

// ---- number to text --------------------------------------------------------

TEST(NumberToText, ShortestFixedFormWithFourteenDigits) {
  struct Case {
    double value;
    const char* text;
  };
  // At most 14 significant digits survive, and a whole number is then filled with zeros to its
  // size: 123456789012346 has 15 digits, the final 6 rounds the 4 before it up to 5, and
  // 123456789012350 is shown.
  const Case cases[] = {
      {7, "7"},
      {2.50, "2.5"},
      {0.5, "0.5"},
      {100, "100"},
      {-3.25, "-3.25"},
      {-0.0, "-0"},
      {0.0, "0"},
      {0.1 + 0.2, "0.3"},        // 17 digits in the double, 1 shown
      {9.99999999999999, "10"},  // 15 nines round at the 14th digit
      {123456789012346.0, "123456789012350"},
      {1e15, "1000000000000000"},  // no exponent however large
      {1e20, "100000000000000000000"},
      {1.5e-7, "0.00000015"},  // nor however small
      {-1e-20, "-0.00000000000000000001"},
      {100.0 / 3, "33.333333333333"},
      {kInf, "0"},
      {-kInf, "0"},
      {kNaN, "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, NumberToText(c.value)) << c.text;
  }
}

// The double nearest 1e300 is not an exact power of ten, so printing its full expansion would show
// other digits further along. One 1 and 300 zeros, 301 characters, appear only when the digits
// past the 14th become zeros.
TEST(NumberToText, HugeValueIsAllDigits) {
  std::string text = NumberToText(1e300);
  EXPECT_EQ(301u, text.size());
  EXPECT_EQ("1", text.substr(0, 1));
  EXPECT_EQ(std::string::npos, text.find_first_not_of('0', 1)) << text;
}

// The text reads back as the value rounded to 14 significant digits, and is
// in its plain form.
TEST(NumberToText, RandomValuesReadBackAtFourteenDigits) {
  std::mt19937_64 generator(1801);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  std::uniform_int_distribution<int> exponent(-20, 20);
  for (int i = 0; i < 20000; ++i) {
    // The scale runs from 10^-20 to 10^20, so the texts include long runs of zeros on either side
    // of the point, where an exponent would otherwise be tempting.
    double value = mantissa(generator) * std::pow(10.0, exponent(generator));
    char rounded[64];
    // One digit before the point and 13 after it make the same 14 significant digits that
    // NumberToText keeps.
    std::snprintf(rounded, sizeof rounded, "%.13e", value);
    std::string text = NumberToText(value);
    // The two texts differ in form, one having an exponent, so they are compared as the doubles
    // strtod reads from them. ASSERT ends the test at the first mismatch instead of reporting
    // thousands.
    ASSERT_EQ(std::strtod(rounded, nullptr), std::strtod(text.c_str(), nullptr))
        << rounded << " shown as " << text;
    ASSERT_EQ(std::string::npos, text.find_first_not_of("-0123456789.")) << text;
    std::size_t point = text.find('.');
    // Trailing zeros are forbidden only after a point; in a whole number such as "100" they are
    // part of the value.
    if (point != std::string::npos) {
      ASSERT_NE('0', text.back()) << text;
    }
    // The minus is skipped so that "-0.5" is judged like "0.5": a leading 0 must have the point
    // right after it. A lone "0" or "-0" is let through by the length test, while "05" has no
    // point and would fail.
    std::size_t lead = text[0] == '-' ? 1 : 0;
    if (text.size() > lead + 1 && text[lead] == '0') {
      ASSERT_EQ(lead + 1, point) << text;  // a leading 0 only before the point
    }
  }
}

TEST(WholeToText, PlainDigits) {
  EXPECT_EQ("0", WholeToText(0));
  EXPECT_EQ("-5", WholeToText(-5));
  EXPECT_EQ("32767", WholeToText(32767));
  // The magnitude of this value is one more than the largest 64-bit integer, so a conversion that
  // simply negates first would overflow.
  EXPECT_EQ("-9223372036854775808", WholeToText(std::numeric_limits<std::int64_t>::min()));
}

// ---- text to number and the numeric test -----------------------------------

TEST(TextToNumber, ReadsTheLeadingNumber) {
  struct Case {
    std::string text;
    double value;
  };
  // The 32-character limit applies before blanks are trimmed: after 31 blanks only the "1" of "12"
  // is within reach. An exponent mark without digits is ignored, so "12e+" reads 12, and the
  // longest exponents here would not fit in 64 bits, yet must still end as an infinity or a zero.
  const Case cases[] = {
      {"12", 12},
      {"12ab", 12},
      {"abc", 0},
      {"1e1", 10},
      {"", 0},
      {"   ", 0},
      {" 12", 12},
      {"12 ", 12},
      {"+12", 12},
      {"-12", -12},
      {"12.", 12},
      {".5", 0.5},
      {"-.5", -0.5},
      {"1 2", 1},
      {"1.2e1", 12},
      {"1E+2", 100},
      {"2e-1", 0.2},
      {"12e", 12},
      {"12e+", 12},
      {"12.5.3", 12.5},
      {".", 0},
      {"-", 0},
      {"+-1", 0},
      {"e5", 0},
      {"007", 7},
      {"1,5", 1},
      {"-0", -0.0},
      {"-0.0", -0.0},
      {"1e999", kInf},
      {"-1e999", -kInf},
      {"1e-999", 0},
      {"-1e-999", -0.0},
      {"0e99999", 0},
      {"0.000000000000000000001e-400", 0},
      {"1e99999999999999999999999", kInf},
      {"1e-99999999999999999999999", 0},
      // Only the first 32 characters are read.
      {std::string(31, ' ') + "12", 1},
      {"1234567890123456789012345678901234", 12345678901234567890123456789012.0},
  };
  for (const Case& c : cases) {
    ExpectSameNumber(c.value, TextToNumber(c.text), "\"" + c.text + "\"");
  }
}

// strtod reads the same leading number in the C locale; the random texts
// hold no letters it would read as "inf", "nan" or hex.
TEST(TextToNumber, AgreesWithStrtodOnRandomTexts) {
  // Texts have at most 12 characters, so the 32-character limit, which strtod does not have, never
  // causes a difference.
  const std::string alphabet = "0123456789+-.eE ";
  std::mt19937 generator(1992);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 12);
  for (int i = 0; i < 50000; ++i) {
    std::string text;
    for (int n = length(generator); n > 0; --n) text += alphabet[pick(generator)];
    // Trailing blanks have to go first, because strtod would stop at them and leave `end` short of
    // the terminator although IsNumeric accepts them.
    std::string trimmed = Trimmed(text);  // strtod skips the leading blanks
    char* end = nullptr;
    double want = std::strtod(trimmed.c_str(), &end);
    ExpectSameNumber(want, TextToNumber(text), "\"" + text + "\"");
    // Reaching the terminator means everything was read. An all-blank text is trimmed to nothing,
    // so `end` is already at the terminator and it counts as numeric; for "-" strtod converts
    // nothing, `end` stays on the sign, and it does not.
    ASSERT_EQ(*end == '\0', IsNumeric(text)) << "\"" << text << "\"";
  }
}

TEST(IsNumeric, TextReadCompletely) {
  struct Case {
    std::string text;
    bool numeric;
  };
  // Trailing blanks do not count towards the 32 characters, so "12" followed by 40 blanks still
  // passes, whereas a blank inside, as in "- 1", ends the reading too early.
  const Case cases[] = {
      {"12", true},
      {" 12", true},
      {"12 ", true},
      {"+12", true},
      {"12.", true},
      {"1.2e1", true},
      {"   ", true},
      {"", true},
      {".5", true},
      {"-0", true},
      {"1e999", true},
      {"007", true},
      {"12ab", false},
      {"1 2", false},
      {"all", false},
      {".", false},
      {"-", false},
      {"12e", false},
      {"e5", false},
      {"12.5.3", false},
      {"1,5", false},
      {"- 1", false},
      {"12" + std::string(40, ' '), true},
      {std::string(32, '1'), true},
      {std::string(33, '1'), false},  // the 33rd digit is never read
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.numeric, IsNumeric(c.text)) << "\"" << c.text << "\"";
  }
}

// ---- comparison ------------------------------------------------------------

TEST(CompareTexts, BlankPaddedThenByteOrder) {
  struct Case {
    std::string a, b;
    int sign;
  };
  // Order follows bytes, not numeric value: "07" sorts before "7" because '0' is below '7' in the
  // first position. The byte 0x80 is 128 and sorts above 'z' (122); read as a signed char it would
  // be -128 and sort below.
  const Case cases[] = {
      {"no ", "no", 0},
      {"no", "no   ", 0},
      {"", "   ", 0},
      {"yes", "no", 1},
      {"07", "7", -1},
      {"abc", "abd", -1},
      {"a", "a\x01", 1},  // the pad blank is above control
                          // bytes
      {"\x80", "z", 1},   // bytes compare unsigned
      {"ab", "abc", -1},
  };
  for (const Case& c : cases) {
    int got = CompareTexts(c.a, c.b);
    // CompareTexts promises only the sign of its result, so it is reduced to -1, 0 or 1 before
    // comparing.
    int sign = (got > 0) - (got < 0);
    EXPECT_EQ(c.sign, sign) << "\"" << c.a << "\" vs \"" << c.b << "\"";
    // Swapping the arguments must flip the sign, which shows that the shorter text is padded
    // whichever side it is on.
    EXPECT_EQ(-c.sign, (CompareTexts(c.b, c.a) > 0) - (CompareTexts(c.b, c.a) < 0))
        << "\"" << c.b << "\" vs \"" << c.a << "\"";
  }
}

// The same pair gives different answers by kind: as numbers "07" and "7" are both 7, as texts they
// differ. Code that wants numeric equality has to convert first.
TEST(CompareTexts, TextAgainstNumberComparesNumbers) {
  EXPECT_EQ(7.0, TextToNumber("7"));
  EXPECT_EQ(7.0, TextToNumber("07"));
  EXPECT_FALSE(TextsEqual("07", "7"));
  Text<3> answer = "no";
  EXPECT_TRUE(answer == "no");
  EXPECT_FALSE(Text<5>("07") == Text<1>("7"));
}

// The test looks at bytes, not at the number they spell, so "0" is true.
TEST(TextIsTrue, NonBlankByte) {
  EXPECT_FALSE(TextIsTrue(""));
  EXPECT_FALSE(TextIsTrue("    "));
  EXPECT_TRUE(TextIsTrue("   x"));
  EXPECT_TRUE(TextIsTrue("0"));
}

// ---- arithmetic ------------------------------------------------------------

TEST(Arithmetic, WholePartAndDivision) {
  ExpectSameNumber(-2, WholePart(-2.5), "whole -2.5");
  ExpectSameNumber(2, WholePart(2.99), "whole 2.99");
  ExpectSameNumber(3.5, Divide(7, 2), "7 / 2");
  ExpectSameNumber(0, Divide(5, 0), "5 / 0");
  // Plain floating-point division would give a negative infinity here and a NaN for 0 / 0; the
  // rule turns both into a positive zero, and the sign is checked too.
  ExpectSameNumber(0, Divide(5, -0.0), "5 / -0");
  ExpectSameNumber(0, Divide(0, 0), "0 / 0");
  EXPECT_EQ(3, DivideWhole(7, 2));
  // Truncation goes toward zero, so -3.5 becomes -3 and not -4.
  EXPECT_EQ(-3, DivideWhole(-7, 2));
  EXPECT_EQ(0, DivideWhole(5, 0));
  EXPECT_EQ(std::numeric_limits<std::int32_t>::max(),
            DivideWhole(std::numeric_limits<std::int32_t>::min(), -1));
}

// Divide returns the double 3.5 and the destination's kind decides what is kept: the whole kinds
// cut it to 3, the decimal holds 3.5 and the text holds its digits padded to five bytes.
TEST(Arithmetic, SevenByTwoAndFiveByZeroInEveryKind) {
  Long whole = Divide(7, 2);
  Short small = Divide(7, 2);
  Decimal<5, 2> work = Divide(7, 2);
  Text<5> text = Divide(7, 2);
  EXPECT_EQ(3, whole.Value());
  EXPECT_EQ(3, small.Value());
  EXPECT_EQ(3.5, work.Value());
  EXPECT_EQ("3.5", work.AsText());
  EXPECT_EQ("3.5  ", text.Str());

  // The variables are reused on purpose of the check: a text is refilled with blanks before each
  // store, so the ".5" of the earlier "3.5" must not remain behind the new "0".
  whole = Divide(5, 0);
  small = Divide(5, 0);
  work = Divide(5, 0);
  text = Divide(5, 0);
  EXPECT_EQ(0, whole.Value());
  EXPECT_EQ(0, small.Value());
  EXPECT_EQ("0", work.AsText());
  EXPECT_EQ("0    ", text.Str());
}

// ---- text services ---------------------------------------------------------

TEST(TextServices, TrimmedAndCase) {
  EXPECT_EQ("ab", Trimmed("ab   "));
  EXPECT_EQ("  ab", Trimmed("  ab"));
  EXPECT_EQ("", Trimmed("   "));
  EXPECT_EQ("2.5", Trimmed(2.5));
  EXPECT_EQ("-0", Trimmed(-0.0));
  // Only ASCII letters change; 0x82 is a lower-case e acute in code page 437.
  EXPECT_EQ("MARIA{\x82}@", Upper("maRia{\x82}@"));
  // The characters [ and ` lie directly beside the ranges A-Z and a-z, as @ and { do in the line
  // before, so a range that is one too wide shows up. The byte 0x90 is an upper-case E acute in
  // code page 437 and stays as it is.
  EXPECT_EQ("undef[\x90]`", Lower("UNDEF[\x90]`"));
  EXPECT_EQ("AB   ", Upper("ab", 5));
  EXPECT_EQ("ab   ", Lower("AB", 5));
  EXPECT_EQ("ABCDEF", Upper("abcdef", 3));  // a width only pads
}

TEST(TextServices, CentredAndFitted) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string centred;
    std::string fitted;
  };
  // An odd spare blank goes to the left: "a" in 2 gets (2 - 1 + 1) / 2 = 1 blank in front. "
  // abcd" in 4 is first cut to "  ab", then left-justified to "ab", then placed after (4 - 2 + 1)
  // / 2 = 1 blank, giving " ab ".
  const Case cases[] = {
      {"ab", 5, "  ab ", "ab   "},    {"abc", 5, " abc ", "abc  "},
      {"   ab", 5, "  ab ", "   ab"},  // left-justified before centring
      {"a", 2, " a", "a "},           {"ab", 2, "ab", "ab"},
      {"abcdef", 4, "abcd", "abcd"},  {"  abcd", 4, " ab ", "  ab"},  // cut first, then centred
      {"    abc", 4, "    ", "    "},                                 // the cut leaves only blanks
      {"", 3, "   ", "   "},          {"a b", 7, "  a b  ", "a b    "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.centred, Centred(c.text, c.width)) << "\"" << c.text << "\" in " << c.width;
    EXPECT_EQ(c.fitted, Fitted(c.text, c.width)) << "\"" << c.text << "\" in " << c.width;
  }
}

// ---- storing ---------------------------------------------------------------

TEST(StoreDecimal, RoundsOnTheShortestDigitsAndKeepsLeadingWholeDigits) {
  struct Case {
    double value;
    int digits, places;
    double stored;
    const char* tag;
  };
  // Rounding comes before the cut to the leading whole digits: 999.995 at 2 places becomes
  // 1000.00, and as decimal(5,2) has room for three whole digits, 100 remains. With decimal(2,2)
  // there is no room at all, so 5.5 keeps only 0.5. For 1e300 in decimal(15,2) the first 13 whole
  // digits remain, which is 1e12.
  const Case cases[] = {
      {3.5, 5, 2, 3.5, "3.5"},
      {1.0, 5, 2, 1.0, "1.0"},
      {2.675, 5, 2, 2.68, "2.675"},  // the double lies just below 2.675
      {0.125, 5, 2, 0.13, "0.125"},
      {1.005, 5, 2, 1.01, "1.005"},
      {-2.675, 5, 2, -2.68, "-2.675"},
      {0.005, 5, 2, 0.01, "0.005"},
      {0.004, 5, 2, 0, "0.004"},
      {0.49999999999999994, 1, 0, 0, "largest double below 0.5"},
      {0.5, 1, 0, 1, "0.5"},
      {-0.5, 1, 0, -1, "-0.5"},
      {7.0 / 3, 5, 2, 2.33, "7/3"},
      {2.0 / 3, 5, 2, 0.67, "2/3"},
      {1440, 5, 2, 144, "1440 (5,2)"},
      {1440, 3, 0, 144, "1440 (3,0)"},
      {-1440, 3, 0, -144, "-1440 (3,0)"},
      {12345, 5, 2, 123, "12345 (5,2)"},
      {12345.67, 5, 2, 123.67, "12345.67 (5,2): the fraction stays"},
      {999, 3, 0, 999, "999 (3,0)"},
      {1000, 3, 0, 100, "1000 (3,0)"},
      {999.995, 5, 2, 100, "999.995 rounds to 1000.00, then cut"},
      {99.5, 2, 0, 10, "99.5 rounds to 100, then cut"},
      {0.75, 2, 2, 0.75, "0.75 (2,2)"},
      {5.5, 2, 2, 0.5, "5.5 (2,2): no whole digit room"},
      {123456789012.34, 15, 2, 123456789012.34, "15 digits"},
      {1e300, 15, 2, 1e12, "1e300 (15,2)"},
      {1e-300, 5, 2, 0, "1e-300"},
      {-0.001, 5, 2, -0.0, "-0.001 gives a negative zero"},
      {-0.0, 5, 2, -0.0, "-0"},
      {kInf, 5, 2, 0, "inf"},
      {-kInf, 5, 2, 0, "-inf"},
      {kNaN, 5, 2, 0, "nan"},
  };
  for (const Case& c : cases) {
    ExpectSameNumber(c.stored, StoreDecimal(c.value, c.digits, c.places), c.tag);
  }
}

TEST(StoreWhole, TruncatesAndClamps) {
  struct Case {
    double value;
    std::int16_t as_short;
    std::int32_t as_long;
  };
  constexpr std::int32_t kLongMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kLongMax = std::numeric_limits<std::int32_t>::max();
  // Finite and infinite values part ways: 1e20 is clamped to the largest value of the kind, but an
  // infinity stores as 0, so the test for finiteness has to come before the clamp.
  const Case cases[] = {
      {3.5, 3, 3},
      {-3.9, -3, -3},
      {32767.9, 32767, 32767},
      {40000, 32767, 40000},
      {-40000, -32768, -40000},
      {2147483647.9, 32767, kLongMax},
      {-2147483648.5, -32768, kLongMin},
      {1e20, 32767, kLongMax},
      {-1e20, -32768, kLongMin},
      {kInf, 0, 0},
      {-kInf, 0, 0},
      {kNaN, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.as_short, StoreShort(c.value)) << c.value;
    EXPECT_EQ(c.as_long, StoreLong(c.value)) << c.value;
  }
}

// ---- variables -------------------------------------------------------------

TEST(Variable, EachKindStoresByItsOwnRules) {
  Text<5> text;
  Decimal<5, 2> work;
  Decimal<3, 0> howmany;
  Short small;
  Long whole;
  struct Case {
    const char* tag;
    // Rows act through the base class, so the virtual functions pick the rules of the actual kind.
    // The reference also means that several rows share one variable, each store replacing the
    // value of the row before.
    Variable& variable;
    std::optional<std::string> text;  // stored as a text when set
    double number;                    // else stored as a number
    std::string as_text;
    double as_number;
  };
  // What is read back is the stored value, not the input: 1234567 in text(5) is cut to "12345" and
  // then reads as the number 12345. The text "1e999" reads as an infinity, which the decimal
  // stores as 0.
  const Case cases[] = {
      {"text <- long text", text, "abcdefg", 0, "abcde", 0},
      {"text <- 12ab", text, "12ab", 0, "12ab ", 12},
      {"text <- 3.5", text, std::nullopt, 3.5, "3.5  ", 3.5},
      {"text <- -0", text, std::nullopt, -0.0, "-0   ", -0.0},
      {"text <- 1234567", text, std::nullopt, 1234567, "12345", 12345},
      {"decimal <- 1440", work, "1440", 0, "144", 144},
      {"decimal <- 7.50", work, "7.50", 0, "7.5", 7.5},
      {"decimal <- 12ab", work, "12ab", 0, "12", 12},
      {"decimal <- 1e999", work, "1e999", 0, "0", 0},
      {"decimal <- 1.0", work, std::nullopt, 1.0, "1", 1},
      {"decimal <- 2.675", work, std::nullopt, 2.675, "2.68", 2.68},
      {"decimal(3,0) <- 1440", howmany, "1440", 0, "144", 144},
      {"decimal(3,0) <- 20", howmany, std::nullopt, 20, "20", 20},
      {"short <- 40000", small, "40000", 0, "32767", 32767},
      {"short <- 3.5", small, std::nullopt, 3.5, "3", 3},
      {"long <- -7.9", whole, "-7.9", 0, "-7", -7},
      {"long <- all", whole, "all", 0, "0", 0},
      {"long <- 1e20", whole, std::nullopt, 1e20, "2147483647", 2147483647},
  };
  for (const Case& c : cases) {
    // An empty optional selects the numeric store; an empty string would still count as a text.
    if (c.text) {
      c.variable.StoreText(*c.text);
    } else {
      c.variable.StoreNumber(c.number);
    }
    EXPECT_EQ(c.as_text, c.variable.AsText()) << c.tag;
    ExpectSameNumber(c.as_number, c.variable.AsNumber(), c.tag);
  }
  EXPECT_EQ(5, text.TextLength());
  EXPECT_EQ(0, work.TextLength());
  EXPECT_EQ(0, whole.TextLength());
}

TEST(Variable, AssignmentsBetweenKinds) {
  Text<5> typed = "3.25";
  Decimal<5, 2> work = typed;
  EXPECT_EQ(3.25, work.Value());
  Long whole = work;
  EXPECT_EQ(3, whole.Value());
  Text<8> shown = 7;
  EXPECT_EQ("7       ", shown.Str());
  shown = whole;  // a long stores its whole digits
  EXPECT_EQ("3       ", shown.Str());
  Text<3> cut = shown;
  EXPECT_EQ("3  ", cut.Str());
  // Two cuts follow each other: `shown` keeps the first eight letters, then `cut` keeps three of
  // those.
  shown = "abcdefghij";
  cut = shown;
  EXPECT_EQ("abc", cut.Str());
  Decimal<3, 0> count = Long(1440);  // a whole value stores by the decimal's rule
  EXPECT_EQ(144, count.Value());
  count = Long(-7);
  EXPECT_EQ(-7, count.Value());
  // 40000 fits a long unchanged; the clamp to 32767 happens only on the way into the short.
  Short small = Long(40000);
  EXPECT_EQ(32767, small.Value());
  Decimal<5, 2> work2 = count;
  EXPECT_EQ("-7", work2.AsText());
}

// ---- what the procedures compute with these rules ---------------------------

TEST(ProcedureValues, TypedAnswerNormalisedThroughDecimalWork) {
  struct Case {
    const char* typed;
    bool numeric;
    const char* logged;  // the text of the decimal(5,2) work value
  };
  // A text that is not numeric still stores its leading number, so "12ab" and "12." both end as
  // "12". The numeric test therefore has to look at the typed text, since the stored decimal no
  // longer shows the difference. "-.001" rounds to a zero that keeps its minus.
  const Case cases[] = {
      {"007  ", true, "7"},  {"7.50 ", true, "7.5"}, {"1e1  ", true, "10"},  {"     ", true, "0"},
      {"-0   ", true, "-0"}, {"-.001", true, "-0"},  {"1440 ", true, "144"}, {"+12  ", true, "12"},
      {"12.  ", true, "12"}, {"12ab ", false, "12"}, {"1 2  ", false, "1"},
  };
  for (const Case& c : cases) {
    Text<5> answer = c.typed;
    EXPECT_EQ(c.numeric, IsNumeric(answer.View())) << c.typed;
    Decimal<5, 2> work = answer;
    EXPECT_EQ(c.logged, work.AsText()) << c.typed;
  }
}

TEST(ProcedureValues, GradeAndTimingTexts) {
  struct Case {
    int right, requested;
    const char* percent;
    const char* grade;  // text(5)
  };
  // Five bytes limit the grade: "37.5%." loses its final point, and for 10 of 30 the cut falls
  // within the decimals, leaving "33.33" without a percent sign.
  const Case cases[] = {
      {19, 20, "95", "95%. "},   {20, 20, "100", "100%."},
      {15, 40, "37.5", "37.5%"}, {10, 30, "33.333333333333", "33.33"},
      {0, 20, "0", "0%.  "},
  };
  for (const Case& c : cases) {
    // Multiplying in whole numbers first keeps the quotient exact where it can be: 19 of 20 is
    // 1900 / 20 = 95.
    double percent = Divide(c.right * 100, c.requested);
    EXPECT_EQ(c.percent, NumberToText(percent)) << c.right << " of " << c.requested;
    Text<5> grade = NumberToText(percent) + "%.";
    EXPECT_EQ(c.grade, grade.Str()) << c.right << " of " << c.requested;
    // Reading stops at the percent sign, so "95%. " gives 95 and a pass mark of 95 is judged the
    // same from the stored text as from the number.
    EXPECT_EQ(percent >= 95, TextToNumber(grade.View()) >= 95) << c.grade;
  }
  EXPECT_EQ("54.37", NumberToText(Divide(5437, 100)));
  EXPECT_EQ("2.8615789473684", NumberToText(Divide(5437, 19 * 100)));
}

// ---- day numbers and clock readings ----------------------------------------

TEST(DayNumber, Anchors) {
  struct Case {
    int year, month, day;
    std::int32_t number;
  };
  const Case cases[] = {
      {1800, 12, 29, 1},     {1801, 1, 1, 4},        {1992, 1, 1, 69765},
      {1999, 12, 31, 72686}, {2079, 12, 31, 101906},
  };
  // Each row is checked in both directions, so the two functions cannot share an error that merely
  // cancels out.
  for (const Case& c : cases) {
    EXPECT_EQ(c.number, DayNumber(c.year, c.month, c.day)) << c.number;
    CalendarDate date = DateOfDayNumber(c.number);
    EXPECT_EQ(c.year, date.year) << c.number;
    EXPECT_EQ(c.month, date.month) << c.number;
    EXPECT_EQ(c.day, date.day) << c.number;
  }
}

// The span includes 1900 and 2100, which are not leap years, and 2000, which is, so each century
// rule is crossed.
TEST(DayNumber, AgreesWithTheStandardCalendarFrom1801To2199) {
  using std::chrono::days;
  using std::chrono::sys_days;
  using std::chrono::year_month_day;
  const sys_days day_one = sys_days(std::chrono::year(1800) / 12 / 29);
  const sys_days first = sys_days(std::chrono::year(1801) / 1 / 1);
  const sys_days last = sys_days(std::chrono::year(2199) / 12 / 31);
  for (sys_days d = first; d <= last; d += days(1)) {
    year_month_day ymd(d);
    int year = static_cast<int>(ymd.year());
    int month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    int day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    // The difference counts from 0 on the first day, while day numbers start at 1, hence the added
    // 1.
    std::int32_t want = static_cast<std::int32_t>((d - day_one).count()) + 1;
    ASSERT_EQ(want, DayNumber(year, month, day)) << year << "-" << month << "-" << day;
    CalendarDate date = DateOfDayNumber(want);
    ASSERT_EQ(year, date.year) << want;
    ASSERT_EQ(month, date.month) << want;
    ASSERT_EQ(day, date.day) << want;
  }
}

// Month 13 of 1992 is January 1993 and month 0 is December 1991. As 1992 is a leap year, day 0 of
// March is 29 February, and 30 February runs one day past the end into 1 March.
TEST(DayNumber, MonthAndDayOutsideTheirRangeCarry) {
  EXPECT_EQ(DayNumber(1993, 1, 1), DayNumber(1992, 13, 1));
  EXPECT_EQ(DayNumber(1991, 12, 1), DayNumber(1992, 0, 1));
  EXPECT_EQ(DayNumber(1992, 2, 29), DayNumber(1992, 3, 0));
  EXPECT_EQ(DayNumber(1992, 3, 1), DayNumber(1992, 2, 30));
}

TEST(ClockValue, HundredthsSinceMidnightPlusOne) {
  // 9 hours are 3240000 hundredths, 5 minutes 30000, 30 seconds 3000, plus 25, which makes
  // 3273025; the added 1 gives 3273026.
  EXPECT_EQ(3273026, ClockValue(9, 5, 30, 25));
  EXPECT_EQ(1, ClockValue(0, 0, 0, 0));
  EXPECT_EQ(24 * 360000, ClockValue(23, 59, 59, 99));
  // So many hours come to far more hundredths than 32 bits hold, and the result must stop at the
  // largest long instead of wrapping round.
  EXPECT_EQ(std::numeric_limits<std::int32_t>::max(), ClockValue(1 << 30, 0, 0, 0));
}

}  // namespace
}  // namespace numbrook
