#pragma once
// The responsibilities of the CPU mixture, column by column (one column per
// point), holding only the entries that are not exactly 0, rows ascending.
//
// A component's responsibility for a point far from it underflows to exactly
// 0, and on real images most entries do, so memory grows with the nonzero
// entries instead of components x points. Columns are kept in blocks of a
// fixed number of points, each block built by one thread and stored in one
// piece, so that blocks can be made in parallel and the layout never depends
// on the thread count. `Row` is the row index type: 16 bits while the
// components fit, to keep the entries small.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// Bytes that the responsibilities of one run may hold: beyond the machine's
// physical memory an allocation may still be granted (overcommit) and the run
// would end in the kernel's out-of-memory kill instead of a recorded failure.
class MemoryBudget {
public:
  explicit MemoryBudget(int64_t limit) : m_limit(limit) {}
  // Throws std::bad_alloc, taking nothing, when `bytes` more would exceed the limit.
  void take(int64_t bytes) {
    const int64_t used = m_used.fetch_add(bytes) + bytes;
    if (used > m_limit) {
      m_used.fetch_sub(bytes);
      throw std::bad_alloc();
    }
    int64_t peak = m_peak.load();
    while (used > peak && !m_peak.compare_exchange_weak(peak, used)) {
    }
  }
  void give_back(int64_t bytes) { m_used.fetch_sub(bytes); }
  int64_t limit() const { return m_limit; }
  int64_t peak() const { return m_peak.load(); }

private:
  int64_t m_limit;
  std::atomic<int64_t> m_used{0};
  std::atomic<int64_t> m_peak{0};
};

// The physical memory of the machine in bytes; 0 when it cannot be told.
int64_t physical_memory_bytes();

template <typename Row>
class SparseResponsibilities {
public:
  static constexpr int64_t kBlockColumns = 256;

  struct Column {
    const Row* rows;
    double* values;
    int64_t size;
  };

  explicit SparseResponsibilities(MemoryBudget& budget) : m_budget(&budget) {}
  ~SparseResponsibilities() { clear(); }
  SparseResponsibilities(const SparseResponsibilities&) = delete;
  SparseResponsibilities& operator=(const SparseResponsibilities&) = delete;

  // All columns empty, `rows` x `cols`.
  void reset(int64_t rows, int64_t cols) {
    clear();
    m_rows = rows;
    m_cols = cols;
    m_blocks.resize(static_cast<size_t>((cols + kBlockColumns - 1) / kBlockColumns));
  }
  // Releases every block; the sizes stay.
  void clear() {
    for (Block& b : m_blocks) release(b);
  }
  // Releases block b alone; its columns read empty from then on.
  void release_block(int64_t b) { release(m_blocks[static_cast<size_t>(b)]); }
  void set_rows(int64_t rows) { m_rows = rows; }
  void swap(SparseResponsibilities& other) {
    std::swap(m_rows, other.m_rows);
    std::swap(m_cols, other.m_cols);
    m_blocks.swap(other.m_blocks);
    std::swap(m_budget, other.m_budget);
  }

  int64_t rows() const { return m_rows; }
  int64_t cols() const { return m_cols; }
  int64_t block_count() const { return static_cast<int64_t>(m_blocks.size()); }
  int64_t block_begin(int64_t b) const { return b * kBlockColumns; }
  int64_t block_end(int64_t b) const { return std::min(m_cols, (b + 1) * kBlockColumns); }

  Column column(int64_t i) {
    Block& b = m_blocks[static_cast<size_t>(i / kBlockColumns)];
    const int64_t c = i % kBlockColumns;
    if (b.ends.empty()) return {nullptr, nullptr, 0};  // a block not written yet
    const int64_t first = c == 0 ? 0 : b.ends[c - 1];
    return {b.rows.data() + first, b.values.data() + first, b.ends[c] - first};
  }
  Column column(int64_t i) const { return const_cast<SparseResponsibilities*>(this)->column(i); }

  // Entries held by block b.
  int64_t block_entries(int64_t b) const {
    const Block& block = m_blocks[static_cast<size_t>(b)];
    return block.ends.empty() ? 0 : block.ends.back();
  }
  int64_t nonzeros() const {
    int64_t total = 0;
    for (const Block& b : m_blocks) total += b.ends.empty() ? 0 : b.ends.back();  // pruning leaves stale room
    return total;
  }

  // Collects the columns of one block in order, then stores them at once.
  class BlockWriter {
  public:
    void begin() {
      m_ends.clear();
      m_size = 0;
    }
    // Room for the next column's `count` entries, to be written in place and
    // then ended with end_column.
    Row* next_rows(int64_t count) {
      fit(m_size + count);
      return m_rows.get() + m_size;
    }
    double* next_values() { return m_values.get() + m_size; }
    // Ends the column written in place with `count` entries, leaving out
    // those that are exactly 0 when `zeros` says there are any.
    void end_column(int64_t count, bool zeros) {
      if (zeros) {
        Row* r = m_rows.get() + m_size;
        double* v = m_values.get() + m_size;
        int64_t kept = 0;
        for (int64_t q = 0; q < count; ++q) {
          r[kept] = r[q];
          v[kept] = v[q];
          kept += v[q] != 0.0;
        }
        count = kept;
      }
      m_size += count;
      m_ends.push_back(m_size);
    }
    // Entries that are exactly 0 are left out.
    void add_column(const Row* rows, const double* values, int64_t count) {
      fit(m_size + count);
      Row* r = m_rows.get() + m_size;
      double* v = m_values.get() + m_size;
      int64_t kept = 0;
      for (int64_t q = 0; q < count; ++q) {
        r[kept] = rows[q];
        v[kept] = values[q];
        kept += values[q] != 0.0;
      }
      m_size += kept;
      m_ends.push_back(m_size);
    }
    int64_t size() const { return m_size; }
    // Replaces block b of `target` with the collected columns.
    void store(SparseResponsibilities& target, int64_t b) {
      Block& block = target.m_blocks[static_cast<size_t>(b)];
      target.release(block);
      const int64_t bytes = static_cast<int64_t>(static_cast<size_t>(m_size) * (sizeof(Row) + sizeof(double)) +
                                                 m_ends.size() * sizeof(int64_t));
      target.m_budget->take(bytes);
      try {
        block.ends.assign(m_ends.begin(), m_ends.end());
        block.rows.assign(m_rows.get(), m_rows.get() + m_size);
        block.values.assign(m_values.get(), m_values.get() + m_size);
      } catch (...) {
        target.m_budget->give_back(bytes);
        block = Block();
        throw;
      }
      block.bytes = bytes;
    }

  private:
    // Room for `entries` (left uninitialised: every entry is written before use).
    void fit(int64_t entries) {
      if (entries <= m_capacity) return;
      const int64_t capacity = std::max<int64_t>(entries, 2 * m_capacity);
      std::unique_ptr<Row[]> rows(new Row[static_cast<size_t>(capacity)]);
      std::unique_ptr<double[]> values(new double[static_cast<size_t>(capacity)]);
      std::copy(m_rows.get(), m_rows.get() + m_size, rows.get());
      std::copy(m_values.get(), m_values.get() + m_size, values.get());
      m_rows.swap(rows);
      m_values.swap(values);
      m_capacity = capacity;
    }

    std::vector<int64_t> m_ends;
    std::unique_ptr<Row[]> m_rows;
    std::unique_ptr<double[]> m_values;
    int64_t m_size = 0;
    int64_t m_capacity = 0;
  };

  // Shrinks every column of block b in place: `keep(row)` is the new row of an
  // entry, or -1 to drop it. Columns keep their order. `visit(i, column)`
  // sees each column of the block as soon as it is shrunk, while it is still
  // in cache (a block not written yet has no columns to visit).
  template <typename Keep, typename Visit>
  void remap_block(int64_t b, Keep keep, Visit visit) {
    Block& block = m_blocks[static_cast<size_t>(b)];
    int64_t out = 0, first = 0;
    for (size_t c = 0; c < block.ends.size(); ++c) {
      int64_t& end = block.ends[c];
      const int64_t start = out;
      for (int64_t q = first; q < end; ++q) {
        const int64_t row = keep(block.rows[q]);
        if (row < 0) continue;
        block.rows[out] = static_cast<Row>(row);
        block.values[out] = block.values[q];
        ++out;
      }
      first = end;
      end = out;
      visit(block_begin(b) + static_cast<int64_t>(c),
            Column{block.rows.data() + start, block.values.data() + start, out - start});
    }
  }

private:
  struct Block {
    std::vector<int64_t> ends;  // column c: entries [ends[c - 1] (0 for c = 0), ends[c])
    std::vector<Row> rows;
    std::vector<double> values;
    int64_t bytes = 0;
  };

  void release(Block& b) {
    if (b.bytes > 0) m_budget->give_back(b.bytes);
    b = Block();
  }

  int64_t m_rows = 0;
  int64_t m_cols = 0;
  std::vector<Block> m_blocks;
  MemoryBudget* m_budget;
};
