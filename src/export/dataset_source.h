// The export's record source over a dataset (the table component, or any other): the records
// the dataset shows, in its order (its filter and its handling of deleted records apply), and
// each field's text as the field object gives it (display text, in the code page given: the
// ANSI code page the dataset translates to, unless its owner keeps texts as stored) converted
// to UTF-8. So the page shows what a grid
// over the same dataset shows. Borrows the dataset, which must be open; walking it moves its
// active record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dataset/db_dataset.h"
#include "export/record_source.h"

namespace exporter {

class TDataSetSource : public TRecordSource {
 public:
  // `textCodePage`: the code page of the field texts; 0 for the settings' ANSI code page.
  explicit TDataSetSource(db::TDataSet& dataSet, int textCodePage = 0);
  void GoFirst() override { FDataSet.First(); }
  bool IsAtEnd() override { return FDataSet.Eof(); }
  void GoNext() override { FDataSet.Next(); }
  int FieldCount() override { return static_cast<int>(FCells.size()); }
  bool IsRightAligned(int field) override;
  void FieldText(int field, TTextBuffer& text) override;
  bool IsPlainText(int field) override;
  int64_t RecordTotal() override { return FDataSet.RecordCount(); }

 private:
  struct TCell {
    db::TField* Field;
    bool Plain;  // IsPlainText
    bool Ascii;  // the texts are the same in UTF-8
  };

  db::TDataSet& FDataSet;
  std::vector<TCell> FCells;
  int FCodePage;
};

}  // namespace exporter
