#include "dbf/component/dbf_master.h"

#include "dbf/component/dbf.h"
#include "platform/exceptions.h"

namespace dbf {

TDbfMasterLink::~TDbfMasterLink() {
  // Unlinked here, while this object is still whole: the data source tells the link it goes.
  SetDataSource(nullptr);
}

void TDbfMasterLink::SetMasterFields(const std::string& fields) {
  if (fields == FMasterFields) return;
  FMasterFields = fields;
  ActiveChanged();
}

namespace {
constexpr const char* kNotATable =
    "The master of a table component must be a table component: its MasterFields are an "
    "expression over the master's table.";
}  // namespace

void TDbfMasterLink::SetMasterSource(db::TDataSource* source) {
  if (source && source->DataSet() && dynamic_cast<TDbf*>(source->DataSet()) == nullptr)
    throw platform::EDbfError(kNotATable);
  const bool wasActive = Active();
  SetDataSource(source);
  // Another master while active: its table compiles the expression anew.
  if (wasActive && Active()) ActiveChanged();
}

TDbf* TDbfMasterLink::Master() const {
  return dynamic_cast<TDbf*>(DataSet());
}

void TDbfMasterLink::ActiveChanged() {
  FValid = false;
  FKeyParser.reset();
  if (Active() && !FMasterFields.empty()) {
    TDbf* master = Master();
    if (master == nullptr) throw platform::EDbfError(kNotATable);
    FKeyParser = std::make_unique<TDbfParser>(master->DbfFile());
    FKeyParser->Compile(FMasterFields);
    FValid = true;
  }
  if (!FDetail.Active()) return;
  if (Active() && FValid) {
    if (OnMasterRecord) OnMasterRecord();
  } else if (OnMasterInactive) {
    OnMasterInactive();
  }
}

void TDbfMasterLink::CheckBrowseMode() {
  if (FDetail.Active()) FDetail.CheckBrowseMode();
}

void TDbfMasterLink::RecordChanged(db::TField* field) {
  // A field being typed into changes nothing yet: the posted record does.
  if (field != nullptr || !FDetail.Active()) return;
  if (OnMasterRecord) OnMasterRecord();
}

const char* TDbfMasterLink::EvaluateMasterKey(TExprResultKind& kind) {
  TDbf* master = Master();
  const uint8_t* record = master ? master->CurrentRecord() : nullptr;
  if (!FValid || record == nullptr) return nullptr;
  kind = FKeyParser->ResultType();
  return FKeyParser->EvaluateRecord(record);
}

}  // namespace dbf
