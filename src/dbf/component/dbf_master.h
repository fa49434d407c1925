// The master/detail link of a table component: a data link to the master's data source whose
// MasterFields expression, compiled against the master's table file, gives for each master
// record the key the detail restricts its selected index to. The link tells its detail (the
// owner, borrowed) through two notifications: the master's record changed, and the link went
// inactive. The master must be a table component; another dataset is refused by name.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "dataset/db_datasource.h"
#include "dbf/expr/dbf_parser.h"

namespace dbf {

class TDbf;

class TDbfMasterLink : public db::TDataLink {
 public:
  explicit TDbfMasterLink(TDbf& detail) : FDetail(detail) {}
  ~TDbfMasterLink() override;

  // Links to `source`; a dataset there that is no table component is refused (EDbfError).
  void SetMasterSource(db::TDataSource* source);
  const std::string& MasterFields() const { return FMasterFields; }
  // A changed text is compiled at once when the link is active (its failure propagates).
  void SetMasterFields(const std::string& fields);
  // The expression is compiled against the master's table.
  bool Valid() const { return FValid; }
  // The master, as a table component; nullptr when the link has none.
  TDbf* Master() const;
  // Evaluates the expression on the master's current record: its bytes and their kind.
  const char* EvaluateMasterKey(TExprResultKind& kind);

  std::function<void()> OnMasterRecord;
  std::function<void()> OnMasterInactive;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(db::TField* field) override;

 private:
  TDbf& FDetail;
  std::unique_ptr<TDbfParser> FKeyParser;
  std::string FMasterFields;
  bool FValid = false;
};

}  // namespace dbf
