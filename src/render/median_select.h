// The selection the instance hierarchy splits its ranges with: introselect (a median of three as
// pivot, a heap selection past 2 log2 n rounds, an insertion sort of the last three), moving the
// elements exactly as the GNU C++ library's std::nth_element does. A hierarchy is therefore the
// same node for node on every standard library, and the same as the hierarchies built before
// this selection replaced the library's.
// Its partition finds the elements to swap a block at a time without branching on them, then
// swaps them in the order the one-at-a-time partition would: the same swaps, without a
// mispredicted branch at every one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>

namespace fl {
namespace select_detail {

// Moves the median of *a, *b, *c (by key) to *result.
template <class T, class Key>
void moveMedianToFirst(T* result, T* a, T* b, T* c, Key key) {
  const float ka = key(*a), kb = key(*b), kc = key(*c);
  T* m;
  if (ka < kb)
    m = kb < kc ? b : ka < kc ? c : a;
  else
    m = ka < kc ? a : kb < kc ? c : b;
  std::swap(*result, *m);
}

// Partition of [first, last) around p: elements below p end before the returned cut, elements
// above it after. Unguarded as the library's: an element not below p lies in the range, and one
// not above it just before it (the pivot).
template <class T, class Key>
T* partition(T* first, T* last, float p, Key key) {
  constexpr int kBlock = 32;
  uint8_t offL[kBlock], offR[kBlock];
  int nl = 0, nr = 0, sl = 0, sr = 0;  // pending stops on either side, and where they start
  T *ls = first, *rs = last;           // the unscanned middle: [ls, rs)
  T *lbase = first, *rbase = last;     // the blocks the pending stops belong to
  // The k-th swap of the one-at-a-time partition pairs the k-th element from the left not
  // below p with the k-th from the right not above it, for as long as the first lies left of
  // the second: always, while they come from blocks scanned from either end.
  while (rs - ls >= 2 * kBlock) {
    if (nl == 0) {
      sl = 0;
      for (int i = 0; i < kBlock; ++i) {
        offL[nl] = uint8_t(i);
        nl += !(key(ls[i]) < p);
      }
      lbase = ls;
      ls += kBlock;
    }
    if (nr == 0) {
      sr = 0;
      for (int i = 0; i < kBlock; ++i) {
        offR[nr] = uint8_t(i);
        nr += !(p < key(rs[-1 - i]));
      }
      rbase = rs;
      rs -= kBlock;
    }
    const int m = nl < nr ? nl : nr;
    for (int j = 0; j < m; ++j) std::swap(lbase[offL[sl + j]], rbase[-1 - int(offR[sr + j])]);
    nl -= m;
    nr -= m;
    sl += m;
    sr += m;
  }
  // The rest one at a time, from the state the one-at-a-time partition would be in here: its
  // next stops are the pending ones, or it goes on scanning the middle.
  T* l = nl ? lbase + offL[sl] : ls;
  T* r = nr ? rbase - int(offR[sr]) : rs;
  while (true) {
    while (key(*l) < p) ++l;
    --r;
    while (p < key(*r)) --r;
    if (!(l < r)) return l;
    std::swap(*l, *r);
    ++l;
  }
}

template <class T, class Key>
void pushHeap(T* first, ptrdiff_t hole, ptrdiff_t top, T value, Key key) {
  ptrdiff_t parent = (hole - 1) / 2;
  while (hole > top && key(first[parent]) < key(value)) {
    first[hole] = first[parent];
    hole = parent;
    parent = (hole - 1) / 2;
  }
  first[hole] = value;
}

template <class T, class Key>
void adjustHeap(T* first, ptrdiff_t hole, ptrdiff_t len, T value, Key key) {
  const ptrdiff_t top = hole;
  ptrdiff_t child = hole;
  while (child < (len - 1) / 2) {
    child = 2 * (child + 1);
    if (key(first[child]) < key(first[child - 1])) --child;
    first[hole] = first[child];
    hole = child;
  }
  if ((len & 1) == 0 && child == (len - 2) / 2) {
    child = 2 * (child + 1);
    first[hole] = first[child - 1];
    hole = child - 1;
  }
  pushHeap(first, hole, top, value, key);
}

// The smallest middle - first elements into [first, middle), a max-heap there.
template <class T, class Key>
void heapSelect(T* first, T* middle, T* last, Key key) {
  const ptrdiff_t len = middle - first;
  if (len >= 2)
    for (ptrdiff_t parent = (len - 2) / 2;; --parent) {
      adjustHeap(first, parent, len, first[parent], key);
      if (parent == 0) break;
    }
  for (T* i = middle; i < last; ++i)
    if (key(*i) < key(*first)) {
      const T value = *i;
      *i = *first;
      adjustHeap(first, ptrdiff_t(0), len, value, key);
    }
}

template <class T, class Key>
void insertionSort(T* first, T* last, Key key) {
  if (first == last) return;
  for (T* i = first + 1; i != last; ++i) {
    const T value = *i;
    if (key(value) < key(*first)) {
      for (T* j = i; j != first; --j) *j = j[-1];
      *first = value;
    } else {
      T* j = i;
      while (key(value) < key(j[-1])) {
        *j = j[-1];
        --j;
      }
      *j = value;
    }
  }
}

}  // namespace select_detail

// Reorders [first, last) so that *nth holds the element a sort by key would put there, with no
// element before it of a greater key and none after it of a smaller one. Keys must be ordered
// (no NaN).
template <class T, class Key>
void medianSelect(T* first, T* nth, T* last, Key key) {
  if (first == last || nth == last) return;
  int depth = 0;
  for (ptrdiff_t n = last - first; n > 1; n >>= 1) depth += 2;
  while (last - first > 3) {
    if (depth == 0) {
      select_detail::heapSelect(first, nth + 1, last, key);
      std::swap(*first, *nth);
      return;
    }
    --depth;
    T* const mid = first + (last - first) / 2;
    select_detail::moveMedianToFirst(first, first + 1, mid, last - 1, key);
    T* const cut = select_detail::partition(first + 1, last, key(*first), key);
    if (cut <= nth)
      first = cut;
    else
      last = cut;
  }
  select_detail::insertionSort(first, last, key);
}

}  // namespace fl
