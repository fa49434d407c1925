// The export's record source over a dataset (the table component, or any other): the records
// the dataset shows, in its order (its filter and its handling of deleted records apply), and
// each field's text as the field object gives it (display text, in the code page given: the
// ANSI code page the dataset translates to, unless its owner keeps texts as stored) converted
// to UTF-8. So the page shows what a grid over the same dataset shows. Over the table
// component, fields whose texts the direct source formats alike (the data fields of the
// table's own kinds, not blobs, when the component keeps texts as stored) are formatted by
// it from the current record's bytes. Borrows the dataset, which must be open; walking it
// moves its active record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataset/db_dataset.h"
#include "dbf/component/dbf.h"
#include "export/dbf_file_source.h"
#include "export/record_source.h"

namespace exporter {

class TDataSetSource final : public TRecordSource {
 public:
  // `textCodePage`: the code page of the field texts; 0 for the settings' ANSI code page.
  explicit TDataSetSource(db::TDataSet& dataSet, int textCodePage = 0);
  void GoFirst() override;
  bool IsAtEnd() override { return FDataSet.Eof(); }
  void GoNext() override;
  int FieldCount() override { return static_cast<int>(FCells.size()); }
  bool IsRightAligned(int field) override;
  void FieldText(int field, TTextBuffer& text) override;
  bool IsPlainText(int field) override;
  int64_t RecordTotal() override { return FDataSet.RecordCount(); }

 private:
  struct TCell {
    db::TField* Field;
    bool Plain;            // IsPlainText
    bool Ascii;            // the texts are the same in UTF-8
    int StoredField = -1;  // the field's index in FStored; -1 when the field gives the text
  };

  // Lets the direct source format what it formats as the component's fields do.
  void FormatStoredTexts(dbf::TDbf& table);
  void FollowRecord();
  // The text as the field object gives it.
  [[gnu::noinline]] void FieldObjectText(const TCell& cell, TTextBuffer& text);

  db::TDataSet& FDataSet;
  std::vector<TCell> FCells;
  dbf::TDbf* FTable = nullptr;
  std::unique_ptr<TDbfFileSource> FStored;
  int FCodePage;
};

}  // namespace exporter
