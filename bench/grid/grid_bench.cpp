// Times the grid against a QTableView over a QStandardItemModel holding the same
// rows: filling every cell, sorting by one column, and scrolling through all
// rows page by page with each page painted into an offscreen image. Prints
// the best time of each step over the rounds and the peer's time divided by
// the grid's (above 1: the grid is faster).
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "grid/sheetcellview.h"
#include "grid/sheetgrid.h"

namespace {

constexpr int kCols = 5;
constexpr int kWidth = 800, kHeight = 600;

struct Times {
  double fill = 1e30, sort = 1e30, paint = 1e30;
  long pages = 0;
};

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The same texts for both: a key that sorts in a scrambled order and
// descriptive columns.
std::vector<std::string> MakeTexts(int rows) {
  std::vector<std::string> texts(static_cast<size_t>(rows) * kCols);
  unsigned x = 12345;
  for (int r = 0; r < rows; ++r) {
    x = x * 1103515245u + 12345u;
    texts[r * kCols + 0] = "Record " + std::to_string(r);
    texts[r * kCols + 1] = "Customer " + std::to_string((x >> 8) % 5000);
    texts[r * kCols + 2] = "K" + std::to_string((x >> 4) % 1000000);
    texts[r * kCols + 3] = std::to_string((x >> 12) % 100000) + ".50";
    texts[r * kCols + 4] = (x & 1) ? "open" : "closed";
  }
  return texts;
}

void RunGrid(const std::vector<std::string>& texts, int rows, Times* t) {
  CSheetGrid grid;
  grid.resize(kWidth, kHeight);
  grid.show();
  QApplication::processEvents();
  auto t0 = Clock::now();
  grid.SetColCount(kCols);
  grid.SetRowCount(rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < kCols; ++c) grid.SetCellText(c, r, texts[r * kCols + c].c_str());
  t->fill = std::min(t->fill, Since(t0));

  t0 = Clock::now();
  const int key = 2;
  grid.SortBy(&key, 1);
  t->sort = std::min(t->sort, Since(t0));

  QImage image(grid.CellView()->size(), QImage::Format_RGB32);
  t0 = Clock::now();
  long pages = 0;
  do {
    grid.CellView()->render(&image);
    ++pages;
  } while (grid.ScrollRows(SheetMovePageForward) == 0);
  t->paint = std::min(t->paint, Since(t0));
  t->pages = pages;
}

void RunPeer(const std::vector<std::string>& texts, int rows, Times* t) {
  // The model is filled before the view is attached, the fast way to fill
  // it (a shown view would take every insertion's signals).
  QStandardItemModel model;
  QTableView view;
  auto t0 = Clock::now();
  model.setColumnCount(kCols);
  model.setRowCount(rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < kCols; ++c) model.setItem(r, c, new QStandardItem(QString::fromStdString(texts[r * kCols + c])));
  view.setModel(&model);
  t->fill = std::min(t->fill, Since(t0));
  view.resize(kWidth, kHeight);
  view.verticalHeader()->setDefaultSectionSize(20);
  view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view.show();
  QApplication::processEvents();

  t0 = Clock::now();
  model.sort(2);
  t->sort = std::min(t->sort, Since(t0));

  QApplication::processEvents();
  QImage image(view.viewport()->size(), QImage::Format_RGB32);
  QScrollBar* bar = view.verticalScrollBar();
  t0 = Clock::now();
  long pages = 0;
  for (;;) {
    view.viewport()->render(&image);
    ++pages;
    if (bar->value() >= bar->maximum()) break;
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  }
  t->paint = std::min(t->paint, Since(t0));
  t->pages = pages;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 100000, rounds = 3;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help")) {
      std::printf("usage: bench_grid [--rows N] [--rounds R]\n"
                  "Fills, sorts and pages through N rows (100000) in the grid and in a QTableView\n"
                  "over a QStandardItemModel, R rounds (3), and prints the best times and ratios.\n");
      return 0;
    }
    if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) rows = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else {
      std::fprintf(stderr, "bench_grid: unknown argument %s (see --help)\n", argv[i]);
      return 2;
    }
  }
  QApplication app(argc, argv);
  const std::vector<std::string> texts = MakeTexts(rows);
  Times grid, peer;
  for (int r = 0; r < rounds; ++r) {
    RunGrid(texts, rows, &grid);
    RunPeer(texts, rows, &peer);
  }
  std::printf("%d rows x %d columns, best of %d rounds, %dx%d view\n", rows, kCols, rounds, kWidth, kHeight);
  std::printf("%-8s %12s %12s %8s\n", "step", "grid (s)", "peer (s)", "ratio");
  auto line = [](const char* step, double g, double p) { std::printf("%-8s %12.4f %12.4f %8.2f\n", step, g, p, g > 0 ? p / g : 0); };
  line("fill", grid.fill, peer.fill);
  line("sort", grid.sort, peer.sort);
  line("paint", grid.paint, peer.paint);
  std::printf("pages painted: grid %ld, peer %ld\n", grid.pages, peer.pages);
  return 0;
}
