// Field objects over the in-memory dataset: each kind's text under the locale settings,
// alignment, null values, conversions and the messages of refused conversions and writes.
#include "dataset/db_fields.h"

#include <gtest/gtest.h>

#include "dataset/db_dataset.h"
#include "dataset/memory_dataset.h"
#include "platform/exceptions.h"
#include "platform/settings.h"
#include "support/locale_test.h"
#include "support/test_util.h"

using namespace db;
using testing_util::TMemoryDataSet;

using testing_util::ErrorMessage;

namespace {

// Builds one column of each field kind, plus a hidden lock column, in the order the tests index
// with Fields(i). Row 1 fills every column but the lock column. Row 2 leaves all columns empty
// except STAMP, which falls at midnight.
std::unique_ptr<TMemoryDataSet> EveryKind() {
  auto data = std::make_unique<TMemoryDataSet>(
      std::vector<TMemoryDataSet::Column>{{"NAME", ftString, 8},
                                          {"SMALL", ftSmallint},
                                          {"COUNT", ftInteger},
                                          {"BIG", ftLargeint},
                                          {"PRICE", ftFloat},
                                          {"MONEY", ftCurrency},
                                          {"OK", ftBoolean},
                                          {"DAY", ftDate},
                                          {"STAMP", ftDateTime},
                                          {"ID", ftAutoInc, 0, faReadonly},
                                          {"NOTE", ftMemo},
                                          {"PIC", ftBlob},
                                          {"_DBASELOCK", ftString, 4, faHiddenCol}});
  // The date is a leap day, so parsing and encoding must accept 29 February. The memo holds a CR
  // LF pair, which the text checks expect to come back unchanged.
  data->AddRow({"Müller", "-12", "123456", "1234567890123", "1234.5", "0.25", "T", "2024-02-29",
                "2024-02-29T13:05:09", "7", "line 1\r\nline 2", "\x01\x02", ""});
  // Only STAMP has a value here, so the null test can skip it and still check that a midnight time
  // prints as a bare date.
  data->AddRow({"", "", "", "", "", "", "", "", "1999-12-31T00:00:00", "", "", "", ""});
  return data;
}

// Every test runs under the de_DE settings. Expected texts such as "1234,5" and "29.02.2024"
// depend on them.
class FieldTest : public testing_util::LocaleTest {
 protected:
  FieldTest() : LocaleTest(testing_util::ForLocale("de_DE.UTF-8")) {}
};

}  // namespace

// Opening with default fields must create the subclass that matches each column kind, in column
// order. The faReadonly and faHiddenCol attributes must also reach ReadOnly and Visible.
TEST_F(FieldTest, DefaultFieldsHaveTheClassOfTheirKind) {
  auto data = EveryKind();
  data->Open();
  EXPECT_NE(dynamic_cast<TStringField*>(&data->Fields(0)), nullptr);
  EXPECT_NE(dynamic_cast<TSmallintField*>(&data->Fields(1)), nullptr);
  EXPECT_NE(dynamic_cast<TIntegerField*>(&data->Fields(2)), nullptr);
  EXPECT_NE(dynamic_cast<TLargeintField*>(&data->Fields(3)), nullptr);
  EXPECT_NE(dynamic_cast<TFloatField*>(&data->Fields(4)), nullptr);
  EXPECT_NE(dynamic_cast<TCurrencyField*>(&data->Fields(5)), nullptr);
  EXPECT_NE(dynamic_cast<TBooleanField*>(&data->Fields(6)), nullptr);
  EXPECT_NE(dynamic_cast<TDateField*>(&data->Fields(7)), nullptr);
  EXPECT_NE(dynamic_cast<TDateTimeField*>(&data->Fields(8)), nullptr);
  EXPECT_NE(dynamic_cast<TAutoIncField*>(&data->Fields(9)), nullptr);
  EXPECT_NE(dynamic_cast<TMemoField*>(&data->Fields(10)), nullptr);
  EXPECT_NE(dynamic_cast<TBlobField*>(&data->Fields(11)), nullptr);
  EXPECT_TRUE(data->Fields(9).ReadOnly());
  EXPECT_FALSE(data->Fields(12).Visible());
  EXPECT_TRUE(data->Fields(10).IsBlob());
  EXPECT_TRUE(static_cast<TMemoField&>(data->Fields(10)).Transliterate);
  EXPECT_FALSE(static_cast<TBlobField&>(data->Fields(11)).Transliterate);
}

// For a stored value, DisplayText, AsString and TextView(true) must give the same text. Numeric
// kinds, including the auto-increment ID, are right-justified, while text, boolean, date and memo
// fields are left-justified.
TEST_F(FieldTest, TextsFollowTheLocaleAndNumbersAlignRight) {
  struct Case {
    const char* field;
    const char* text;
    TAlignment alignment;
  };
  const Case kCases[] = {
      {"NAME", "Müller", taLeftJustify},
      {"SMALL", "-12", taRightJustify},
      {"COUNT", "123456", taRightJustify},
      {"BIG", "1234567890123", taRightJustify},
      {"PRICE", "1234,5", taRightJustify},
      {"MONEY", "0,25", taRightJustify},
      {"OK", "True", taLeftJustify},
      {"DAY", "29.02.2024", taLeftJustify},
      {"STAMP", "29.02.2024 13:05:09", taLeftJustify},
      {"ID", "7", taRightJustify},
      {"NOTE", "line 1\r\nline 2", taLeftJustify},
  };
  auto data = EveryKind();
  data->Open();
  for (const Case& c : kCases) {
    TField& field = data->FieldByName(c.field);
    EXPECT_EQ(field.DisplayText(), c.text) << c.field;
    EXPECT_EQ(field.AsString(), c.text) << c.field;
    EXPECT_EQ(field.TextView(true), c.text) << c.field;
    EXPECT_EQ(field.Alignment(), c.alignment) << c.field;
    EXPECT_FALSE(field.IsNull()) << c.field;
  }
  // PIC is kept out of the table because its raw bytes are not display text. AsString must return
  // them unchanged.
  EXPECT_EQ(data->FieldByName("PIC").AsString(), "\x01\x02");
}

TEST_F(FieldTest, NoValueReadsAsEmptyTextZeroAndFalse) {
  auto data = EveryKind();
  data->Open();
  // Moves to row 2, where every column but STAMP is empty.
  data->Next();
  for (int32_t i = 0; i < data->FieldCount(); ++i) {
    TField& field = data->Fields(i);
    if (field.FieldName() == "STAMP") continue;
    EXPECT_TRUE(field.IsNull()) << field.FieldName();
    EXPECT_EQ(field.AsString(), "") << field.FieldName();
    EXPECT_EQ(field.TextView(true), "") << field.FieldName();
  }
  // Typed getters on a null field give 0 or false rather than throwing.
  EXPECT_EQ(data->FieldByName("COUNT").AsInteger(), 0);
  EXPECT_EQ(data->FieldByName("PRICE").AsFloat(), 0);
  EXPECT_FALSE(data->FieldByName("OK").AsBoolean());
  EXPECT_EQ(data->FieldByName("STAMP").AsString(), "31.12.1999");  // midnight: no time
}

TEST_F(FieldTest, ValueConversionsBetweenKinds) {
  auto data = EveryKind();
  data->Open();
  EXPECT_EQ(data->FieldByName("COUNT").AsFloat(), 123456.0);
  // 1234.5 becomes 1235, not 1234, so the rounding is half away from zero rather than half to
  // even.
  EXPECT_EQ(data->FieldByName("PRICE").AsInteger(), 1235);  // rounded half away from zero
  EXPECT_EQ(data->FieldByName("SMALL").AsLargeInt(), -12);
  EXPECT_EQ(data->FieldByName("BIG").AsFloat(), 1234567890123.0);
  EXPECT_TRUE(data->FieldByName("OK").AsBoolean());
  platform::TDateTime date = 0;
  platform::TryEncodeDate(2024, 2, 29, date);
  EXPECT_EQ(data->FieldByName("DAY").AsDateTime(), date);
  // 13:05:09 is 47109 seconds, that is 47109/86400 of a day added to the date. The tolerance
  // absorbs floating-point error in that fraction.
  EXPECT_NEAR(data->FieldByName("STAMP").AsDateTime(), date + (13 * 3600 + 5 * 60 + 9) / 86400.0,
              1e-9);
  // Three different refusals. BIG is out of the 32-bit range and gets a range message. A boolean
  // has no integer access at all. A string whose text is not a number gets a parse message.
  EXPECT_EQ(ErrorMessage([&] { data->FieldByName("BIG").AsInteger(); }),
            "1234567890123 is not a valid value for field 'BIG'. The allowed range is "
            "-2147483648 to 2147483647");
  EXPECT_EQ(ErrorMessage([&] { data->FieldByName("OK").AsInteger(); }),
            "Cannot access field 'OK' as type Integer");
  EXPECT_EQ(ErrorMessage([&] { data->FieldByName("NAME").AsInteger(); }),
            "'Müller' is not a valid integer value");
}

TEST_F(FieldTest, SettingTextsStoresValuesOrRefusesThem) {
  auto data = EveryKind();
  data->Open();
  data->Edit();
  TField& small = data->FieldByName("SMALL");
  // Surrounding spaces are trimmed before the text is parsed.
  small.SetAsString(" 42 ");
  EXPECT_EQ(small.AsInteger(), 42);
  // 40000 is above the smallint maximum of 32767, so it is refused with the range message rather
  // than wrapped.
  EXPECT_EQ(ErrorMessage([&] { small.SetAsString("40000"); }),
            "40000 is not a valid value for field 'SMALL'. The allowed range is -32768 to 32767");
  EXPECT_EQ(ErrorMessage([&] { small.SetAsString("4x"); }), "'4x' is not a valid integer value");
  // Empty text stores null, not zero.
  small.SetAsString("");
  EXPECT_TRUE(small.IsNull());

  TField& price = data->FieldByName("PRICE");
  // Under de_DE only the comma is the decimal separator, so "2.75" on the next line is refused.
  price.SetAsString("2,75");
  EXPECT_EQ(price.AsFloat(), 2.75);
  EXPECT_EQ(ErrorMessage([&] { price.SetAsString("2.75"); }),
            "'2.75' is not a valid floating point value");
  // A whole number written as an integer reads back with no decimal part.
  price.SetAsInteger(3);
  EXPECT_EQ(price.AsString(), "3");

  TField& ok = data->FieldByName("OK");
  // Any case-insensitive prefix of "False" is accepted and stored as false. "tr" below works the
  // same way for true.
  for (const char* text : {"f", "FAL", "False"}) {
    ok.SetAsString(text);
    EXPECT_EQ(ok.AsString(), "False") << text;
  }
  ok.SetAsString("tr");
  EXPECT_TRUE(ok.AsBoolean());
  EXPECT_EQ(ErrorMessage([&] { ok.SetAsString("ja"); }), "'ja' is not a valid boolean value");

  TField& day = data->FieldByName("DAY");
  // Day and month are padded to two digits, and the two-digit year 24 is read as 2024.
  day.SetAsString("1.3.24");
  EXPECT_EQ(day.AsString(), "01.03.2024");
  EXPECT_EQ(ErrorMessage([&] { day.SetAsString("30.02.2024"); }),
            "'30.02.2024' is not a valid date");
  TField& stamp = data->FieldByName("STAMP");
  // A time without seconds gets ":00". The year 1850 shows that dates before 1900 are accepted.
  stamp.SetAsString("24.12.1850 18:30");
  EXPECT_EQ(stamp.AsString(), "24.12.1850 18:30:00");

  TField& name = data->FieldByName("NAME");
  // "ein sehr" is exactly 8 characters, so it fits the column.
  name.SetAsString("ein sehr");
  // Cut, the text would be stored as something nobody wrote.
  EXPECT_EQ(ErrorMessage([&] { name.SetAsString("ein sehr langer Name"); }),
            "Value of 20 characters does not fit field 'NAME' (8 characters)");
  // After the refusal the field keeps its previous value.
  EXPECT_EQ(name.AsString(), "ein sehr");
  // A float written to a string field is stored as locale text and parsed back by AsFloat.
  name.SetAsFloat(1.5);
  EXPECT_EQ(name.AsString(), "1,5");
  EXPECT_EQ(name.AsFloat(), 1.5);

  TField& note = data->FieldByName("NOTE");
  note.SetAsString("neu");
  EXPECT_EQ(note.AsString(), "neu");
  // Post writes the whole edited record back, so DAY, set earlier in the same edit, survives too.
  data->Post();
  EXPECT_EQ(data->FieldByName("NOTE").AsString(), "neu");
  EXPECT_EQ(data->FieldByName("DAY").AsString(), "01.03.2024");
}

TEST_F(FieldTest, DatesReadInTheOrderOfTheShortDateFormat) {
  // Switches the settings to en_US for this test only, so that month-first dates and 12-hour times
  // apply.
  platform::SetSettings(platform::SettingsForLocale("en_US.UTF-8"));
  platform::TDateTime value = 0;
  ASSERT_TRUE(TryTextToDateTime("2/29/2024 1:05:09 PM", true, value));
  auto data = EveryKind();
  data->Open();
  data->Edit();
  data->FieldByName("STAMP").SetAsDateTime(value);
  EXPECT_EQ(data->FieldByName("STAMP").AsString(), "2/29/2024 1:05:09 PM");
  // The tests show that with false a time part is refused while a bare date is accepted.
  EXPECT_FALSE(TryTextToDateTime("2/29/2024 1:05", false, value));
  EXPECT_FALSE(TryTextToDateTime("Feb 2 2024", true, value));
  EXPECT_FALSE(TryTextToDateTime("2/29", true, value));
  EXPECT_TRUE(TryTextToDateTime("12/29/1899", false, value));
  // 12/29/1899 is day -1, so day 0 of the date-time scale is 12/30/1899.
  EXPECT_EQ(value, -1);
}

TEST_F(FieldTest, WritesNeedTheEditStateAndAWritableField) {
  auto data = EveryKind();
  data->Open();
  // Writes before Edit are refused, for a plain field and for a blob field alike.
  EXPECT_EQ(ErrorMessage([&] { data->FieldByName("COUNT").SetAsInteger(1); }),
            "Dataset not in edit or insert mode");
  EXPECT_EQ(ErrorMessage([&] { data->FieldByName("NOTE").SetAsString("x"); }),
            "Dataset not in edit or insert mode");
  data->Edit();
  // Even in edit mode, the read-only ID refuses a write.
  EXPECT_EQ(ErrorMessage([&] { data->FieldByName("ID").SetAsInteger(8); }),
            "Field 'ID' cannot be modified");
  EXPECT_FALSE(data->FieldByName("ID").CanModify());
  EXPECT_TRUE(data->FieldByName("COUNT").CanModify());
  data->FieldByName("COUNT").Clear();
  EXPECT_TRUE(data->FieldByName("COUNT").IsNull());
}

TEST_F(FieldTest, AFieldOfAClosedDatasetHasNoValue) {
  auto data = EveryKind();
  // A field added before Open is persistent. Because fields then exist, opening creates no
  // defaults and binds this one to column COUNT by name.
  data->AddField(std::make_unique<TIntegerField>("COUNT"));
  EXPECT_TRUE(data->Fields(0).IsNull());
  EXPECT_EQ(data->Fields(0).AsString(), "");
  EXPECT_EQ(data->Fields(0).TextView(true), "");
  // A field that belongs to no dataset also reads as empty text.
  EXPECT_EQ(TStringField("LONE").TextView(true), "");
  data->Open();
  EXPECT_EQ(data->Fields(0).AsInteger(), 123456);
}
