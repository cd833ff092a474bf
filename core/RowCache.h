// A few rows kept for reuse by one thread of the fast passes. Internal to
// core/RenderFast*.
#pragma once
#include <algorithm>
#include <cstddef>
#include <vector>

namespace renderfast {

// Rows made once and kept while the next rows need them: tap records of
// source rows, zoomed and smoothed rows, rows converted to doubles. Each
// thread has its own; its rows advance, so the least recently used slot is
// the one to reuse.
template <typename T>
class RowCache {
public:
    // Forgets every row; `slots` (at most 8) rows are kept at a time.
    void Reset(int slots)
    {
        used_ = std::min(slots, 8);
        for (auto& s : slots_) s.row = -1;
    }
    // Row `row`, made by fill(row, data) unless it is kept. The rows in
    // keep[0 .. nkeep) stay; the pointers to them remain valid.
    template <typename Fill>
    const T* Get(int row, std::size_t size, const int* keep, int nkeep, const Fill& fill)
    {
        ++clock_;
        Slot* victim = nullptr;
        for (int k = 0; k < used_; ++k) {
            Slot& s = slots_[k];
            if (s.row == row) {
                s.stamp = clock_;
                return s.data.data();
            }
            if (std::find(keep, keep + nkeep, s.row) != keep + nkeep) continue;
            if (!victim || s.stamp < victim->stamp) victim = &s;
        }
        if (victim->data.size() < size) victim->data.assign(size, T());
        victim->row = -1;
        fill(row, victim->data.data());
        victim->row = row;
        victim->stamp = clock_;
        return victim->data.data();
    }

private:
    struct Slot {
        int row = -1;
        unsigned long stamp = 0;
        std::vector<T> data;
    };
    Slot slots_[8];
    int used_ = 8;
    unsigned long clock_ = 0;
};

} // namespace renderfast
