/*
 * Connects datasets to data links through data sources. A source registers with its dataset and
 * passes the dataset's events on to each of its links, turning state changes into link activation
 * and into its own OnStateChange and OnDataChange callbacks. Each link keeps FFirstRecord, its
 * offset into the dataset's buffer window, and sees the dataset's active index relative to that
 * view of FBufferCount records. Adding or removing a link, or changing a link's buffer count, asks
 * the dataset to resize its window.
 */
#include "dataset/db_datasource.h"

#include <algorithm>

namespace db {

// ---- TDataSource ----

TDataSource::~TDataSource() {
  // Leaves the dataset first so no more events arrive, then clears each link's source pointer so a
  // link destroyed later does not call back into this source.
  SetDataSet(nullptr);
  for (TDataLink* link : FDataLinks) {
    link->FDataSource = nullptr;
    link->SetActive(false);
  }
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == FDataSet) return;
  if (FDataSet) FDataSet->RemoveDataSource(this);
  FDataSet = dataSet;
  if (FDataSet) FDataSet->AddDataSource(this);
  // State() is recomputed from the new dataset; links are told only when it differs from the
  // cached FState.
  DataEvent(deUpdateState, nullptr, 0);
}

void TDataSource::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  DataEvent(deUpdateState, nullptr, 0);
}

TDataSetState TDataSource::State() const {
  return FDataSet && FEnabled ? FDataSet->State() : dsInactive;
}

void TDataSource::DataEvent(TDataEvent event, TField* field, int32_t info) {
  // State changes pass even while disabled, since State() then yields dsInactive and so
  // deactivates the links; all other events are dropped while disabled.
  if (event == deUpdateState) {
    const TDataSetState state = State();
    if (state == FState) return;
    FState = state;
  } else if (!FEnabled) {
    return;
  }
  // A link may detach itself while it is told: walk a copy.
  const std::vector<TDataLink*> links = FDataLinks;
  for (TDataLink* link : links) link->DataEvent(event, field, info);
  if (event == deUpdateState) {
    if (OnStateChange) OnStateChange(*this);
  } else if (event == deFieldChange || event == deRecordChange || event == deDataSetChange ||
             event == deDataSetScroll || event == deLayoutChange) {
    if (OnDataChange) OnDataChange(*this, event == deFieldChange ? field : nullptr);
  }
}

void TDataSource::AddLink(TDataLink* link) {
  FDataLinks.push_back(link);
  // The dataset sizes its window for the widest link, so any change to the set of links may resize
  // it.
  if (FDataSet) FDataSet->UpdateBufferCount();
}

void TDataSource::RemoveLink(TDataLink* link) {
  std::erase(FDataLinks, link);
  if (FDataSet) FDataSet->UpdateBufferCount();
}

// ---- TDataLink ----

TDataLink::~TDataLink() {
  if (FDataSource) FDataSource->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == FDataSource) return;
  if (FDataSource) FDataSource->RemoveLink(this);
  FDataSource = source;
  if (FDataSource) FDataSource->AddLink(this);
  SetActive(FDataSource && FDataSource->State() != dsInactive);
  UpdateEditing();
}

void TDataLink::SetActive(bool value) {
  if (value == FActive) return;
  FActive = value;
  if (FActive) {
    FFirstRecord = 0;
    UpdateRange();
  }
  ActiveChanged();
}

void TDataLink::SetBufferCount(int32_t count) {
  // A link always asks for at least one buffer: a count of 0 becomes 1.
  count = std::max(count, 1);
  if (count == FBufferCount) return;
  FBufferCount = count;
  if (TDataSet* dataSet = DataSet()) dataSet->UpdateBufferCount();
  if (FActive) UpdateRange();
}

void TDataLink::UpdateRange() {
  const TDataSet* dataSet = DataSet();
  if (!dataSet) return;
  const int32_t active = dataSet->ActiveRecordIndex();
  // Keeps the active record inside the link's view and the view inside the filled records.
  // Example: active 7, 5 buffers, 10 records: low 3, high min(7, 5) = 5, so an FFirstRecord of 0
  // becomes 3 and the view shows records 3 to 7.
  const int32_t low = std::max(0, active - FBufferCount + 1);
  const int32_t high = std::max(0, std::min(active, dataSet->WindowRecordCount() - FBufferCount));
  FFirstRecord = std::clamp(FFirstRecord, low, std::max(low, high));
}

int32_t TDataLink::RecordCount() const {
  const TDataSet* dataSet = DataSet();
  if (!FActive || !dataSet) return 0;
  // Example: 8 records, FFirstRecord 3, 5 buffers gives 5.
  return std::clamp(dataSet->WindowRecordCount() - FFirstRecord, 0, FBufferCount);
}

int32_t TDataLink::ActiveRecord() const {
  const TDataSet* dataSet = DataSet();
  return FActive && dataSet ? dataSet->ActiveRecordIndex() - FFirstRecord : 0;
}

void TDataLink::SetActiveRecord(int32_t index) {
  if (TDataSet* dataSet = DataSet(); FActive && dataSet)
    dataSet->SetActiveRecordIndex(index + FFirstRecord);
}

bool TDataLink::Edit() {
  TDataSet* dataSet = DataSet();
  if (FActive && dataSet && dataSet->State() == dsBrowse) dataSet->Edit();
  return FEditing;
}

void TDataLink::UpdateEditing() {
  const TDataSetState state = FDataSource ? FDataSource->State() : dsInactive;
  const bool editing = FActive && (state == dsEdit || state == dsInsert);
  if (editing == FEditing) return;
  FEditing = editing;
  EditingChanged();
}

void TDataLink::DataEvent(TDataEvent event, TField* field, int32_t info) {
  if (event == deUpdateState) {
    SetActive(FDataSource && FDataSource->State() != dsInactive);
  } else if (FActive) {
    switch (event) {
      case deFieldChange:
      case deRecordChange:
        if (!FUpdating) RecordChanged(field);
        break;
      case deDataSetChange:
        UpdateRange();
        DataSetChanged();
        break;
      case deDataSetScroll:
        // info is the number of buffers the window shifted; moving the offset by the same amount
        // keeps the same records in view before UpdateRange reclamps it.
        FFirstRecord += info;
        UpdateRange();
        DataSetScrolled(info);
        break;
      case deLayoutChange:
        UpdateRange();
        LayoutChanged();
        break;
      case deUpdateRecord:
        // FUpdating stops the field changes made by UpdateData from coming back as RecordChanged;
        // it is reset on both the normal and the throwing path.
        FUpdating = true;
        try {
          UpdateData();
        } catch (...) {
          FUpdating = false;
          throw;
        }
        FUpdating = false;
        break;
      case deCheckBrowseMode:
        CheckBrowseMode();
        break;
      default:
        break;
    }
  }
  // Runs after every event, so FEditing follows the source's state.
  UpdateEditing();
}

}  // namespace db
