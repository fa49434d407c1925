// How data-aware controls (the window's grid and navigator, the export's record source) follow
// a dataset: a TDataSource names one dataset and passes its events to the TDataLinks attached
// to it; a TDataLink sees a window of BufferCount records of the dataset's buffers, with its
// own first record, and is told when the dataset opens or closes, scrolls, changes records or
// state. The dataset keeps as many buffers as its widest link asks for. Sources and links only
// borrow each other and the dataset; each detaches itself when destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "dataset/db_dataset.h"

namespace db {

class TDataLink;

class TDataSource {
 public:
  TDataSource() = default;
  explicit TDataSource(TDataSet* dataSet) { SetDataSet(dataSet); }
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* dataSet);
  // A disabled source tells its links nothing and they see the dataset as closed.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  // The dataset's state; dsInactive without a dataset or while disabled.
  TDataSetState State() const;

  // Raised after the links heard of a state change / of a data change (field for field
  // changes, else nullptr).
  std::function<void(TDataSource&)> OnStateChange;
  std::function<void(TDataSource&, TField*)> OnDataChange;

 private:
  friend class TDataSet;
  friend class TDataLink;

  void DataEvent(TDataEvent event, TField* field, int32_t info);
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);

  TDataSet* FDataSet = nullptr;
  std::vector<TDataLink*> FDataLinks;
  bool FEnabled = true;
  TDataSetState FState = dsInactive;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }
  // The dataset is open and the source enabled.
  bool Active() const { return FActive; }
  // The dataset is editing or inserting.
  bool Editing() const { return FEditing; }

  // Records the link shows at most (at least 1); the dataset keeps that many buffers.
  int32_t BufferCount() const { return FBufferCount; }
  void SetBufferCount(int32_t count);
  // Records the link's window holds now (0 when empty or inactive).
  int32_t RecordCount() const;
  // The active record's place in the link's window (0-based). Setting it makes another
  // buffered record active, e.g. to read a grid row's fields; set it back afterwards.
  int32_t ActiveRecord() const;
  void SetActiveRecord(int32_t index);
  // Starts editing the active record when the dataset is browsing; true when it is editing.
  bool Edit();

 protected:
  // What the dataset tells the link; the defaults do nothing but route to DataSetChanged.
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  // The window moved; `distance` is how far the records moved in the buffers.
  virtual void DataSetScrolled(int32_t /*distance*/) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* /*field*/) {}
  // Before a post: hand pending input to the fields.
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  friend class TDataSet;

  void DataEvent(TDataEvent event, TField* field, int32_t info);
  void SetActive(bool value);
  void UpdateEditing();
  // Keeps the dataset's active record inside the link's window.
  void UpdateRange();

  TDataSource* FDataSource = nullptr;
  int32_t FBufferCount = 1;
  int32_t FFirstRecord = 0;
  bool FActive = false;
  bool FEditing = false;
  bool FUpdating = false;
};

}  // namespace db
