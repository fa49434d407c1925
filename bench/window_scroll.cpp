// window_scroll: the main window on the offscreen platform over generated tables of 1 and 10
// million records (or the counts given as arguments), each in physical order, in the order of
// a tag and filtered. For each: the time from the open to the grid's first rows painted, then
// the scroll bar dragged from the first position to the last and back in even steps, each
// step painted, with the process's resident memory (VmRSS) before and after. Tables are written to
// a temporary folder that is removed at the end. Not a test: run it by hand,
// `build/bench/window_scroll [RECORDS...]`.
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "bench/table_gen.h"
#include "dbf/table/dbf_dbffile.h"

namespace {

// Errors are printed, never asked about: nothing may block.
class TBenchDialogs : public app::TDialogs {
 public:
  QString Execute(QFileDialog&) override { return {}; }
  bool Confirm(QWidget*, const QString&) override { return false; }
  void ShowError(QWidget*, const QString& message) override {
    std::fprintf(stderr, "error: %s\n", message.toUtf8().constData());
  }
  app::TPostFailure AskPostFailed(QWidget*, const QString& message) override {
    ShowError(nullptr, message);
    return app::TPostFailure::Discard;
  }
  void RunModal(QDialog&) override {}
  void OpenDocument(const QString&) override {}
  bool AskText(QWidget*, const QString&, const QString&, QString&) override { return false; }
};

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

double Ms(const QElapsedTimer& timer) {
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Drags the grid's scroll bar to `value`, releases it and paints what it shows now.
void ShowAt(app::TDBGrid& grid, int value) {
  QScrollBar& bar = *grid.verticalScrollBar();
  bar.setSliderDown(true);
  bar.setValue(value);
  bar.setSliderDown(false);
  grid.viewport()->repaint();
  QCoreApplication::processEvents();
}

// How the table is shown: in physical order, in the order of a tag over the random QTY
// values, or filtered to about one record in two hundred.
enum class TMode { Physical, Index, Filter };

const char* ModeName(TMode mode) {
  switch (mode) {
    case TMode::Index:
      return "index order (QTY)";
    case TMode::Filter:
      return "filter PRICE > 9900";
    default:
      return "physical order";
  }
}

void Measure(const QString& path, int32_t records, int steps, TMode mode) {
  QElapsedTimer timer;
  app::TMainForm form(std::make_unique<TBenchDialogs>());
  form.show();
  QCoreApplication::processEvents();
  const long rssBefore = StatusKb("VmRSS");
  timer.start();
  form.OpenFile(path);
  if (mode == TMode::Index) form.Browse().SelectOrder(QStringLiteral("QTY"));
  if (mode == TMode::Filter) form.Browse().ApplyFilter(QStringLiteral("PRICE > 9900"));
  app::TDBGrid& grid = *form.Grid();
  grid.viewport()->repaint();
  QCoreApplication::processEvents();
  const double openMs = Ms(timer);
  const QString first = grid.model()->index(0, 0).data().toString();
  std::printf(
      "%d records, %s:\n  open to first rows painted: %.1f ms (Qt rows %d, first cell "
      "\"%s\")\n",
      records, ModeName(mode), openMs, grid.model()->rowCount(), first.toUtf8().constData());
  const long rssOpen = StatusKb("VmRSS");

  const int maximum = grid.verticalScrollBar()->maximum();
  timer.restart();
  for (int step = 0; step <= steps; ++step)
    ShowAt(grid, static_cast<int>(static_cast<int64_t>(maximum) * step / std::max(steps, 1)));
  const double downMs = Ms(timer);
  const QString last = grid.currentIndex().siblingAtColumn(0).data().toString();
  const long rssBottom = StatusKb("VmRSS");
  timer.restart();
  for (int step = steps; step >= 0; --step)
    ShowAt(grid, static_cast<int>(static_cast<int64_t>(maximum) * step / std::max(steps, 1)));
  const double upMs = Ms(timer);
  const long rssBack = StatusKb("VmRSS");
  std::printf("  dragged to the end (\"%s\") in %d painted steps: %.0f ms down, %.0f ms back up\n",
              last.toUtf8().constData(), steps, downMs, upMs);
  std::printf(
      "  VmRSS: %ld kB before open, %ld after open, %ld at the end, %ld back at the start "
      "(change over the scroll: %+ld kB); status \"%s\"\n",
      rssBefore, rssOpen, rssBottom, rssBack, rssBack - rssOpen,
      form.Browse().StatusText().toUtf8().constData());
  form.close();
}

void MeasureTable(const QString& folder, int32_t records, int steps) {
  const QString path = folder + QStringLiteral("/bench-%1.dbf").arg(records);
  QElapsedTimer timer;
  timer.start();
  bench::WriteBenchTable(path.toStdString(), 4, records);
  std::printf("%d records: table written in %.0f ms\n", records, Ms(timer));
  timer.restart();
  {
    dbf::TDbfFile file(path.toStdString());
    file.SetMode(dbf::pfExclusiveOpen);
    file.Open();
    file.OpenIndex("QTY", "QTY", 0, true);
  }
  std::printf("%d records: tag QTY built in %.0f ms\n", records, Ms(timer));
  for (TMode mode : {TMode::Physical, TMode::Index, TMode::Filter})
    Measure(path, records, steps, mode);
  QFile::remove(path);
  QFile::remove(folder + QStringLiteral("/bench-%1.mdx").arg(records));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  std::vector<int32_t> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(static_cast<int32_t>(std::stol(argv[i])));
  if (counts.empty()) counts = {1000000, 10000000};
  QTemporaryDir folder;
  if (!folder.isValid()) {
    std::fprintf(stderr, "window_scroll: no temporary folder\n");
    return 1;
  }
  // TABULET_SCROLL_STEPS=0 times the open alone (for profiling it).
  const char* stepsText = std::getenv("TABULET_SCROLL_STEPS");
  const int steps = stepsText != nullptr ? std::max(0, std::atoi(stepsText)) : 2000;
  std::printf("VmRSS at start: %ld kB\n", StatusKb("VmRSS"));
  for (int32_t records : counts) MeasureTable(folder.path(), records, steps);
  std::printf("VmHWM (peak resident): %ld kB\n", StatusKb("VmHWM"));
  return 0;
}
